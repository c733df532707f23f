// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/TlsFront.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

namespace ambrelle::testing {

// Accepts TLS connections and relays their decrypted bytes to the plain port behind, and the
// answers back. start loads the identity and listens, and must succeed before url gives a usable
// port. The signals connected here then drive everything: a handshake that begins raises
// connections_, and each socket that completes it goes to forward, which pairs it with a backend
// socket. A client that refuses the certificate thus counts in connections_ but not in forwarded_.
TlsFront::TlsFront(const TlsIdentity& identity, int backendPort, QObject* parent)
    : QObject(parent), identity_(identity), backendPort_(backendPort)
{
    connect(&server_, &QSslServer::startedEncryptionHandshake, this, [this] { ++connections_; });
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection())
            forward(client);
    });
    // A client that gives up on the handshake leaves its socket behind.
    connect(&server_, &QSslServer::errorOccurred, this,
            [](QSslSocket* socket, QAbstractSocket::SocketError) { socket->deleteLater(); });
}

bool TlsFront::start(QString* error)
{
    QFile certificateFile(identity_.certificateFile);
    QFile keyFile(identity_.keyFile);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 or its key").arg(identity_.certificateFile);
        return false;
    }
    const QSslCertificate certificate(&certificateFile, QSsl::Pem);
    // Reads RSA keys only, the kind TestCertificates makes; another kind gives a null key and the
    // error below.
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    if (!QSslSocket::supportsSsl() || certificate.isNull() || key.isNull()) {
        *error = QStringLiteral("no TLS in Qt, or an unreadable certificate");
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    // Port 0 lets the system pick a free port, which url reads back.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        *error = server_.errorString();
        return false;
    }
    return true;
}

QString TlsFront::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

// The backend socket is a child of the client, so both go together when the client disconnects.
void TlsFront::forward(QTcpSocket* client)
{
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    auto* backend = new QTcpSocket(client);
    // Shared because the readyRead connection holds its own copy of passOn: both copies must see
    // that the backend was already connected and counted.
    const auto connected = std::make_shared<bool>(false);
    const auto passOn = [this, client, backend, connected] {
        if (client->bytesAvailable() == 0)
            return;
        if (!*connected) {
            *connected = true;
            ++forwarded_;
            backend->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(backendPort_));
        }
        // Written while connecting, it goes out once the connection is made.
        backend->write(client->readAll());
    };
    connect(client, &QTcpSocket::readyRead, backend, passOn);
    connect(backend, &QTcpSocket::readyRead, client,
            [client, backend] { client->write(backend->readAll()); });
    connect(backend, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(backend, &QTcpSocket::errorOccurred, client,
            [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, backend, [backend] { backend->abort(); });
    // Bytes that arrived before readyRead was connected might not be signalled again, so they are
    // passed on now; with none waiting, this does nothing.
    passOn();
}

} // namespace ambrelle::testing
