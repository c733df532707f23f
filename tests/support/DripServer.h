// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace ambrelle::testing {

// An HTTP server on 127.0.0.1 that answers every path with one fixed response,
// at a crawl: `prompt` goes out at once, then `dripped` one byte every
// `intervalMs`. Each byte comes well within any per-read time-out, so only a
// deadline for the whole answer ends it.
class DripServer : public QObject
{
    Q_OBJECT

public:
    DripServer(QByteArray prompt, QByteArray dripped, int intervalMs, QObject* parent = nullptr);

    bool start();
    QString url(const QString& path) const;
    int port() const { return server_.serverPort(); }

    int connections() const { return connections_; }
    // The most bytes of the dripped part that any connection had sent.
    qint64 mostDripped() const { return mostDripped_; }

private:
    void onConnection();

    QByteArray prompt_;
    QByteArray dripped_;
    int intervalMs_;
    QTcpServer server_;
    int connections_ = 0;
    qint64 mostDripped_ = 0;
};

// An HTTP/1.0 answer with a body of that type and its length.
QByteArray HttpAnswer(const QByteArray& contentType, const QByteArray& body);

} // namespace ambrelle::testing
