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
// signed, and a self-signed identity that nothing vouches for.
class TestCertificates
{
public:
    // On failure, says why in *error.
    bool create(QString* error);

    // The test's own authority, to be trusted by name.
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    TlsIdentity signedByOwnCa() const;
    TlsIdentity selfSigned() const;

private:
    bool openssl(const QStringList& arguments, QString* error) const;

    QTemporaryDir dir_;
};

} // namespace ambrelle::testing
