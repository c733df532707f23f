// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/IcecastServer.h"

#include "tests/support/EndWithThisProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace ambrelle::testing {

namespace {

// Runs a private Icecast server for tests, feeds it with ffmpeg sine tones and asks it questions
// over HTTP. Starting it fills in a configuration template, launches the server until its status
// page answers, then launches one ffmpeg process per stream and waits until that page lists every
// mount. Readiness, listener counts and title changes all go through one small blocking HTTP
// helper, which returns an empty answer on any failure. Streams and their processes are kept in
// two lists matched by position, so a source can be stopped and launched again with the same
// settings.
constexpr char IcecastUser[] = "icecast2";
constexpr char IcecastGroup[] = "icecast";

QString RandomPassword()
{
    // Base 36 gives at most 13 digits and lower-case letters, so the password goes into the XML
    // configuration and the source address without escaping.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// HTTP/1.0 over a socket of this thread, closed before the answer is returned:
// a test that counts this process's connections to the server then never sees
// one of its own questions, as it could while a network access manager's thread
// let go of the connection later. Each question runs an event loop of its own.
QByteArray LoopbackGet(const QUrl& url, const QString& user = {}, const QString& password = {})
{
    // With scheme and authority removed, the path and query remain, which is what a request line
    // takes.
    QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                         " HTTP/1.0\r\nHost: " + url.authority().toLatin1() + "\r\n";
    if (!user.isEmpty())
        request += "Authorization: Basic " +
                   (user + QLatin1Char(':') + password).toUtf8().toBase64() + "\r\n";
    request += "\r\n";

    QTcpSocket socket;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Refused or answered and closed alike.
    QObject::connect(&socket, &QTcpSocket::stateChanged, [&](QAbstractSocket::SocketState state) {
        // The state comes back to unconnected both after a refusal and after the server closes, so
        // one handler ends the wait in either case.
        if (state == QAbstractSocket::UnconnectedState)
            loop.quit();
    });
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    // The server answers and closes; what is written is sent once connected.
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
    socket.write(request);
    deadline.start(5000);
    // A connection that has failed by now has already called quit(), which does nothing before
    // exec(); entering the loop then would sit out the whole five seconds.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    answer += socket.readAll();
    // An HTTP/1.0 answer ends when the server closes, so a socket still connected here means the
    // deadline came first and the answer may be cut short.
    const bool whole = socket.state() == QAbstractSocket::UnconnectedState;
    // After a time-out this drops the connection, so none outlives the call.
    socket.abort();

    // The blank line ends the headers, and the body begins 4 bytes after its start. "HTTP/1.0 200
    // OK" splits into three parts with "200" second; a refused connection leaves no bytes, so
    // bodyAt is -1 and the result is empty.
    const int bodyAt = answer.indexOf("\r\n\r\n");
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    if (!whole || bodyAt < 0 || status.size() < 2 || status[1] != "200")
        return {};
    return answer.mid(bodyAt + 4);
}

QStringList EncoderArguments(ToneCodec codec)
{
    // Each list names its container with -f, since the output is a pipe or a network address. Each
    // must also keep "-b:a" followed by its value, which EncodeTone looks up to change the bit
    // rate.
    switch (codec) {
    case ToneCodec::Mp3:
        return {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"};
    case ToneCodec::Aac:
        return {"-c:a", "aac", "-b:a", "96k", "-f", "adts"};
    case ToneCodec::Opus:
        return {"-c:a", "libopus", "-b:a", "64k", "-f", "ogg"};
    }
    return {};
}

QString ContentType(ToneCodec codec)
{
    switch (codec) {
    case ToneCodec::Mp3:
        return QStringLiteral("audio/mpeg");
    case ToneCodec::Aac:
        return QStringLiteral("audio/aac");
    case ToneCodec::Opus:
        return QStringLiteral("audio/ogg");
    }
    return {};
}

QStringList SineInput(int frequency, double seconds = 0)
{
    QString sine = QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(frequency);
    // Without a duration the tone never ends, which is what a live source needs. For 440 and 2
    // seconds the input is "sine=frequency=440:sample_rate=48000:duration=2".
    if (seconds > 0)
        sine += QStringLiteral(":duration=%1").arg(seconds);
    return {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", sine};
}

// What ffmpeg writes with those arguments, to its standard output.
QByteArray Encoded(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments + QStringList{"-"});
    // A missing ffmpeg, a run of over a minute and a non-zero exit code all give an empty array,
    // so callers test for emptiness.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

} // namespace

int FreeLoopbackPort()
{
    // This start of the outgoing range stands in when the kernel's file can't be opened.
    int firstOutgoing = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    // The file holds two numbers parted by white space, such as "32768 60999"; simplified() turns
    // a tab into a space so that split finds the first.
    if (range.open(QIODevice::ReadOnly))
        firstOutgoing = range.readAll().simplified().split(' ').value(0).toInt();
    constexpr int FirstUnprivileged = 1024;
    if (firstOutgoing <= FirstUnprivileged + 1)
        return 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The upper bound is left out: with 32768 as the first outgoing port, the draw is from
        // 1024 to 32767.
        const auto port = static_cast<quint16>(
            QRandomGenerator::global()->bounded(FirstUnprivileged, firstOutgoing));
        // The probe stops listening as it goes out of scope, so the port is free again for the
        // caller, but nothing reserves it.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

QByteArray EncodeTone(int frequency, double seconds, ToneCodec codec)
{
    return Encoded(SineInput(frequency, seconds) + EncoderArguments(codec));
}

QByteArray EncodeTone(int frequency, double seconds, ToneCodec codec, const ToneFormat& format)
{
    QStringList encoder = EncoderArguments(codec);
    // Overwrites the value after "-b:a", so 192 kilobits turns "128k" into "192k". Were the option
    // missing, indexOf would give -1 and the first argument would be overwritten.
    encoder[encoder.indexOf(QStringLiteral("-b:a")) + 1] =
        QStringLiteral("%1k").arg(format.kilobits);
    return Encoded(SineInput(frequency, seconds) + encoder +
                   QStringList{"-ac", QString::number(format.channels), "-ar",
                               QString::number(format.sampleRate)});
}

IcecastServer::IcecastServer() : sourcePassword_(RandomPassword()), adminPassword_(RandomPassword())
{
}

IcecastServer::~IcecastServer()
{
    // Entries are null for sources already stopped.
    for (auto& source : sources_) {
        if (source) {
            source->kill();
            source->waitForFinished(5000);
        }
    }
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
}

bool IcecastServer::start(const std::vector<ToneStream>& streams, QString* error)
{
    // streams_[i] and sources_[i] belong together: stopSource and startSource find a process by
    // its stream's position. Sources are appended below, so the match holds for one call of start
    // per object.
    streams_ = streams;
    QFile templateFile(QStringLiteral(AMBRELLE_TEST_SUPPORT_DIR "/icecast.xml.in"));
    if (!dir_.isValid() || !templateFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no Icecast configuration template");
        return false;
    }
    const QString logDir = dir_.filePath(QStringLiteral("log"));
    QDir().mkpath(logDir);

    // As root, Icecast is started as its own user: dropping to it itself, it
    // would forget to end with this process.
    std::optional<ChildAccount> account;
    // Only root can change user, so otherwise the account stays empty and Icecast runs as the
    // test's own user.
    if (geteuid() == 0) {
        const passwd* user = getpwnam(IcecastUser);
        const group* group = getgrnam(IcecastGroup);
        if (!user || !group) {
            *error =
                QStringLiteral("user icecast2 or group icecast missing: is icecast2 installed?");
            return false;
        }
        // Icecast reads its configuration and writes its logs as that user, who
        // must also get through the private temporary folder above them.
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFileDevice::ExeOther |
                                               QFileDevice::ExeGroup);
        // The execute bits set above let the other user pass through the folder without listing
        // it; only the log folder changes owner.
        if (chown(logDir.toLocal8Bit().constData(), user->pw_uid, group->gr_gid) != 0) {
            *error = QStringLiteral("cannot hand the log folder to icecast2");
            return false;
        }
        account = ChildAccount{user->pw_uid, group->gr_gid};
    }
    // Must come before the first start. The setting stays with server_, so restartServer gets the
    // same account and the same ending.
    EndWithThisProcess(server_, account);

    // Each attempt takes a new port and writes the configuration anew. A failed attempt fills
    // *error even if a later one succeeds, so the text counts only when start returns false.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        QString config = QString::fromUtf8(templateFile.readAll());
        // Without going back to the start, a second attempt would read an empty template.
        templateFile.seek(0);
        config.replace(QStringLiteral("@PORT@"), QString::number(port_))
            .replace(QStringLiteral("@SOURCE_PASSWORD@"), sourcePassword_)
            .replace(QStringLiteral("@ADMIN_PASSWORD@"), adminPassword_)
            .replace(QStringLiteral("@BURST_SIZE@"), QString::number(burstBytes_))
            .replace(QStringLiteral("@BASEDIR@"), dir_.path())
            .replace(QStringLiteral("@LOGDIR@"), logDir)
            .replace(QStringLiteral("@WEBROOT@"), QStringLiteral("/usr/share/icecast2/web"))
            .replace(QStringLiteral("@ADMINROOT@"), QStringLiteral("/usr/share/icecast2/admin"));
        QFile configFile(dir_.filePath(QStringLiteral("icecast.xml")));
        if (!configFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            configFile.write(config.toUtf8()) < 0) {
            *error = QStringLiteral("cannot write the Icecast configuration");
            return false;
        }
        // Closing flushes the buffered text to disk before Icecast opens the file.
        configFile.close();

        // Merging the channels brings what Icecast writes to standard error into the message built
        // from readAll() below.
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(QStringLiteral("icecast2"), {QStringLiteral("-c"), configFile.fileName()});
        if (!server_.waitForStarted(5000)) {
            *error = QStringLiteral("icecast2 did not start: %1").arg(server_.errorString());
            return false;
        }
        if (waitForStatusPage(5000))
            break;
        // Most likely another process took the port in between: try another.
        server_.kill();
        // The process must have ended before the same QProcess can be started again.
        server_.waitForFinished(5000);
        *error = QStringLiteral("icecast2 did not answer: %1")
                     .arg(QString::fromLocal8Bit(server_.readAll()));
        if (attempt == 4)
            return false;
    }

    // All sources are launched before any is waited for, so they come up side by side within one
    // time limit.
    QStringList mounts;
    for (const ToneStream& stream : streams_) {
        sources_.push_back(launchSource(stream));
        mounts << stream.mount;
    }
    if (!waitForMounts(mounts, 15000)) {
        *error = QStringLiteral("the ffmpeg sources did not come up");
        return false;
    }
    return true;
}

std::unique_ptr<QProcess> IcecastServer::launchSource(const ToneStream& stream) const
{
    // "-re" has to stand before the input it applies to. It reads the endless tone at its natural
    // speed; otherwise ffmpeg would encode as fast as it could.
    QStringList arguments{"-re"};
    arguments += SineInput(stream.frequency);
    arguments += EncoderArguments(stream.codec);
    // One channel at 48000 is what the sine input already gives, so conversion is asked for only
    // when setSound chose something else.
    if (channels_ != 1 || sampleRate_ != 48000)
        arguments += {"-ac", QString::number(channels_), "-ar", QString::number(sampleRate_)};
    if (!stream.oggTitle.isEmpty())
        arguments += {"-metadata", "title=" + stream.oggTitle};
    if (!stream.oggArtist.isEmpty())
        arguments += {"-metadata", "artist=" + stream.oggArtist};
    // ffmpeg announces an Icecast stream as audio/mpeg unless told otherwise, so AAC and Opus need
    // their own type here.
    arguments += {"-content_type", ContentType(stream.codec), "-ice_name", stream.name,
                  QStringLiteral("icecast://source:%1@127.0.0.1:%2%3")
                      .arg(sourcePassword_)
                      .arg(port_)
                      .arg(stream.mount)};
    auto process = std::make_unique<QProcess>();
    EndWithThisProcess(*process);
    // ffmpeg's errors appear in the test's own error output. The process is returned without
    // waiting, so whether it connected shows only through waitForMounts.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("ffmpeg"), arguments);
    return process;
}

bool IcecastServer::waitForMounts(const QStringList& mounts, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // The limit is checked between looks, and a look under way may take its own five seconds on
    // top.
    while (!deadline.hasExpired()) {
        const QByteArray page = statusPage();
        // The closing quote is part of the text sought, so "/tone" isn't taken for present when
        // only "/tone.mp3" is. An empty list of mounts is satisfied at once.
        const bool all = std::all_of(mounts.begin(), mounts.end(), [&](const QString& mount) {
            return page.contains(QStringLiteral("\"listenurl\":\"%1\"").arg(url(mount)).toUtf8());
        });
        if (all)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QString IcecastServer::url(const QString& mount) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(mount);
}

QByteArray IcecastServer::statusPage() const
{
    return LoopbackGet(QUrl(url(QStringLiteral("/status-json.xsl"))));
}

int IcecastServer::listeners() const
{
    const QJsonDocument status = QJsonDocument::fromJson(statusPage());
    // An empty or broken page parses to no object, which tells an unreadable count apart from a
    // true 0.
    if (!status.isObject())
        return -1;
    const QJsonValue source = status.object().value("icestats").toObject().value("source");
    // One mount comes as an object, several as an array.
    const QJsonArray sources = source.isArray() ? source.toArray() : QJsonArray{source};
    // Missing or mistyped values count as 0, so a page without any source gives 0, and mounts with
    // 2 and 3 listeners give 5.
    int total = 0;
    for (const QJsonValue& mount : sources)
        total += mount.toObject().value("listeners").toInt();
    return total;
}

bool IcecastServer::setTitle(const QString& mount, const QString& title) const
{
    QUrl address(url(QStringLiteral("/admin/metadata")));
    // Both values are encoded before they are joined, so an ampersand in a title can't start a new
    // parameter: "A & B" becomes "A%20%26%20B". Strict mode takes the query as already encoded.
    address.setQuery("mount=" + QUrl::toPercentEncoding(mount) +
                         "&mode=updinfo&song=" + QUrl::toPercentEncoding(title) + "&charset=UTF-8",
                     QUrl::StrictMode);
    return LoopbackGet(address, QStringLiteral("admin"), adminPassword_).contains("successful");
}

bool IcecastServer::waitForStatusPage(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // A server that has exited ends the wait early instead of using up the time.
    while (!deadline.hasExpired() && server_.state() == QProcess::Running && statusPage().isEmpty())
        QThread::msleep(50);
    return server_.state() == QProcess::Running && !statusPage().isEmpty();
}

void IcecastServer::stopServer()
{
    for (auto& source : sources_) {
        if (source) {
            source->kill();
            source->waitForFinished(5000);
            // The entry becomes null but keeps its place, so startSource can fill it again after
            // restartServer.
            source.reset();
        }
    }
    server_.terminate();
    // Waiting for the end matters: until the old process is gone it may hold the port that
    // restartServer needs.
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

int IcecastServer::notFoundRequests(const QString& mount) const
{
    QFile log(dir_.filePath(QStringLiteral("log/access.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    // The opening quote and the trailing space bound the path, so "/tone" doesn't match a request
    // for "/tone.mp3".
    const QByteArray request = "\"GET " + mount.toUtf8() + ' ';
    int count = 0;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const int at = line.indexOf(request);
        // In a line such as "GET /tone.mp3 HTTP/1.1" 404, the status comes right after the
        // request's closing quote. Including that quote keeps a size of 404 bytes from counting.
        if (at >= 0 && line.indexOf("\" 404 ", at) > at)
            ++count;
    }
    return count;
}

bool IcecastServer::restartServer(QString* error)
{
    // Comes after start and stopServer. It reuses the configuration start wrote, so port and
    // passwords stay the same, and a burst size set since then has no effect.
    server_.start(QStringLiteral("icecast2"),
                  {QStringLiteral("-c"), dir_.filePath(QStringLiteral("icecast.xml"))});
    if (!server_.waitForStarted(5000) || !waitForStatusPage(10000)) {
        *error = QStringLiteral("icecast2 did not come back: %1")
                     .arg(QString::fromLocal8Bit(server_.readAll()));
        return false;
    }
    return true;
}

void IcecastServer::stopSource(const QString& mount)
{
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        // The stream stays in streams_ while its process goes, which is what lets startSource
        // launch it again.
        if (streams_[i].mount == mount && sources_[i]) {
            sources_[i]->kill();
            sources_[i]->waitForFinished(5000);
            sources_[i].reset();
        }
    }
}

bool IcecastServer::startSource(const QString& mount, QString* error)
{
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].mount == mount)
            sources_[i] = launchSource(streams_[i]);
    }
    if (!waitForMounts({mount}, 15000)) {
        *error = QStringLiteral("source %1 did not come back").arg(mount);
        return false;
    }
    return true;
}

} // namespace ambrelle::testing
