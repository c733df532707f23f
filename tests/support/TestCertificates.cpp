// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/TestCertificates.h"

#include <QDateTime>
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

// What names another host than the one the client reaches.
constexpr char OtherHostExtensions[] = "subjectAltName=DNS:other.example\n"
                                       "basicConstraints=critical,CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                       "extendedKeyUsage=serverAuth\n";

// openssl ca, unlike x509, sets the dates of validity as it is told.
constexpr char AuthorityConfig[] = "[ca]\n"
                                   "default_ca = test\n"
                                   "[test]\n"
                                   "database = index.txt\n"
                                   "serial = serial\n"
                                   "new_certs_dir = .\n"
                                   "default_md = sha256\n"
                                   "policy = anything\n"
                                   "unique_subject = no\n"
                                   "[anything]\n"
                                   "commonName = supplied\n";

} // namespace

// Creates or overwrites a file in the temporary folder. The file is closed on return, so an
// openssl command run afterwards finds the whole text. error must point to a string, since a
// failure writes to it unchecked.
bool TestCertificates::writeFile(const QString& name, const QByteArray& text, QString* error) const
{
    QFile file(dir_.filePath(name));
    // A short write counts as a failure too. Empty text passes, as 0 bytes written equals size 0,
    // which is how index.txt comes to exist.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}

// Runs openssl ca in the temporary folder, where ca.cnf, ca.key, index.txt and serial are found by
// their bare names. Each call records its certificate in index.txt and advances serial, so calls
// must follow one another. The same subject may be signed repeatedly because the configuration
// sets unique_subject to no.
bool TestCertificates::signByCa(const QString& name, const QString& request,
                                const QString& startDate, const QString& endDate,
                                const QString& extensions, QString* error) const
{
    // With -batch openssl signs without asking for confirmation, which would stall the run. The
    // output is name plus .pem, so name must match the file that the identity's accessor returns:
    // "expired" gives expired.pem.
    return openssl({"ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", caFile(), "-keyfile",
                    "ca.key", "-in", request, "-startdate", startDate, "-enddate", endDate,
                    "-extfile", extensions, "-out", name + ".pem"},
                   error);
}

// Shares the server's key, because create makes the other-host request with that key; certificate
// and key therefore match.
TlsIdentity TestCertificates::forAnotherHost() const
{
    return {dir_.filePath(QStringLiteral("other-host.pem")), signedByOwnCa().keyFile};
}

// Signed from the server's own request, so the server's key belongs to it as well.
TlsIdentity TestCertificates::hostOnlyInCommonName() const
{
    return {dir_.filePath(QStringLiteral("common-name-only.pem")), signedByOwnCa().keyFile};
}

// Valid from 30 days before create ran until 1 day before. Name and authority are right, so the
// dates alone are the reason to refuse it.
TlsIdentity TestCertificates::expired() const
{
    return {dir_.filePath(QStringLiteral("expired.pem")), signedByOwnCa().keyFile};
}

// Becomes valid 30 days after create ran and ends at 60 days; as with the expired one, nothing but
// the dates is wrong.
TlsIdentity TestCertificates::notYetValid() const
{
    return {dir_.filePath(QStringLiteral("not-yet-valid.pem")), signedByOwnCa().keyFile};
}

// Runs one openssl command to its end, blocking the caller. Arguments go as a list without a
// shell, so a subject with spaces stays a single argument.
bool TestCertificates::openssl(const QStringList& arguments, QString* error) const
{
    QProcess process;
    // Makes relative names such as ca.key and server.csr resolve inside the temporary folder.
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral("openssl"), arguments);
    // Fails on a program that cannot start, takes over 30 seconds, crashes or exits with a code
    // other than 0. One that never started has no error output, so the message says so instead.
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

// Gives paths only and checks nothing: the files exist once create has succeeded, and go when this
// object is destroyed with its folder. create itself asks here where to write them.
TlsIdentity TestCertificates::signedByOwnCa() const
{
    return {dir_.filePath(QStringLiteral("server.pem")),
            dir_.filePath(QStringLiteral("server.key"))};
}

// Has a key of its own, unlike the refused identities that the authority signs.
TlsIdentity TestCertificates::selfSigned() const
{
    return {dir_.filePath(QStringLiteral("stranger.pem")),
            dir_.filePath(QStringLiteral("stranger.key"))};
}

// Must succeed before any identity is used. It stops at the first step that fails, leaving that
// step's reason in *error and the files made so far in the folder.
bool TestCertificates::create(QString* error)
{
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // These come before any openssl command because the commands read them. openssl ca needs its
    // database to exist even when empty, and takes its first serial number from the serial file.
    if (!writeFile(QStringLiteral("server.ext"), ServerExtensions, error) ||
        !writeFile(QStringLiteral("other-host.ext"), OtherHostExtensions, error) ||
        !writeFile(QStringLiteral("ca.cnf"), AuthorityConfig, error) ||
        !writeFile(QStringLiteral("index.txt"), {}, error) ||
        !writeFile(QStringLiteral("serial"), "1000\n", error))
        return false;
    const QString extensions = dir_.filePath(QStringLiteral("server.ext"));
    // Made now, so that their dates stand on either side of this run's clock.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The form openssl ca expects, where Z marks UTC: a time of 04:05:06 ends the text as 040506Z.
    // The time passed in must therefore be UTC already.
    const auto date = [](const QDateTime& at) {
        return at.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('Z');
    };

    // With -nodes the keys are written unencrypted, so no command stops to ask for a passphrase.
    // The two days apply where -x509 makes a certificate, not to a plain request.
    const QStringList rsaKey{"-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2"};
    const TlsIdentity server = signedByOwnCa();
    const TlsIdentity stranger = selfSigned();
    // The order matters: the authority comes first, then the server's key and request, which the
    // later signing steps reuse. The two certificates with a wrong name run from 1 day ago to 2
    // days ahead, so their dates give no reason to refuse them.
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
                    "-CAcreateserial", "-days", "2", "-sha256", "-extfile", extensions, "-out",
                    server.certificateFile},
                   error) &&
           // Qt matches the common name as well as the alternative names: both
           // name the other host.
           openssl({"req", "-new", "-key", server.keyFile, "-subj", "/CN=other.example", "-out",
                    "other-host.csr"},
                   error) &&
           signByCa(QStringLiteral("other-host"), QStringLiteral("other-host.csr"),
                    date(now.addDays(-1)), date(now.addDays(2)),
                    dir_.filePath(QStringLiteral("other-host.ext")), error) &&
           // The common name is 127.0.0.1, the alternative names another host's.
           signByCa(QStringLiteral("common-name-only"), QStringLiteral("server.csr"),
                    date(now.addDays(-1)), date(now.addDays(2)),
                    dir_.filePath(QStringLiteral("other-host.ext")), error) &&
           signByCa(QStringLiteral("expired"), QStringLiteral("server.csr"), date(now.addDays(-30)),
                    date(now.addDays(-1)), extensions, error) &&
           signByCa(QStringLiteral("not-yet-valid"), QStringLiteral("server.csr"),
                    date(now.addDays(30)), date(now.addDays(60)), extensions, error) &&
           openssl(QStringList{"req", "-x509"} + rsaKey +
                       QStringList{"-subj", "/CN=127.0.0.1", "-keyout", stranger.keyFile, "-out",
                                   stranger.certificateFile, "-addext",
                                   "subjectAltName=IP:127.0.0.1"},
                   error);
}

} // namespace ambrelle::testing
