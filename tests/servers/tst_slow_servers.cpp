// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/session/PlaylistFetcher.h"
#include "playback/view/WM.h"
#include "tests/support/Connections.h"
#include "tests/support/DripServer.h"
#include "tests/support/Heartbeat.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PlaylistText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int ReleaseMs = 3000;
// A playlist that is no file is refused at once, not after some time-out.
constexpr int RefusedWithinMs = 2000;

// Opens the other end of a named pipe after a while and closes it again, so
// that a reader blocked on the pipe comes back: a player that waits for the pipe
// then shows as a long pause of its window instead of hanging the test.
class PipeReleaser
{
public:
    PipeReleaser(const QString& path, std::chrono::milliseconds after)
        : path_(QFile::encodeName(path)), thread_([this, after] { run(after); })
    {
    }
    ~PipeReleaser()
    {
        stop_ = true;
        thread_.join();
    }
    PipeReleaser(const PipeReleaser&) = delete;
    PipeReleaser& operator=(const PipeReleaser&) = delete;

    bool released() const { return released_; }

private:
    void run(std::chrono::milliseconds after)
    {
        const auto due = std::chrono::steady_clock::now() + after;
        while (!stop_ && std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Without a reader the open fails at once (ENXIO): nobody waits on the pipe.
        while (!stop_ && !released_) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                released_ = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QByteArray path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

enum class LocalKind { NamedPipe, Directory, LinkToDevice };

} // namespace

Q_DECLARE_METATYPE(LocalKind)

// Playlists that come at a crawl or never end: the player gives up by itself
// within its deadline, says so plainly, and its window keeps answering.
class SlowServersTest : public QObject
{
    Q_OBJECT

private slots:
    void a_dripping_playlist_is_given_up_within_the_deadline_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("prompt");
        QTest::addColumn<QByteArray>("dripped");
        QTest::addColumn<int>("intervalMs");
        const QString station = QStringLiteral("http://127.0.0.1:9/station.mp3");
        const QByteArray asx = PlaylistText(PlaylistKind::Asx, {station});
        const QByteArray xspf = PlaylistText(PlaylistKind::Xspf, {station});
        const QByteArray asxHeader = HttpAnswer("video/x-ms-asf", asx).chopped(asx.size());
        const QByteArray xspfHeader = HttpAnswer("application/xspf+xml", xspf).chopped(xspf.size());
        // Each byte well within any per-read time-out, the whole never within the deadline.
        QTest::newRow("asx: header at once, then a byte every 9 s")
            << "/station.asx" << asxHeader << asx << 9000;
        QTest::newRow("xspf: header at once, then a byte every 9 s")
            << "/station.xspf" << xspfHeader << xspf << 9000;
        QTest::newRow("xspf: a byte every 300 ms from the status line on")
            << "/station.xspf" << QByteArray() << HttpAnswer("application/xspf+xml", xspf) << 300;
    }
    void a_dripping_playlist_is_given_up_within_the_deadline()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, prompt);
        QFETCH(QByteArray, dripped);
        QFETCH(int, intervalMs);
        DripServer server(prompt, dripped, intervalMs);
        QVERIFY(server.start());
        WM player(MpvEngineFactory(AudioOutput::discard()));
        player.show();
        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        player.setURL(server.url(path));
        const bool failed = QTest::qWaitFor([&] { return player.state() == PlayerState::Failed; },
                                            PlaylistFetcher::TimeoutMs + 5000);
        const qint64 failedAfter = clock.elapsed();
        const QString line = player.stateText();
        // Counted on the player's side: the server notices a closed connection only on its next
        // write.
        const bool released =
            QTest::qWaitFor([&] { return OwnConnectionsTo(server.port()) == 0; }, ReleaseMs);
        const qint64 gap = heartbeat.longestGapMs();
        qInfo("outcome: \"%s\" after %.1f s; %lld of %lld bytes dripped; %d connections, %s; "
              "longest GUI gap %lld ms",
              qPrintable(line), failedAfter / 1000.0, static_cast<long long>(server.mostDripped()),
              static_cast<long long>(dripped.size()), server.connections(),
              released ? "all closed" : "left open", gap);

