// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ambrelle::testing {

// A certificate and its private key, as PEM files.
struct TlsIdentity {
    QString certificateFile;
    QString keyFile;
};

// Keys and certificates made by the openssl command for one test run, for
// 127.0.0.1: a certificate authority of the test's own and a server identity it
// signed, and a self-signed identity that nothing vouches for. The authority
// also signs identities that a client must refuse all the same: one for another
// host name, one whose common name is the host while its alternative names name
// another, one that has expired and one not valid yet.
class TestCertificates
{
public:
    // On failure, says why in *error.
    bool create(QString* error);

    // The test's own authority, to be trusted by name.
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    TlsIdentity signedByOwnCa() const;
    TlsIdentity selfSigned() const;
    TlsIdentity forAnotherHost() const;
    TlsIdentity hostOnlyInCommonName() const;
    TlsIdentity expired() const;
    TlsIdentity notYetValid() const;

private:
    bool openssl(const QStringList& arguments, QString* error) const;
    bool writeFile(const QString& name, const QByteArray& text, QString* error) const;
    // Signs a request with the authority, for that time and those extensions.
    bool signByCa(const QString& name, const QString& request, const QString& startDate,
                  const QString& endDate, const QString& extensions, QString* error) const;

    QTemporaryDir dir_;
};

} // namespace ambrelle::testing
