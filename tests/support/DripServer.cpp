// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/DripServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace ambrelle::testing {

// Serves fixed bytes on the loopback address at a set pace. start() listens on a port the system
// picks, so url() is of use only after it. onConnection() then writes the prompt part and gives
// each connection a timer of its own for the rest. It all runs from the event loop, which must
// keep turning for bytes to flow.
QByteArray HttpAnswer(const QByteArray& contentType, const QByteArray& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

DripServer::DripServer(QByteArray prompt, QByteArray dripped, int intervalMs, QObject* parent)
    : QObject(parent), prompt_(std::move(prompt)), dripped_(std::move(dripped)),
      intervalMs_(intervalMs)
{
    connect(&server_, &QTcpServer::newConnection, this, &DripServer::onConnection);
}

bool DripServer::start()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString DripServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void DripServer::onConnection()
{
    // One signal can stand for several waiting connections.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        socket->setParent(&server_);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request is read and ignored; the answer starts at once.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        socket->write(prompt_);
        // As the socket's child, the timer goes when the socket does.
        auto* drip = new QTimer(socket);
        // Each connection's lambda holds its own count. With 3 bytes, ticks 1 to 3 send and tick 4
        // closes.
        connect(drip, &QTimer::timeout, socket, [this, socket, drip, sent = qint64(0)]() mutable {
            if (sent == dripped_.size()) {
                drip->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(dripped_.mid(sent, 1));
            ++sent;
            mostDripped_ = std::max(mostDripped_, sent);
        });
        drip->start(intervalMs_);
    }
}

} // namespace ambrelle::testing
