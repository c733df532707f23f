#include "playback/PlayerSession.h"
#include "tests/support/FakeMediaEngine.h"
#include "tests/support/PlaylistText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

const QString StationA = QStringLiteral("http://127.0.0.1:1/a.mp3");
const QString StationB = QStringLiteral("http://127.0.0.1:1/b.mp3");
const QString NotFoundLog = QStringLiteral("http: HTTP error 404 Not Found");

// A session on a fake engine that the test keeps a hand on.
struct Rig {
    FakeMediaEngine* engine = nullptr;
    std::unique_ptr<PlayerSession> session;

    explicit Rig(QStringList refused = {})
    {
        session = std::make_unique<PlayerSession>(
            [&]() -> std::unique_ptr<MediaEngine> {
                auto fake = std::make_unique<FakeMediaEngine>();
                fake->refused = refused;
                engine = fake.get();
                return fake;
            },
            NetworkTrust::system());
    }

    // The engine starts the entry it was last given and plays it.
    void playLast()
    {
        const qint64 entry = engine->lastEntry();
        emit engine->fileStarted(entry);
        emit engine->fileLoaded(entry);
        emit engine->playbackRestarted(entry);
        emit engine->drained();
    }
};

FileEnd EndOf(qint64 entry, EndReason reason, EndError error = EndError::None)
{
    FileEnd end;
    end.entry = entry;
    end.reason = reason;
    end.error = error;
    return end;
}

} // namespace

class PlayerSessionTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // One step of a script: what the user or the engine does at its time.
    void perform(Rig& rig, const QString& step, QStringList& callsSoFar)
    {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString& action = words.at(1);
        const auto entry = [&] { return words.at(2).toLongLong(); };
        const auto rest = [&](int from) { return words.mid(from).join(QLatin1Char(' ')); };
        FakeMediaEngine* engine = rig.engine;
        if (rig.session)
            callsSoFar = engine->calls;
        if (action == "open")
            rig.session->open(rest(2).replace("%ASX%", dir_.filePath("station.asx")), true);
        else if (action == "close")
            rig.session->close();
        else if (action == "destroy")
            rig.session.reset();
        else if (action == "start")
            emit engine->fileStarted(entry());
        else if (action == "loaded")
            emit engine->fileLoaded(entry());
        else if (action == "restart")
            emit engine->playbackRestarted(entry());
        else if (action == "stopped")
            emit engine->fileEnded(EndOf(entry(), EndReason::Stopped));
        else if (action == "failed")
            emit engine->fileEnded(EndOf(entry(), EndReason::Failed, EndError::LoadingFailed));
        else if (action == "redirect") {
            FileEnd end = EndOf(entry(), EndReason::Redirected);
            end.firstInserted = words.at(3).toLongLong();
            end.inserted = words.at(4).toInt();
            emit engine->fileEnded(end);
        } else if (action == "idle")
            emit engine->idleChanged(true);
        else if (action == "log")
            emit engine->logMessage(QStringLiteral("ffmpeg"), rest(2));
        else if (action == "title")
            emit engine->metadataChanged({{QStringLiteral("icy-title"), rest(2)}});
        else if (action == "drain")
            emit engine->drained();
        else if (action == "status")
            QCOMPARE(rig.session->stateText(), rest(2));
        else if (action == "loads")
            QCOMPARE(callsSoFar.filter(QStringLiteral("load ")).size(), words.at(2).toInt());
        else
            QFAIL(qPrintable("unknown step " + step));
        if (rig.session)
            callsSoFar = engine->calls;
    }

