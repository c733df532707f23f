// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A network link of the benchmark's own between two ports of 127.0.0.1, as slow
// as a far server: a connection takes one round trip to set up, and every byte
// reaches the other end half a round trip after it was sent.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace ambrelle::bench {

class DelayLink : public QObject
{
public:
    DelayLink(quint16 target, int roundTripMs, QObject* parent = nullptr)
        : QObject(parent), target_(target), roundTripMs_(roundTripMs)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection())
                join(client);
        });
    }

    bool listen() { return server_.listen(QHostAddress::LocalHost); }
    quint16 port() const { return server_.serverPort(); }

private:
    void join(QTcpSocket* client)
    {
        auto* upstream = new QTcpSocket(client);
        auto* opened = new QElapsedTimer;
        opened->start();
        connect(client, &QObject::destroyed, [opened] { delete opened; });
        // The client's first bytes leave only once the handshake would be
        // done; a real client waits that round trip before it sends.
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, opened] {
            const qint64 leaves = std::max<qint64>(opened->elapsed(), roundTripMs_);
            pass(client->readAll(), upstream, leaves - opened->elapsed() + roundTripMs_ / 2);
        });
        connect(upstream, &QTcpSocket::readyRead, this,
                [this, client, upstream] { pass(upstream->readAll(), client, roundTripMs_ / 2); });
        const auto closeLater = [this](QTcpSocket* other) {
            QTimer::singleShot(roundTripMs_ / 2, Qt::PreciseTimer, other,
                               [other] { other->disconnectFromHost(); });
        };
        connect(client, &QTcpSocket::disconnected, this, [=] { closeLater(upstream); });
        connect(upstream, &QTcpSocket::disconnected, this, [=] {
            closeLater(client);
            QTimer::singleShot(roundTripMs_, client, &QObject::deleteLater);
        });
        upstream->connectToHost(QHostAddress::LocalHost, target_);
    }

    // Bytes leave in the order they came, each after its delay.
    void pass(const QByteArray& bytes, QTcpSocket* to, qint64 delayMs)
    {
        QPointer<QTcpSocket> receiver(to);
        QTimer::singleShot(static_cast<int>(delayMs), Qt::PreciseTimer, to, [receiver, bytes] {
            if (receiver && receiver->state() == QAbstractSocket::ConnectedState)
                receiver->write(bytes);
        });
    }

    QTcpServer server_;
    quint16 target_;
    int roundTripMs_;
};

} // namespace ambrelle::bench
