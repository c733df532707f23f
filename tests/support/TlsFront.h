// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/support/TestCertificates.h"

#include <QObject>
#include <QSslServer>
#include <QString>

namespace ambrelle::testing {

// An https front on 127.0.0.1 for a plain HTTP server of the tests (Icecast or
// LocalHttpServer): each connection is decrypted and passed on to the server
// behind, byte for byte, from the first byte its client sends through TLS. A
// client that rejects the certificate, during the handshake or right after it,
// therefore never reaches the server behind.
class TlsFront : public QObject
{
    Q_OBJECT

public:
    TlsFront(const TlsIdentity& identity, int backendPort, QObject* parent = nullptr);

    // On failure, says why in *error.
    bool start(QString* error);
    QString url(const QString& path) const;

    // Connections that came, and those whose client sent a request through
    // them, which was passed on.
    int connections() const { return connections_; }
    int forwarded() const { return forwarded_; }

private:
    void forward(class QTcpSocket* client);

    TlsIdentity identity_;
    int backendPort_;
    QSslServer server_;
    int connections_ = 0;
    int forwarded_ = 0;
};

} // namespace ambrelle::testing