        QVERIFY2(failed, qPrintable(line));
        QCOMPARE(line, QStringLiteral("The server took too long to answer"));
        // The server had its time: the deadline ended it, not a time-out per read.
        QVERIFY2(failedAfter >= PlaylistFetcher::TimeoutMs - 500,
                 qPrintable(QString::number(failedAfter)));
        QVERIFY2(failedAfter <= PlaylistFetcher::TimeoutMs + 2000,
                 qPrintable(QString::number(failedAfter)));
        QVERIFY(server.mostDripped() < dripped.size());
        QCOMPARE(server.connections(), 1);
        QVERIFY(released);
        QVERIFY2(gap <= LongestGapMs, qPrintable(QStringLiteral("%1 ms").arg(gap)));
    }

    void a_local_playlist_that_is_no_file_is_refused_at_once_data()
    {
        QTest::addColumn<LocalKind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asFileUrl");
        QTest::newRow("named pipe station.asx") << LocalKind::NamedPipe << "station.asx" << false;
        QTest::newRow("file:// of a named pipe station.xspf")
            << LocalKind::NamedPipe << "station.xspf" << true;
        QTest::newRow("directory named folder.asx")
            << LocalKind::Directory << "folder.asx" << false;
        QTest::newRow("link named zero.asx to /dev/zero")
            << LocalKind::LinkToDevice << "zero.asx" << false;
    }
    void a_local_playlist_that_is_no_file_is_refused_at_once()
    {
        QFETCH(LocalKind, kind);
        QFETCH(QString, name);
        QFETCH(bool, asFileUrl);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        switch (kind) {
        case LocalKind::NamedPipe:
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            break;
        case LocalKind::Directory:
            QVERIFY(QDir(dir.path()).mkdir(name));
            break;
        case LocalKind::LinkToDevice:
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        }
        std::optional<PipeReleaser> releaser;
        if (kind == LocalKind::NamedPipe)
            releaser.emplace(path, std::chrono::seconds(3));

        WM player(MpvEngineFactory(AudioOutput::discard()));
        player.show();
        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        player.setURL(asFileUrl ? QUrl::fromLocalFile(path).toString() : path);
        const bool failed =
            QTest::qWaitFor([&] { return player.state() == PlayerState::Failed; }, RefusedWithinMs);
        const qint64 failedAfter = clock.elapsed();
        const qint64 gap = heartbeat.longestGapMs();
        const QString line = player.stateText();
        qInfo("outcome: \"%s\" after %.2f s; longest GUI gap %lld ms%s", qPrintable(line),
              failedAfter / 1000.0, gap,
              releaser && releaser->released() ? "; the pipe was opened" : "");

        QVERIFY2(gap <= LongestGapMs, qPrintable(QStringLiteral("%1 ms").arg(gap)));
        QVERIFY2(failed, qPrintable(line));
        QCOMPARE(line, QStringLiteral("Cannot play this address"));
    }

    // The server takes the connection and never answers the client's hello:
    // stopping, or going to another station, must not wait for Qt's network
    // thread, which is still in the handshake.
    void a_stop_during_a_handshake_that_never_ends_keeps_the_window_answering_data()
    {
        QTest::addColumn<bool>("switchStation");
        QTest::newRow("stop") << false;
        QTest::newRow("another station") << true;
    }
    void a_stop_during_a_handshake_that_never_ends_keeps_the_window_answering()
    {
        QFETCH(bool, switchStation);
        LocalHttpServer server;
        QVERIFY(server.start());
        const QString station =
            server.url(QStringLiteral("/station.asx")).replace(QStringLiteral("http:"), "https:");
        WM player(MpvEngineFactory(AudioOutput::discard()));
        player.show();
        player.setURL(station);
        QVERIFY(QTest::qWaitFor([&] { return OwnConnectionsTo(server.port()) == 1; }, 20000));
        QTest::qWait(500);
        Heartbeat heartbeat;
        if (switchStation)
            player.setURL(station + QStringLiteral("?next"));
        else
            player.stop();
        QTest::qWait(1000);
        player.close();
        QTest::qWait(1000);
        const qint64 gap = heartbeat.longestGapMs();
        qInfo("longest GUI gap %lld ms", gap);
        QVERIFY2(gap <= LongestGapMs, qPrintable(QStringLiteral("%1 ms").arg(gap)));
        QCOMPARE(player.state(), PlayerState::Stopped);
    }
};

QTEST_MAIN(SlowServersTest)
#include "tst_slow_servers.moc"
