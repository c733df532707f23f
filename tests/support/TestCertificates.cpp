#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace ambrelle::testing {

namespace {

// What a client checks of a server it reaches as https://127.0.0.1: the address
// is in the certificate's subject alternative names.
constexpr char ServerExtensions[] = "subjectAltName=IP:127.0.0.1\n"
                                    "basicConstraints=critical,CA:FALSE\n"
                                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                    "extendedKeyUsage=serverAuth\n";

} // namespace

bool TestCertificates::openssl(const QStringList& arguments, QString* error) const
{
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                          process.error() == QProcess::FailedToStart
                              ? QStringLiteral("not started")
                              : QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

TlsIdentity TestCertificates::signedByOwnCa() const
{
    return {dir_.filePath(QStringLiteral("server.pem")),
            dir_.filePath(QStringLiteral("server.key"))};
}

TlsIdentity TestCertificates::selfSigned() const
{
    return {dir_.filePath(QStringLiteral("stranger.pem")),
            dir_.filePath(QStringLiteral("stranger.key"))};
}

bool TestCertificates::create(QString* error)
{
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QFile extensions(dir_.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write(ServerExtensions) < 0) {
        *error = QStringLiteral("cannot write %1").arg(extensions.fileName());
        return false;
    }
    extensions.close();

    const QStringList rsaKey{"-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2"};
    const TlsIdentity server = signedByOwnCa();
    const TlsIdentity stranger = selfSigned();
    return openssl(QStringList{"req", "-x509"} + rsaKey +
                       QStringList{"-subj", "/CN=Ambrelle test authority", "-keyout", "ca.key",
                                   "-out", caFile(), "-addext", "basicConstraints=critical,CA:TRUE",
                                   "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                   error) &&
           openssl(QStringList{"req"} + rsaKey +
                       QStringList{"-subj", "/CN=127.0.0.1", "-keyout", server.keyFile, "-out",
                                   "server.csr"},
                   error) &&
           openssl({"x509", "-req", "-in", "server.csr", "-CA", caFile(), "-CAkey", "ca.key",
                    "-CAcreateserial", "-days", "2", "-sha256", "-extfile", extensions.fileName(),
                    "-out", server.certificateFile},
                   error) &&
           openssl(QStringList{"req", "-x509"} + rsaKey +
                       QStringList{"-subj", "/CN=127.0.0.1", "-keyout", stranger.keyFile, "-out",
                                   stranger.certificateFile, "-addext",
                                   "subjectAltName=IP:127.0.0.1"},
                   error);
}

} // namespace ambrelle::testing
