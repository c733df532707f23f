// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace ambrelle::testing {

// A radio server that misbehaves in one chosen way, on 127.0.0.1 and a free
// port. It answers every path alike, and counts the connections it is offered
// and when, so that a test can tell a patient client from a reconnect storm.
class HostileServer : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        NeverAnswers,          // reads the request and says nothing, ever
        StallsAfterAudio,      // sends StallAfterSeconds of the audio, then nothing
        Garbage,               // an endless audio/mpeg stream of random bytes
        ClosesAtOnce,          // closes each connection as soon as it is made
        PlaysThenClosesAtOnce, // one connection plays PlaySeconds, every later one is closed at
                               // once
        RedirectLoop,          // two paths that redirect to each other
        HugeIcyTitle,          // the audio, with an ICY StreamTitle of HugeSize bytes
        HugeIcyName,           // the audio, announced with an icy-name of HugeSize bytes
    };

    static constexpr int StallAfterSeconds = 2;
    static constexpr int PlaySeconds = 3;
    static constexpr qint64 HugeSize = 10 * 1024 * 1024;
    static constexpr int BytesPerSecond = 16000;
    static constexpr int IcyMetaInterval = 8192;

    // `audio` is what the stream cases send, over and over.
    HostileServer(Behaviour behaviour, QByteArray audio, QObject* parent = nullptr);
    ~HostileServer() override;

    bool start();
    QString url() const;

    int connections() const { return static_cast<int>(connectionTimes_.size()); }
    // When each connection came, in milliseconds since start().
    QList<qint64> connectionTimes() const { return connectionTimes_; }
    int openConnections() const;
    // The most connections the player held to this server at once, looked at as
    // each new one arrives: one opened before the last was closed makes two.
    int mostHeldAtOnce() const { return mostHeldAtOnce_; }
    int requests() const { return requests_; }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& request);
    void stream(QTcpSocket* socket, qint64 limit, bool withMetadata, bool closeAtLimit = false);

    Behaviour behaviour_;
    QByteArray audio_;
    QTcpServer server_;
    QElapsedTimer clock_;
    QList<qint64> connectionTimes_;
    int mostHeldAtOnce_ = 0;
    int requests_ = 0;
};

} // namespace ambrelle::testing