private slots:
    void initTestCase()
    {
        QFile asx(dir_.filePath("station.asx"));
        QVERIFY(asx.open(QIODevice::WriteOnly));
        asx.write(PlaylistText(PlaylistKind::Asx, {StationA}));
    }

    // Each step: "<ms from the start> <action> <arguments>". Entries are
    // numbered as the engine hands them out: 1 for the first load, and so on.
    void events_are_followed_in_any_order_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("loads");
        const QString a = StationA;
        const QString b = StationB;

        QTest::newRow("the last stream's end lets the next one load")
            << QStringList{"0 open " + a,       "0 start 1",    "0 restart 1", "0 drain",
                           "10 status Playing", "20 open " + b, "20 loads 1",  "40 stopped 1",
                           "40 drain",          "50 loads 2",   "60 start 2",  "60 restart 2",
                           "60 drain"}
            << "Playing" << 2;
        QTest::newRow("a late end-file of the last stream does not end the next")
            << QStringList{"0 open " + a,  "0 start 1",      "0 restart 1",
                           "0 drain",      "20 open " + b,   "20 loads 1",
                           "1200 loads 2", "1250 failed 1",  "1250 log " + NotFoundLog,
                           "1250 idle",    "1250 drain",     "1300 status Connecting…",
                           "1350 start 2", "1350 restart 2", "1350 drain"}
            << "Playing" << 2;
        QTest::newRow("a stop whose end-file never comes")
            << QStringList{"0 open " + a,  "0 start 1",         "0 restart 1",    "0 drain",
                           "20 close",     "30 status Stopped", "40 open " + b,   "800 loads 1",
                           "1300 loads 2", "1350 start 2",      "1350 restart 2", "1350 drain"}
            << "Playing" << 2;
        QTest::newRow("a start-file of the old entry after the new loadfile")
            << QStringList{"0 open " + a,       "5 open " + b, "5 loads 1",
                           "10 idle",           "10 drain",    "20 loads 2",
                           "30 start 1",        "30 loaded 1", "30 restart 1",
                           "30 title Old song", "30 drain",    "40 status Connecting…",
                           "50 stopped 1",      "50 start 2",  "50 restart 2",
                           "50 drain"}
            << "Playing" << 2;
        QTest::newRow("shutdown in the middle of an attempt")
            << QStringList{"0 open " + a,  "0 start 1",  "0 drain",
                           "10 open " + b, "20 destroy", "1500 loads 1"}
            << QString() << 1;
        QTest::newRow("a playlist answered after close")
            << QStringList{"0 open %ASX%", "0 close", "300 status Stopped"} << "Stopped" << 0;
        QTest::newRow("a new station that answers 404 gives up at once")
            << QStringList{"0 open " + a,           "0 start 1", "10 failed 1",
                           "10 log " + NotFoundLog, "10 idle",   "10 drain"}
            << "Not found (404)" << 1;
        QTest::newRow("a station that played is reopened through 404s")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "100 failed 1",
                           "100 log " + NotFoundLog,
                           "100 idle",
                           "100 drain",
                           "110 status Reconnecting…",
                           "1200 loads 2",
                           "1210 start 2",
                           "1210 failed 2",
                           "1210 log " + NotFoundLog,
                           "1210 drain",
                           "1220 status Reconnecting…",
                           "2800 loads 2",
                           "3400 loads 3",
                           "3410 start 3",
                           "3410 restart 3",
                           "3410 drain"}
            << "Playing" << 3;
        QTest::newRow("entries of a playlist the engine reads itself are ours")
            << QStringList{"0 open " + a,      "0 start 1",
                           "0 redirect 1 7 2", "0 start 7",
                           "0 failed 7",       "0 log " + NotFoundLog,
                           "0 drain",          "10 status Connecting…",
                           "20 start 8",       "20 restart 8",
                           "20 drain"}
            << "Playing" << 1;
        QTest::newRow("a closed station's late events change nothing")
            << QStringList{"0 open " + a,  "0 start 1",     "0 restart 1", "0 drain", "10 close",
                           "20 restart 1", "20 title Late", "20 failed 1", "20 drain"}
            << "Stopped" << 1;
    }
    void events_are_followed_in_any_order()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, status);
        QFETCH(int, loads);
        Rig rig;
        QStringList calls;
        QElapsedTimer clock;
        clock.start();
        int previous = 0;
        for (const QString& step : script) {
            // Steps of the same time follow each other in one turn of the event loop.
            const int at = step.section(QLatin1Char(' '), 0, 0).toInt();
            if (at > previous)
                QTest::qWait(static_cast<int>(std::max<qint64>(1, at - clock.elapsed())));
            previous = at;
            perform(rig, step, calls);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable("at step " + step));
        }
        QCOMPARE(calls.filter(QStringLiteral("load ")).size(), loads);
        if (!rig.session)
            return;
        QCOMPARE(rig.session->stateText(), status);
        QVERIFY(!rig.session->nowPlaying().contains(QStringLiteral("Old")));
        QVERIFY(!rig.session->nowPlaying().contains(QStringLiteral("Late")));
        // What plays is what was opened last.
        if (status == QStringLiteral("Playing")) {
            const QString lastOpened =
                script.filter(QStringLiteral(" open ")).last().section(' ', 2);
            QCOMPARE(calls.filter(QStringLiteral("load ")).last(), "load " + lastOpened);
        }
    }

    void engine_refusals_end_in_the_failed_state_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("control");
        QTest::newRow("loadfile") << "load"
                                  << "open";
        QTest::newRow("volume") << "volume"
                                << "volume";
        QTest::newRow("mute") << "mute"
                              << "mute";
        QTest::newRow("pause") << "pause"
                               << "pause";
        QTest::newRow("stop") << "stop"
                              << "stop";
    }
    void engine_refusals_end_in_the_failed_state()
    {
        QFETCH(QString, refused);
        QFETCH(QString, control);
        Rig rig({refused});
        QSignalSpy states(rig.session.get(), &PlayerSession::stateChanged);
        rig.session->open(StationA, true);
        if (control != "open") {
            rig.playLast();
            QCOMPARE(rig.session->state(), PlayerState::Playing);
        }
        if (control == "volume")
            rig.session->setVolume(80);
        else if (control == "mute")
            rig.session->setMute(true);
        else if (control == "pause")
            rig.session->togglePlayPause();
        else if (control == "stop")
            rig.session->stop();
        QCOMPARE(rig.session->state(), PlayerState::Failed);
        QCOMPARE(rig.session->stateText(), QStringLiteral("Player error"));
        // The failed attempt is over: its timers say nothing more.
        const int callsAfter = rig.engine->calls.size();
        QTest::qWait(1200);
        QCOMPARE(rig.engine->calls.size(), callsAfter);
        QCOMPARE(rig.session->state(), PlayerState::Failed);
        // And the player is still there for the next station, once the engine
        // has let go of the last.
        rig.engine->refused.clear();
        rig.session->open(StationB, true);
        emit rig.engine->fileEnded(EndOf(1, EndReason::Stopped));
        emit rig.engine->drained();
        QCOMPARE(rig.engine->callsOf("load").last(), "load " + StationB);
        rig.playLast();
        QCOMPARE(rig.session->state(), PlayerState::Playing);
    }

    void an_engine_that_cannot_start_leaves_playback_unavailable()
    {
        PlayerSession session(
            []() -> std::unique_ptr<MediaEngine> { throw EngineError("no audio system here"); },
            NetworkTrust::system());
        QVERIFY(!session.available());
        QCOMPARE(session.unavailableReason(), QStringLiteral("no audio system here"));
        QCOMPARE(session.stateText(), QStringLiteral("Playback unavailable"));
        session.open(StationA, true);
        session.togglePlayPause();
        session.setVolume(10);
        session.close();
        QCOMPARE(session.stateText(), QStringLiteral("Playback unavailable"));
    }
};

QTEST_GUILESS_MAIN(PlayerSessionTest)
#include "tst_player_session.moc"
