// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace ambrelle::testing {

// How one connection's audio goes out: at the stream's bit rate, looping over
// the audio, with ICY metadata blocks between when the client asked for them.
struct IcyPacing {
    QByteArray audio;
    int bytesPerSecond = 16000;
    int metaInterval = 8192;
    bool withMetadata = false;
    bool burstFirstSecond = false; // a real server's burst on connecting
    qint64 limit = -1;             // no more audio than this, when not negative
    bool closeAtLimit = true;      // otherwise the connection stalls there
    // The next metadata block, its length byte included.
    std::function<QByteArray()> nextMetadata = [] { return QByteArray(1, '\0'); };
};

// Owned by the socket: it goes when the connection does.
class IcyPacer : public QObject
{
    Q_OBJECT

public:
    IcyPacer(QTcpSocket* socket, IcyPacing pacing);

private:
    static constexpr int TickMs = 50;

    void send();

    QTcpSocket* socket_;
    IcyPacing pacing_;
    QTimer tick_;
    qint64 position_ = 0;
    qint64 sent_ = 0;
    qint64 sinceMetadata_ = 0;
};

} // namespace ambrelle::testing
