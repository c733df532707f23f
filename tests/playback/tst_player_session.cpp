// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/PlaylistFile.h"
#include "playback/session/PlayerSession.h"
#include "playback/session/SystemEvents.h"
#include "tests/support/FakeMediaEngine.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PlaylistText.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;
using namespace std::chrono_literals;

namespace {

// Both addresses share host and port and differ only in file name, so a recorded call such as
// "load" with its address tells by itself which station was asked for.
const QString StationA = QStringLiteral("http://127.0.0.1:1/a.mp3");
const QString StationB = QStringLiteral("http://127.0.0.1:1/b.mp3");
// Every kind of playlist the player reads, with its file name's extension.
const std::pair<PlaylistKind, const char*> Kinds[] = {{PlaylistKind::Asx, "asx"},
                                                      {PlaylistKind::Xspf, "xspf"},
                                                      {PlaylistKind::Pls, "pls"},
                                                      {PlaylistKind::M3u, "m3u"}};
// Fed to the session as an engine log line after a failed entry. It gives the failure its reason:
// a station that has not played yet ends as "Not found (404)", while one that has played is tried
// again.
const QString NotFoundLog = QStringLiteral("http: HTTP error 404 Not Found");
// The log line of a lost connection, used in the scripts and the retry test where a station that
// already played is expected to go on being tried.
const QString RefusedLog =
    QStringLiteral("tcp: Connection to tcp://127.0.0.1:1 failed: Connection refused");

// The session's waits, a tenth or less of the program's, so that the scripts
// below read in milliseconds of the test's own clock.
SessionTimings ShortTimings()
{
    // The scripts' step times are built around these numbers, so a change here shifts what many
    // rows expect. For example, a stall at 10 is given up at 310 because noAudio is 300 ms, and a
    // pause from 10 to 300 counts as long because it exceeds the 200 ms of longPause.
    SessionTimings timings;
    timings.release = 100ms;
    timings.noAudio = 300ms;
    timings.longPause = 200ms;
    // In order: the first wait before a retry, the longest wait reached by doubling, how long a
    // loss counts as fresh, and the calm wait after that. Here the waits run 100, 200, 300, 300 ms
    // and so on, then 600 ms once the station has been away for 2000 ms.
    timings.reopen = {100ms, 300ms, 2000ms, 600ms};
    return timings;
}

// A session on a fake engine that the test keeps a hand on, hearing the
// machine's events from the test, on a clock that the test moves.
struct Rig {
    // Not owned: the session's engine factory sets it, and the session holds the engine itself.
    // Once the session is reset this pointer dangles, so what must be read afterwards comes from
    // the journal or from a copy of the calls.
    FakeMediaEngine* engine = nullptr;
    // The session is given pointers to this clock and to the system events below. Members are
    // destroyed in reverse order of declaration, so both must stay declared before the session to
    // outlive it.
    ManualClock clock;
    SystemEvents system;
    // What the engine was asked, kept beyond the engine's life.
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    // Held by pointer so that a script can destroy the session midway while the clock, the system
    // events and the journal live on.
    std::unique_ptr<PlayerSession> session;
    // Times the session said that the machine may sleep.
    int readyForSleep = 0;
    // Times the session asked whether the sound server is there.
    int askedForSound = 0;

    // The refused names are the kinds of call that the fake engine is to refuse, such as "load" or
    // "volume". They are in place before the session receives the engine, so even its first call
    // can be refused.
    explicit Rig(QStringList refused = {}, SessionTimings timings = ShortTimings())
    {
        // Connected before the session is built, so that a signal sent during its construction
        // would be counted too.
        QObject::connect(&system, &SystemEvents::readyForSleep, [this] { ++readyForSleep; });
        QObject::connect(&system, &SystemEvents::soundAsked, [this] { ++askedForSound; });
        // The factory captures the constructor's parameter by reference, so it must run before
        // this constructor returns. The tests rely on that as well: they use the engine pointer as
        // soon as the rig exists.
        session = std::make_unique<PlayerSession>(
            [&]() -> std::unique_ptr<MediaEngine> {
                auto fake = std::make_unique<FakeMediaEngine>();
                fake->refused = refused;
                fake->journal = journal;
                // The raw pointer is taken before the unique_ptr is returned, because ownership
                // passes to the session with the return.
                engine = fake.get();
                return fake;
            },
            NetworkTrust::system(), SessionSetup{&system, timings, &clock});
    }

    // The engine starts the entry it was last given and plays it.
    void playLast()
    {
        // The entry number is read once, so the three entry signals concern the same entry even if
        // a slot asks the engine for another load meanwhile. The drained signal closes the batch,
        // as it does in the scripts, where outcomes are mostly looked at after it.
        const qint64 entry = engine->lastEntry();
        emit engine->fileStarted(entry);
        emit engine->fileLoaded(entry);
        emit engine->playbackRestarted(entry);
        emit engine->drained();
    }
};

// Builds an end report for one entry. The fields for inserted entries keep their defaults, so a
// redirection has to fill them in itself.
FileEnd EndOf(qint64 entry, EndReason reason, EndError error = EndError::None)
{
    FileEnd end;
    end.entry = entry;
    end.reason = reason;
    end.error = error;
    return end;
}

} // namespace

// Drives a PlayerSession through a fake engine and a hand-moved clock. Most cases are rows of a
// script: each step moves the clock, sends a user action or an engine signal, or compares the
// session's state with what is expected at that moment. The remaining tests steer the same rig
// directly, for things a fixed script cannot express, such as a loop that answers each new load.
// Files for the playlist cases live in one temporary directory shared by all tests.
class PlayerSessionTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all the test functions and removed with the test object, so files written by
    // different tests and rows need different names.
    QTemporaryDir dir_;

    // Keeps the first word of each recorded call, so "load" with an address and a position becomes
    // plain "load". That lets a script compare the order of calls without repeating their
    // arguments.
    static QStringList kindsIn(const QStringList& calls)
    {
        QStringList kinds;
        for (const QString& call : calls)
            kinds << call.section(QLatin1Char(' '), 0, 0);
        return kinds;
    }

    // Exactly the calls of the kind expected by now, on the test's clock.
    static void expectCalls(Rig& rig, const QString& kind, int expected)
    {
        // A failing QVERIFY2 returns from this helper only, not from the script that called it.
        // The loop that runs the steps therefore asks after each one whether the test has failed.
        QVERIFY2(rig.engine->callsOf(kind).size() == expected,
                 qPrintable(rig.engine->calls.join(", ")));
    }

    // One step of a script: what the user or the engine does at its time.
    void perform(Rig& rig, const QString& step, QStringList& callsSoFar)
    {
        // Word 0 is the time, word 1 the action, and the arguments start at word 2. The time is
        // not used here, as the caller has already moved the clock.
        const QStringList words = step.split(QLatin1Char(' '));
        const QString& action = words.at(1);
        // A lambda rather than a value, because steps such as "0 drain" have no third word and
        // reading it in advance would go past the end of the list.
        const auto entry = [&] { return words.at(2).toLongLong(); };
        // Puts back together arguments that contain spaces: for "10 status No audio device",
        // taking the words from 2 gives "No audio device".
        const auto rest = [&](int from) { return words.mid(from).join(QLatin1Char(' ')); };
        // Taken before the action, so after a "destroy" step it points to an engine that is gone.
        // The steps allowed after that are those that leave it alone, such as "journal".
        FakeMediaEngine* engine = rig.engine;
        // The calls are copied before the action as well as after it. If the action destroys the
        // session, the engine goes with it and the second copy is skipped, so this one is what the
        // final count of loads is made from.
        if (rig.session)
            callsSoFar = engine->calls;
        if (action == "open")
            rig.session->open(rest(2)
                                  .replace("%ASX%", dir_.filePath("station.asx"))
                                  .replace("%DIR%", dir_.path()),
                              true);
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
        else if (action == "ended")
            emit engine->fileEnded(EndOf(entry(), EndReason::Finished));
        else if (action == "stalled")
            emit engine->pausedForCacheChanged(true);
        else if (action == "refilled")
            emit engine->pausedForCacheChanged(false);
        else if (action == "at")
            emit engine->playbackTimeChanged(words.at(2).toDouble());
        else if (action == "facts") {
            // What the engine reports of the stream: live, a file over the
            // network (250 s of 128 kb/s), or a file on this machine.
            StreamFacts facts;
            // The third word selects the kind of stream: "local" turns off viaNetwork, "live"
            // turns off seekable, and "file" leaves both on. The size and duration agree with each
            // other: 4,000,000 bytes are 32,000,000 bits, which at 128 kb/s last 250 s. A live
            // stream gets -1 for both.
            facts.known = true;
            facts.viaNetwork = words.at(2) != "local";
            facts.seekable = words.at(2) != "live";
            facts.fileSize = facts.seekable ? 4000000 : -1;
            facts.duration = facts.seekable ? 250 : -1;
            emit engine->streamFactsChanged(facts);
        } else if (action == "refused-later")
            emit engine->callRefused(QStringLiteral("volume: refused"), entry());
        else if (action == "let-go-for-sleep")
            QCOMPARE(rig.readyForSleep, words.at(2).toInt());
        else if (action == "failed")
            emit engine->fileEnded(EndOf(entry(), EndReason::Failed, EndError::LoadingFailed));
        else if (action == "soundless")
            emit engine->fileEnded(EndOf(entry(), EndReason::Failed, EndError::AudioOutput));
        else if (action == "sound-back")
            emit rig.system.soundReturned();
        else if (action == "asked-for-sound")
            QCOMPARE(rig.askedForSound, words.at(2).toInt());
        else if (action == "file-name")
            emit engine->fileNameChanged(rest(2));
        else if (action == "station")
            QCOMPARE(rig.session->stationName(), rest(2));
        else if (action == "events")
            // A playlist read from this machine answers from the event loop.
            QCoreApplication::processEvents();
        else if (action == "until-status")
            QTRY_COMPARE_WITH_TIMEOUT(rig.session->stateText(), rest(2), 5000);
        else if (action == "never-loaded")
            QVERIFY2(
                engine->callsOf("load").filter(rest(2).replace("%DIR%", dir_.path())).isEmpty(),
                qPrintable(engine->calls.join(", ")));
        else if (action == "redirect") {
            // The arguments are the entry replaced, the first entry put in its place and their
            // count: "redirect 1 7 2" says that entry 1 gave way to entries 7 and 8.
            FileEnd end = EndOf(entry(), EndReason::Redirected);
            end.firstInserted = words.at(3).toLongLong();
            end.inserted = words.at(4).toInt();
            emit engine->fileEnded(end);
        } else if (action == "idle")
            emit engine->idleChanged(true);
        else if (action == "paused")
            emit engine->pauseChanged(true);
        else if (action == "unpaused")
            emit engine->pauseChanged(false);
        else if (action == "play")
            rig.session->play();
        else if (action == "pause")
            rig.session->pause();
        else if (action == "network-lost")
            emit rig.system.networkLost();
        else if (action == "network-back")
            emit rig.system.networkReturned();
        else if (action == "sleep")
            emit rig.system.goingToSleep();
        else if (action == "wake")
            emit rig.system.woken();
        else if (action == "log")
            emit engine->logMessage(QStringLiteral("ffmpeg"), rest(2));
        else if (action == "title")
            emit engine->metadataChanged({{QStringLiteral("icy-title"), rest(2)}});
        else if (action == "drain")
            emit engine->drained();
        else if (action == "status")
            QCOMPARE(rig.session->stateText(), rest(2));
        else if (action == "loads")
            expectCalls(rig, QStringLiteral("load"), words.at(2).toInt());
        else if (action == "count")
            expectCalls(rig, words.at(2), words.at(3).toInt());
        else if (action == "called")
            QVERIFY2(engine->calls.contains(rest(2)), qPrintable(engine->calls.join(", ")));
        else if (action == "journal")
            QCOMPARE(kindsIn(*rig.journal), words.at(2).split(QLatin1Char(',')));
        else
            QFAIL(qPrintable("unknown step " + step));
        // Takes in what the action itself made the session call. It is skipped once the session is
        // gone, since the engine can no longer be read.
        if (rig.session)
            callsSoFar = engine->calls;
    }

private slots:
    // Qt Test runs this once, before the other test functions, so these files are there for every
    // script that uses %ASX% or %DIR%.
    void initTestCase()
    {
        // The file is closed, and so written out, when it goes out of scope at the end of each
        // call. A failed QVERIFY returns from the lambda only, while the failure stays recorded
        // for the test.
        const auto write = [&](const QString& name, PlaylistKind kind, const QStringList& entries) {
            QFile file(dir_.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(PlaylistText(kind, entries));
        };
        write("station.asx", PlaylistKind::Asx, {StationA});
        write("inner.xspf", PlaylistKind::Xspf, {StationA});
        // Names its inner playlist by full path, so reading it leads to a second local playlist
        // before any stream address is found.
        write("outer.asx", PlaylistKind::Asx, {dir_.filePath("inner.xspf")});
        // The entry is the file's own path, which makes a loop with no stream in it. Only a limit
        // on the addresses tried can end it.
        write("self.xspf", PlaylistKind::Xspf, {dir_.filePath("self.xspf")});
        write("streams.m3u", PlaylistKind::M3u, {StationA});
    }

    // Each step: "<ms from the start> <action> <arguments>". Entries are
    // numbered as the engine hands them out: 1 for the first load, and so on.
    void events_are_followed_in_any_order_data()
    {
        // The status is the session's text after the last step, and the loads are the total of
        // load calls over the whole script, both compared once the steps are done.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("loads");
        const QString a = StationA;
        const QString b = StationB;

        // The second open must not load at once: the count stays at 1 until entry 1 reports its
        // end at 40. The load by 50 then comes from that report, as the release wait would have
        // lasted until 120.
        QTest::newRow("the last stream's end lets the next one load")
            << QStringList{"0 open " + a,       "0 start 1",    "0 restart 1", "0 drain",
                           "10 status Playing", "20 open " + b, "20 loads 1",  "40 stopped 1",
                           "40 drain",          "50 loads 2",   "60 start 2",  "60 restart 2",
                           "60 drain"}
            << "Playing" << 2;
        // No end arrives for entry 1, so the release wait of 100 ms decides: opened at 20, the
        // next load falls at 120, between the looks at 100 and 140. The log line at 150 carries no
        // entry number, yet it must not be taken as the reason for a failure of entry 2.
        QTest::newRow("a late end-file of the last stream does not end the next")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "20 open " + b,
                           "20 loads 1",
                           "100 loads 1",
                           "140 loads 2",
                           "150 failed 1",
                           "150 log " + NotFoundLog,
                           "150 idle",
                           "150 drain",
                           "160 status Connecting…",
                           "170 start 2",
                           "170 restart 2",
                           "170 drain"}
            << "Playing" << 2;
        // The release wait runs from the new open, not from the close: with the close at 20 and
        // the open at 40 there is still one load at 120, and the second is there by 160.
        QTest::newRow("a stop whose end-file never comes")
            << QStringList{"0 open " + a, "0 start 1",         "0 restart 1",   "0 drain",
                           "20 close",    "30 status Stopped", "40 open " + b,  "120 loads 1",
                           "160 loads 2", "170 start 2",       "170 restart 2", "170 drain"}
            << "Playing" << 2;
        // Here an idle engine is enough to let the second station load, without an end report for
        // entry 1. The old entry's signals that follow must not make the session show Playing or
        // take the old title, which has no entry number of its own.
        QTest::newRow("a start-file of the old entry after the new loadfile")
            << QStringList{"0 open " + a,       "5 open " + b, "5 loads 1",
                           "10 idle",           "10 drain",    "20 loads 2",
                           "30 start 1",        "30 loaded 1", "30 restart 1",
                           "30 title Old song", "30 drain",    "40 status Connecting…",
                           "50 stopped 1",      "50 start 2",  "50 restart 2",
                           "50 drain"}
            << "Playing" << 2;
        // The next station waits for the engine to let go of the last: a session
        // that goes meanwhile never loads it, and lets go of its engine.
        QTest::newRow("shutdown in the middle of an attempt")
            << QStringList{"0 open " + a,  "0 start 1",  "0 drain",
                           "10 open " + b, "20 destroy", "300 journal load,stop,destroyed"}
            << QString() << 1;
        QTest::newRow("a playlist answered after close")
            << QStringList{"0 open %ASX%", "0 close", "100 status Stopped"} << "Stopped" << 0;
        // No "restart" step occurs, so the station has not played. That is what makes the 404
        // final here, while the next row, with a restart, goes on trying.
        QTest::newRow("a new station that answers 404 gives up at once")
            << QStringList{"0 open " + a,           "0 start 1", "10 failed 1",
                           "10 log " + NotFoundLog, "10 idle",   "10 drain"}
            << "Not found (404)" << 1;
        // Follows the doubling waits. The failure at 10 leads to a load at 110, seen between 80
        // and 130; the failure at 140 waits 200 ms and loads at 340, seen between 300 and 360. The
        // restart of entry 3 ends the series.
        QTest::newRow("a station that played is reopened through 404s")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 failed 1",
                           "10 log " + NotFoundLog,
                           "10 idle",
                           "10 drain",
                           "20 status Reconnecting…",
                           "80 loads 1",
                           "130 loads 2",
                           "140 start 2",
                           "140 failed 2",
                           "140 log " + NotFoundLog,
                           "140 drain",
                           "150 status Reconnecting…",
                           "300 loads 2",
                           "360 loads 3",
                           "370 start 3",
                           "370 restart 3",
                           "370 drain"}
            << "Playing" << 3;
        // Entry 1 is replaced by 7 and 8. When 7 fails, the engine goes on to 8 by itself, so the
        // session must neither report the 404 nor load again: the total stays at one load.
        QTest::newRow("entries of a playlist the engine reads itself are ours")
            << QStringList{"0 open " + a,      "0 start 1",
                           "0 redirect 1 7 2", "0 start 7",
                           "0 failed 7",       "0 log " + NotFoundLog,
                           "0 drain",          "10 status Connecting…",
                           "20 start 8",       "20 restart 8",
                           "20 drain"}
            << "Playing" << 1;
        // After the close, a restart, a title and a failure arrive for entry 1. None may bring the
        // station back, and the word "Late" must not appear in what is playing.
        QTest::newRow("a closed station's late events change nothing")
            << QStringList{"0 open " + a,  "0 start 1",     "0 restart 1", "0 drain", "10 close",
                           "20 restart 1", "20 title Late", "20 failed 1", "20 drain"}
            << "Stopped" << 1;
        // Of the 1000 entries inserted from 7 on, the session asks the engine to keep the first
        // MaxPlaylistEntries. Entry 27 lies just past the kept range of 7 to 26, so its start and
        // restart do not count as playing.
        QTest::newRow("only the head of a long playlist the engine reads is ours")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 redirect 1 7 1000",
                           QStringLiteral("0 called keep 7 %1").arg(MaxPlaylistEntries),
                           "0 start 27",
                           "0 restart 27",
                           "0 drain",
                           "10 status Connecting…"}
            << "Connecting…" << 1;

        // The failure at 10 would be tried again at 110. The network's return at 30 cuts that wait
        // short, and as the engine has already let go of entry 1, the load happens within the same
        // step.
        QTest::newRow("a reconnecting station tries at once when the network returns")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "5 network-lost",
                           "10 failed 1",
                           "10 log " + RefusedLog,
                           "10 drain",
                           "20 status Reconnecting…",
                           "30 network-back",
                           "30 loads 2",
                           "40 start 2",
                           "40 restart 2",
                           "40 drain"}
            << "Playing" << 2;
        // Losing the network does not stop a stream that still plays; the return does. The old
        // connection is stopped at 20, but the load has to wait for entry 1's end at 30, because
        // the engine still holds it.
        QTest::newRow("a playing station whose network went away reopens when it returns")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 network-lost",
                           "20 network-back",
                           "20 status Reconnecting…",
                           "20 count stop 1",
                           "20 loads 1",
                           "30 stopped 1",
                           "30 drain",
                           "30 loads 2",
                           "40 start 2",
                           "40 restart 2",
                           "40 drain"}
            << "Playing" << 2;
        // A return with no loss before it proves nothing about the stream, so no stop may be sent:
        // it would cut a stream that plays well.
        QTest::newRow("a network's return leaves a stream that did not lose it alone")
            << QStringList{"0 open " + a,     "0 start 1",       "0 restart 1",      "0 drain",
                           "10 network-back", "20 count stop 0", "20 status Playing"}
            << "Playing" << 1;
        // Without a restart the station counts as still connecting for the first time. The
        // network's return leaves that attempt running under its own time limit.
        QTest::newRow("a station that never played is not reopened by the network")
            << QStringList{"0 open " + a,           "0 start 1",
                           "10 network-lost",       "20 network-back",
                           "30 status Connecting…", "30 count stop 0"}
            << "Connecting…" << 1;
        // The sleep stops the stream and leaves nothing loading, as the count at 200 shows,
        // although an ordinary first retry would have come by then. With the engine free since 15,
        // the wake at 210 loads at once.
        QTest::newRow("a live stream that was playing is reopened on waking")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 sleep",
                           "10 count stop 1",
                           "10 status Reconnecting…",
                           "15 stopped 1",
                           "15 idle",
                           "15 drain",
                           "200 loads 1",
                           "210 wake",
                           "210 loads 2",
                           "220 start 2",
                           "220 restart 2",
                           "220 drain"}
            << "Playing" << 2;
        // The wake alone has to do the work of both events: it stops the stream, shows
        // Reconnecting, and loads when entry 1 reports its end.
        QTest::newRow("a wake without the sleep before it still reopens")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 wake",
                           "10 count stop 1",
                           "10 status Reconnecting…",
                           "20 stopped 1",
                           "20 drain",
                           "20 loads 2",
                           "30 start 2",
                           "30 restart 2",
                           "30 drain"}
            << "Playing" << 2;
        // The one stop comes from giving up on the 404. The count is taken at 15 and again at 40,
        // so a second stop caused by the sleep or the wake would show.
        QTest::newRow("nothing playing: sleep and wake change nothing")
            << QStringList{"0 open " + a,    "0 start 1",
                           "10 failed 1",    "10 log " + NotFoundLog,
                           "10 drain",       "15 count stop 1",
                           "20 sleep",       "30 wake",
                           "40 count stop 1"}
            << "Not found (404)" << 1;
        // The pause lasts 30 ms, well under the 200 ms of longPause, so it is the sleep that makes
        // play open the stream again. The wake by itself keeps the listener's pause, and the
        // status stays Paused until play.
        QTest::newRow("play after a sleep in pause opens the stream afresh")
            << QStringList{"0 open " + a,      "0 start 1",  "0 restart 1",
                           "0 drain",          "10 pause",   "10 paused",
                           "10 status Paused", "20 sleep",   "30 wake",
                           "30 status Paused", "40 play",    "40 status Reconnecting…",
                           "50 stopped 1",     "50 drain",   "50 loads 2",
                           "60 unpaused",      "60 start 2", "60 restart 2",
                           "60 drain"}
            << "Playing" << 2;
        // The pause lasts 290 ms, more than longPause. Play therefore stops the old stream and
        // loads it anew, and must also send "pause 0", because the engine has been paused and
        // would otherwise still be so for the new stream.
        QTest::newRow("play after a pause longer than the cache opens the stream afresh")
            << QStringList{"0 open " + a,   "0 start 1",   "0 restart 1",   "0 drain",
                           "10 pause",      "10 paused",   "300 play",      "300 count stop 1",
                           "310 stopped 1", "310 drain",   "310 loads 2",   "310 called pause 0",
                           "320 unpaused",  "320 start 2", "320 restart 2", "320 drain"}
            << "Playing" << 2;
        // At 40 ms the pause is shorter than longPause, so the same stream goes on: "pause 0"
        // without a stop or a second load.
        QTest::newRow("play after a short pause resumes from the cache")
            << QStringList{"0 open " + a,       "0 start 1",  "0 restart 1", "0 drain",
                           "10 pause",          "10 paused",  "50 play",     "50 count stop 0",
                           "50 called pause 0", "60 unpaused"}
            << "Playing" << 1;
        // The pause is as long as in the row that reopens, 290 ms, but the facts say that this is
        // a local file. Nothing is lost by waiting there, and reopening would only lose the place.
        QTest::newRow("play after a long pause of a file resumes where it was")
            << QStringList{"0 open /music/song.mp3",
                           "0 start 1",
                           "0 facts local",
                           "0 restart 1",
                           "0 drain",
                           "10 pause",
                           "10 paused",
                           "300 play",
                           "300 count stop 0",
                           "300 called pause 0",
                           "310 unpaused"}
            << "Playing" << 1;

        // The listener's will holds through what the machine and the stream do.
        QTest::newRow("a pause while buffering holds through the network's return")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 network-lost",
                           "20 stalled",
                           "20 status Buffering 0%",
                           "30 pause",
                           "30 status Paused",
                           "40 network-back",
                           "40 status Paused",
                           "50 stopped 1",
                           "50 idle",
                           "50 drain",
                           "60 refilled",
                           "1000 status Paused",
                           "1000 loads 1",
                           "1000 count stop 1",
                           "1100 play",
                           "1100 status Reconnecting…",
                           "1100 loads 2",
                           "1100 called pause 0",
                           "1110 start 2",
                           "1110 restart 2",
                           "1110 drain"}
            << "Playing" << 2;
        // No "paused" step is sent, so the status can come only from the session's own request. A
        // stall during the pause must not turn it into Buffering, nor its end into Playing.
        QTest::newRow("a pause shows at once, before the engine says so")
            << QStringList{"0 open " + a,      "0 start 1",        "0 restart 1",      "0 drain",
                           "10 pause",         "10 status Paused", "10 count pause 1", "20 stalled",
                           "20 status Paused", "30 refilled",      "30 status Paused"}
            << "Paused" << 1;
        // The pause at 50 comes before the retry due at 110 and holds it back: there is still one
        // load at 2000. Play then loads at once, since the wait is long past and the engine is
        // idle.
        QTest::newRow("a pause holds through a reopening")
            << QStringList{"0 open " + a,    "0 start 1",        "0 restart 1",
                           "0 drain",        "10 failed 1",      "10 log " + RefusedLog,
                           "10 idle",        "10 drain",         "10 status Reconnecting…",
                           "50 pause",       "50 status Paused", "2000 loads 1",
                           "2000 play",      "2000 loads 2",     "2010 start 2",
                           "2010 restart 2", "2010 drain"}
            << "Playing" << 2;
        // A network loss before the close must not be remembered as something to repair. Neither
        // the return nor the wake may load, and the look at 2000 lies well beyond the retry waits.
        QTest::newRow("a stop stays a stop through the network and a wake")
            << QStringList{"0 open " + a,        "0 start 1",       "0 restart 1",  "0 drain",
                           "5 network-lost",     "10 close",        "20 stopped 1", "20 idle",
                           "20 drain",           "30 network-back", "40 wake",      "2000 loads 1",
                           "2000 status Stopped"}
            << "Stopped" << 1;
        // The loss at 20 is repaired by the ordinary retry at 120, while the network still counts
        // as lost. Once entry 2 plays, that loss is settled, so the return at 140 must not stop
        // the new stream.
        QTest::newRow("a network's return after the stream came back cuts nothing")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 network-lost",
                           "20 failed 1",
                           "20 log " + RefusedLog,
                           "20 idle",
                           "20 drain",
                           "120 loads 2",
                           "130 start 2",
                           "130 restart 2",
                           "130 drain",
                           "140 network-back",
                           "140 count stop 0",
                           "140 status Playing"}
            << "Playing" << 2;

        // Shows both waits to the millisecond. The stall at 10 is given noAudio, 300 ms, so it
        // still buffers at 309 and is stopped at 310. The retry then comes 100 ms after that, at
        // 410, even though the engine let go at 320.
        QTest::newRow("a stall that outlasts an address's time is reopened")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 stalled",
                           "10 status Buffering 0%",
                           "309 status Buffering 0%",
                           "310 status Reconnecting…",
                           "310 count stop 1",
                           "320 stopped 1",
                           "320 drain",
                           "409 loads 1",
                           "410 loads 2",
                           "420 start 2",
                           "420 restart 2",
                           "420 drain"}
            << "Playing" << 2;

        // What the stream is, not how long it played.
        QTest::newRow("a live station that ends in its first seconds is reopened")
            << QStringList{"0 open " + a,    "0 start 1",
                           "0 loaded 1",     "0 facts live",
                           "0 restart 1",    "0 drain",
                           "0 at 1",         "2000 at 2",
                           "2000 ended 1",   "2000 idle",
                           "2000 drain",     "2000 status Reconnecting…",
                           "2100 loads 2",   "2110 start 2",
                           "2110 failed 2",  "2110 log http: HTTP error 200 text/html",
                           "2110 drain",     "2110 status Reconnecting…",
                           "2310 loads 3",   "2320 start 3",
                           "2320 restart 3", "2320 drain"}
            << "Playing" << 3;
        // Ends normally with no playing time reported, so nothing suggests that the file was cut
        // short. It stops, unlike a live stream, and no retry follows.
        QTest::newRow("a file over the network ends as a file")
            << QStringList{"0 open " + a, "0 start 1",   "0 loaded 1",  "0 facts file",
                           "0 restart 1", "0 drain",     "900 ended 1", "900 idle",
                           "900 drain",   "2000 loads 1"}
            << "Stopped" << 1;
        // The pause of 900 ms is far beyond longPause, but a seekable file of known length can go
        // on from its place. Play sends "pause 0" without a stop and shows Playing before the
        // engine confirms.
        QTest::newRow("a file over the network goes on where it was after a long pause")
            << QStringList{"0 open " + a,        "0 start 1",         "0 loaded 1",
                           "0 facts file",       "0 restart 1",       "0 drain",
                           "100 at 42",          "100 pause",         "100 paused",
                           "1000 play",          "1000 count stop 0", "1000 called pause 0",
                           "1000 status Playing"}
            << "Playing" << 1;
        // The position from the last time report, 42, goes along with the second load, so the
        // listener continues there instead of at the beginning.
        QTest::newRow("a file over the network reopens where it was when the network returns")
            << QStringList{"0 open " + a,      "0 start 1",
                           "0 loaded 1",       "0 facts file",
                           "0 restart 1",      "0 drain",
                           "100 at 42",        "110 network-lost",
                           "120 network-back", "120 count stop 1",
                           "130 stopped 1",    "130 idle",
                           "130 drain",        "130 called load " + a + " at 42",
                           "140 start 2",      "140 restart 2",
                           "140 drain"}
            << "Playing" << 2;

        // The machine's sleep.
        QTest::newRow("the machine sleeps once the stream has stopped")
            << QStringList{"0 open " + a,  "0 start 1",
                           "0 restart 1",  "0 drain",
                           "10 sleep",     "10 let-go-for-sleep 0",
                           "15 drain",     "15 let-go-for-sleep 0",
                           "20 stopped 1", "20 let-go-for-sleep 1",
                           "20 idle",      "20 drain",
                           "30 wake",      "30 loads 2",
                           "40 start 2",   "40 restart 2",
                           "40 drain",     "50 let-go-for-sleep 1"}
            << "Playing" << 2;
        // There is no entry to wait for, so the session must say that the machine may sleep within
        // the same step. Waiting for an engine report would hold the sleep up for nothing.
        QTest::newRow("nothing open: the machine sleeps at once")
            << QStringList{"0 sleep", "0 let-go-for-sleep 1"} << "Ready" << 0;
        // The attempt is stopped for the sleep and made again on waking. As the station has not
        // played, the status stays Connecting throughout and does not become Reconnecting.
        QTest::newRow("a sleep during the first connecting is tried again on waking")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "10 sleep",
                           "10 count stop 1",
                           "10 status Connecting…",
                           "20 stopped 1",
                           "20 idle",
                           "20 drain",
                           "30 wake",
                           "30 loads 2",
                           "40 start 2",
                           "40 restart 2",
                           "40 drain"}
            << "Playing" << 2;
        // The retry set before the sleep uses the calm wait, not the first one: stopped at 10, it
        // loads at 610, while at 500 there is still one load.
        QTest::newRow("a wake that never comes still leaves a try pending")
            << QStringList{"0 open " + a, "0 start 1",    "0 restart 1", "0 drain",
                           "10 sleep",    "20 stopped 1", "20 idle",     "20 drain",
                           "500 loads 1", "610 loads 2",  "620 start 2", "620 restart 2",
                           "620 drain"}
            << "Playing" << 2;

        // Late answers concern the attempt that asked.
        QTest::newRow("a late refusal of a call for an earlier station changes nothing")
            << QStringList{"0 open " + a,        "0 start 1",    "0 restart 1",  "0 drain",
                           "10 open " + b,       "20 stopped 1", "20 drain",     "20 loads 2",
                           "30 refused-later 1", "30 start 2",   "30 restart 2", "30 drain"}
            << "Playing" << 2;
        // The refusal names entry 1, which the close has already given up. It must not turn
        // Stopped into an error, even though the engine has not yet reported the entry's end.
        QTest::newRow("a late refusal after a stop changes nothing")
            << QStringList{"0 open " + a,  "0 start 1", "0 restart 1",
                           "0 drain",      "10 close",  "20 refused-later 1",
                           "20 stopped 1", "20 drain",  "30 status Stopped"}
            << "Stopped" << 1;
        // Between 10 and 20 the session is connecting to the second station but has no entry for
        // it yet. The refusal of entry 1 belongs to the first station, so it must not be charged
        // to the waiting attempt.
        QTest::newRow("a late refusal while the next station waits for the engine does not fail it")
            << QStringList{"0 open " + a,        "0 start 1",
                           "0 restart 1",        "0 drain",
                           "10 open " + b,       "10 loads 1",
                           "15 refused-later 1", "15 status Connecting…",
                           "20 stopped 1",       "20 drain",
                           "20 loads 2",         "30 start 2",
                           "30 restart 2",       "30 drain"}
            << "Playing" << 2;
        // Here the refused entry is the current one. It counts as an error of the player, not as a
        // lost connection, so there is no retry although the station was playing.
        QTest::newRow("a late refusal of a call for the station playing fails it")
            << QStringList{"0 open " + a, "0 start 1", "0 restart 1", "0 drain",
                           "10 refused-later 1"}
            << "Player error" << 1;

        // A playlist read here, through the machine's sleep and wake.
        QTest::newRow("a wake while a playlist is read: the engine gets only its entries")
            << QStringList{"0 open %ASX%", "0 status Connecting…",
                           "0 wake",       "0 status Connecting…",
                           "0 loads 0",    "0 events",
                           "0 loads 1",    "0 called load " + a,
                           "20 start 1",   "20 restart 1",
                           "20 drain",     "30 never-loaded .asx"}
            << "Playing" << 1;
        // The engine holds nothing yet, so the sleep is allowed at once. The playlist may be
        // answered during the sleep, but its stream must not be loaded before the wake; and since
        // nothing has played, the status stays Connecting.
        QTest::newRow("a sleep while a playlist is read waits for the wake, never reconnecting")
            << QStringList{"0 open %ASX%",
                           "0 sleep",
                           "0 let-go-for-sleep 1",
                           "0 status Connecting…",
                           "0 events",
                           "10 loads 0",
                           "20 wake",
                           "20 events",
                           "20 loads 1",
                           "20 status Connecting…",
                           "30 start 1",
                           "30 restart 1",
                           "30 drain",
                           "40 never-loaded .asx"}
            << "Playing" << 1;
        // Unlike the row above, the playlist has already led to a stream when the sleep comes. The
        // engine holds entry 1, so the permission to sleep waits for that entry's end at 20.
        QTest::newRow(
            "a local playlist of network streams holds the sleep until the engine lets go")
            << QStringList{"0 open %DIR%/streams.m3u",
                           "0 events",
                           "0 loads 1",
                           "0 called load " + a,
                           "0 start 1",
                           "10 sleep",
                           "10 count stop 1",
                           "10 let-go-for-sleep 0",
                           "10 status Connecting…",
                           "20 stopped 1",
                           "20 idle",
                           "20 let-go-for-sleep 1",
                           "20 drain",
                           "30 wake",
                           "30 loads 2",
                           "40 start 2",
                           "40 restart 2",
                           "40 drain"}
            << "Playing" << 2;

        // A file over the network: cut short, it is a loss; at its end, it ends.
        QTest::newRow("a file over the network cut short is resumed where it was")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 loaded 1",
                           "0 facts file",
                           "0 restart 1",
                           "0 drain",
                           "100 at 42",
                           "200 ended 1",
                           "200 idle",
                           "200 drain",
                           "200 status Reconnecting…",
                           "299 loads 1",
                           "300 loads 2",
                           "300 called load " + a + " at 42",
                           "310 start 2",
                           "310 restart 2",
                           "310 drain"}
            << "Playing" << 2;
        // At 248 of 250 s the end is taken as the real one, whereas 42 in the row above is taken
        // as a cut. So the status is Stopped, nothing loads by itself up to 2000, and play loads a
        // second time.
        QTest::newRow("a file over the network that reached its end ends, and play opens it afresh")
            << QStringList{"0 open " + a,  "0 start 1",          "0 loaded 1",
                           "0 facts file", "0 restart 1",        "0 drain",
                           "100 at 248",   "200 ended 1",        "200 idle",
                           "200 drain",    "200 status Stopped", "2000 loads 1",
                           "2000 play",    "2000 loads 2",       "2000 called load " + a,
                           "2010 start 2", "2010 restart 2",     "2010 drain"}
            << "Playing" << 2;

        // The sound output. The server may be back before the output's failure is
        // heard: the session asks.
        QTest::newRow("a station waits for its sound output and plays when it is back")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 soundless 1",
                           "10 idle",
                           "10 drain",
                           "10 status No audio device",
                           "10 asked-for-sound 1",
                           "1000 loads 1",
                           "1000 sound-back",
                           "1000 loads 2",
                           "1010 start 2",
                           "1010 restart 2",
                           "1010 drain"}
            << "Playing" << 2;
        // The close ends the wait for the sound output as well, so its return at 30 must not load
        // the station again.
        QTest::newRow("a stopped station stays stopped when the sound output is back")
            << QStringList{"0 open " + a,    "0 start 1",        "0 restart 1", "0 drain",
                           "10 soundless 1", "10 drain",         "20 close",    "30 sound-back",
                           "40 loads 1",     "40 status Stopped"}
            << "Stopped" << 1;

        // The station line never names a song.
        QTest::newRow("a stream that names no station is called by its file name, not its title")
            << QStringList{"0 open " + a,       "0 start 1",       "0 restart 1",     "0 drain",
                           "0 file-name a.mp3", "10 title A song", "10 station a.mp3"}
            << "Playing" << 1;

        // Schemes are the same in any case.
        QTest::newRow("an address in upper case is played")
            << QStringList{"0 open HTTP://127.0.0.1:1/a.mp3",
                           "0 called load http://127.0.0.1:1/a.mp3", "0 start 1", "0 restart 1",
                           "0 drain"}
            << "Playing" << 1;

        // However the station's playlists nest, twenty addresses in all, each with its own time.
        QTest::newRow("a playlist inside a playlist is read in its place")
            << QStringList{"0 open %DIR%/outer.asx",
                           "0 until-status Connecting…",
                           "0 events",
                           "0 events",
                           "0 called load " + a,
                           "0 start 1",
                           "0 restart 1",
                           "0 drain",
                           "10 never-loaded .xspf"}
            << "Playing" << 1;
        // The status is awaited with the real event loop running, for up to 5 s, because local
        // playlists are answered from there; the test's clock stands at 0 meanwhile. The loop in
        // the file must end at the address limit with nothing handed to the engine.
        QTest::newRow("a playlist that names itself stops within the station's addresses")
            << QStringList{"0 open %DIR%/self.xspf",
                           "0 until-status No playable entry in the playlist", "0 loads 0"}
            << "No playable entry in the playlist" << 0;
        // The first redirection inserts exactly as many entries as are allowed, so no "keep" is
        // needed. Entry 10 then turns out to be a playlist itself and has used up one address, so
        // of its 50 entries only the limit less one are kept.
        QTest::newRow("nested playlists are tried twenty addresses deep in all")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 redirect 1 10 20",
                           "0 count keep 0",
                           "0 start 10",
                           QStringLiteral("0 redirect 10 100 50"),
                           QStringLiteral("0 called keep 100 %1").arg(MaxPlaylistEntries - 1),
                           "0 start 100",
                           "0 restart 100",
                           "0 drain"}
            << "Playing" << 1;
        // Entry 7 uses 250 of its 300 ms and fails. Entry 8 starts with a full 300 ms, so the
        // session is still connecting at 540 and gives up at 550. One limit for the whole playlist
        // would have ended it at 300.
        QTest::newRow("each address of a playlist has its own time")
            << QStringList{"0 open " + a,
                           "0 start 1",
                           "0 redirect 1 7 2",
                           "0 start 7",
                           "250 failed 7",
                           "250 log " + NotFoundLog,
                           "250 start 8",
                           "250 drain",
                           "400 status Connecting…",
                           "540 status Connecting…",
                           "550 status No audio data"}
            << "No audio data" << 1;
    }

    // Runs once for each row of the data function of the same name.
    void events_are_followed_in_any_order()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, status);
        QFETCH(int, loads);
        // A new session, engine and clock for each row, so times start from 0 and entries from 1,
        // as the scripts assume.
        Rig rig;
        // Kept outside the rig because a script may destroy the engine that holds the original
        // list.
        QStringList calls;
        for (const QString& step : script) {
            // Steps of the same time follow each other with nothing between them.
            const std::chrono::milliseconds at(step.section(QLatin1Char(' '), 0, 0).toInt());
            // Timers due up to the step's time run before the step does. That is why a row can
            // expect at 410 a load that falls due at exactly 410.
            if (at > rig.clock.now())
                rig.clock.advanceTo(at);
            perform(rig, step, calls);
            // A failed comparison inside perform returns from there only. Without this the script
            // would run on and the message would not name the step at fault.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable("at step " + step));
        }
        // The space after the word keeps the match to calls of that kind with an address. The
        // copied list is used, so the count holds for a destroyed session too.
        QCOMPARE(calls.filter(QStringLiteral("load ")).size(), loads);
        // A script that destroyed its session has been compared through the journal, and there is
        // no state left to read.
        if (!rig.session)
            return;
        QCOMPARE(rig.session->stateText(), status);
        // "Old" and "Late" are words from the titles that the scripts send for entries no longer
        // wanted. Looking for them after each script shows whether such a title slipped through.
        QVERIFY(!rig.session->nowPlaying().contains(QStringLiteral("Old")));
        QVERIFY(!rig.session->nowPlaying().contains(QStringLiteral("Late")));
        // What plays is what was opened last, unless that was a playlist;
        // a scheme is the same in any case.
        const QString lastOpened =
            script.filter(QStringLiteral(" open ")).value(0).isEmpty()
                ? QString()
                : script.filter(QStringLiteral(" open ")).last().section(' ', 2);
        // Left out are rows that do not end in Playing and those opened through a placeholder,
        // whose loaded address is an entry of the file and not the file itself. The row that opens
        // nothing yields an empty string.
        if (status == QStringLiteral("Playing") && !lastOpened.startsWith(QLatin1Char('%'))) {
            // Takes the second word only, so a call that resumes, ending in "at 42", still
            // compares as the bare address.
            const QString loaded = calls.filter(QStringLiteral("load ")).last().section(' ', 1, 1);
            QVERIFY2(loaded.compare(lastOpened, Qt::CaseInsensitive) == 0, qPrintable(loaded));
        }
    }

    // Each try fails at once: the tries come quickly while the station is fresh
    // in mind, then calmly, and go on until the user stops. On the test's clock
    // the waits are exact: doubling from the first up to the most while fresh,
    // and the most after that once the station has been away that long.
    void a_played_station_is_retried_quickly_then_calmly()
    {
        // Replaces the reopening waits by ones that give a long series in little time: 20, 40, 60,
        // 60 ms and so on, then 250 ms once 600 ms have passed.
        SessionTimings timings = ShortTimings();
        timings.reopen = {20ms, 60ms, 600ms, 250ms};
        // Longer than the whole measured stretch, so the no-audio time cannot fire between the
        // retries and be mistaken for one of them.
        timings.noAudio = 5000ms;
        Rig rig({}, timings);
        QList<qint64> loadTimes;
        rig.session->open(StationA, true);
        rig.playLast();
        QCOMPARE(rig.session->state(), PlayerState::Playing);
        // The station fails at this same moment, as the clock has not moved, so the recorded times
        // count from the loss.
        const auto start = rig.clock.now();
        qint64 failing = rig.engine->lastEntry();
        // Captures by reference, so each call fails the entry most recently stored in "failing".
        // The log line with the reason comes after the end report, and the drained signal then
        // closes the batch.
        const auto failLast = [&] {
            emit rig.engine->fileStarted(failing);
            emit rig.engine->fileEnded(EndOf(failing, EndReason::Failed, EndError::LoadingFailed));
            emit rig.engine->logMessage(QStringLiteral("ffmpeg"), RefusedLog);
            emit rig.engine->drained();
        };
        failLast();
        // Each round fires the next timer, which must produce exactly one load, and then fails
        // that load too. The last round may go past 1500 ms: here it starts at 1350 and its load
        // comes at 1600.
        while (rig.clock.now() - start < 1500ms) {
            QVERIFY(rig.clock.fireNext());
            // One timer, one new entry: a timer that loads nothing, or two loads for one timer,
            // would break the numbering.
            QCOMPARE(rig.engine->lastEntry(), failing + 1);
            loadTimes << (rig.clock.now() - start).count();
            failing = rig.engine->lastEntry();
            QCOMPARE(rig.session->state(), PlayerState::Reconnecting);
            failLast();
        }
        // Checks each wait against the time when it began. The loads should come at 20, 60, 120,
        // 180 and so on to 600, then at 850, 1100, 1350 and 1600.
        qint64 last = 0;
        for (const qint64 at : loadTimes) {
            const qint64 gap = at - last;
            last = at;
            // The difference is the moment the wait started, which decides its kind. The load at
            // 600 began to wait at 540 and still has the short 60 ms; the next starts at 600 and
            // gets 250 ms.
            if (at - gap < 600) {
                // The position in the list is the number of retries before this one: 20 shifted by
                // 0, 1 and 2 gives 20, 40 and 80, and the last is capped at 60, as are all that
                // follow.
                const qint64 doubled = std::min<qint64>(20 << (loadTimes.indexOf(at)), 60);
                QVERIFY2(gap == doubled,
                         qPrintable(QStringLiteral("%1 ms at %2").arg(gap).arg(at)));
            } else {
                QVERIFY2(gap == 250, qPrintable(QStringLiteral("%1 ms at %2").arg(gap).arg(at)));
            }
        }
        // Guards against a loop that recorded too little for the comparisons to mean anything;
        // with the waits above there are 15 loads.
        QVERIFY(loadTimes.size() > 8);
        // A retry is pending at this point, due 250 ms later. The 400 ms below go past it, and
        // afterwards no timer may be left at all, so the stop must have cancelled it.
        rig.session->stop();
        const int loads = rig.engine->callsOf("load").size();
        rig.clock.advance(400ms);
        QVERIFY(!rig.clock.fireNext());
        QCOMPARE(rig.engine->callsOf("load").size(), loads);
        QCOMPARE(rig.session->stateText(), QStringLiteral("Stopped"));
    }

    void only_the_head_of_a_long_playlist_is_tried()
    {
        // Far more entries than the limit, each with its number in the address, so the last load
        // shows how far into the list the session went.
        QStringList entries;
        for (int i = 0; i < 1000; ++i)
            entries << QStringLiteral("http://127.0.0.1:1/%1.mp3").arg(i);
        QFile asx(dir_.filePath("long.asx"));
        QVERIFY(asx.open(QIODevice::WriteOnly));
        asx.write(PlaylistText(PlaylistKind::Asx, entries));
        // Closed before the session opens it, so that the content is on disk and not in the file's
        // buffer.
        asx.close();
        Rig rig;
        rig.session->open(asx.fileName(), true);
        // Entries are numbered from 1, so 0 matches none of them. It keeps the predicate below
        // from failing the same entry twice.
        qint64 failed = 0;
        // The wait runs the event loop, which the reading of a local playlist needs, and its
        // predicate plays the engine's part: each time a new entry appears it is failed with a
        // 404, until the session itself gives up.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (rig.engine->lastEntry() != failed) {
                    failed = rig.engine->lastEntry();
                    emit rig.engine->fileStarted(failed);
                    emit rig.engine->fileEnded(
                        EndOf(failed, EndReason::Failed, EndError::LoadingFailed));
                    emit rig.engine->logMessage(QStringLiteral("ffmpeg"), NotFoundLog);
                    emit rig.engine->drained();
                }
                return rig.session->state() == PlayerState::Failed;
            },
            5000));
        QCOMPARE(rig.engine->callsOf("load").size(), MaxPlaylistEntries);
        // The index is the limit less one, counted from 0, so the entries were tried from the top
        // of the list and in its order.
        QCOMPARE(rig.engine->callsOf("load").last(), "load " + entries.at(MaxPlaylistEntries - 1));
        QCOMPARE(rig.session->stateText(), QStringLiteral("Not found (404)"));
    }

    void engine_refusals_end_in_the_failed_state_data()
    {
        // The first column is the kind of call the engine refuses, the second what the test does
        // to provoke it.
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
        // With "load" refused the opening itself fails and there is nothing to play. In the other
        // rows the opening must get as far as Playing, so that the failure can be put down to the
        // control used next.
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
        // Looked at with no engine signal or clock step in between: a refused call must fail the
        // session at once.
        QCOMPARE(rig.session->state(), PlayerState::Failed);
        QCOMPARE(rig.session->stateText(), QStringLiteral("Player error"));
        // The failed attempt is over: its timers, the longest the no-audio one,
        // say nothing more.
        const int callsAfter = rig.engine->calls.size();
        // 300 ms of noAudio and 100 more, together 400 ms. If the attempt's timers were still
        // running, they would add calls or change the status here.
        rig.clock.advance(ShortTimings().noAudio + 100ms);
        QCOMPARE(rig.engine->calls.size(), callsAfter);
        QCOMPARE(rig.session->state(), PlayerState::Failed);
        // And the player is still there for the next station, once the engine
        // has let go of the last.
        rig.engine->refused.clear();
        rig.session->open(StationB, true);
        // The clock is not moved from here on, so the second station cannot count on the release
        // wait and has to be loaded on the engine's report that entry 1 has stopped.
        emit rig.engine->fileEnded(EndOf(1, EndReason::Stopped));
        emit rig.engine->drained();
        QCOMPARE(rig.engine->callsOf("load").last(), "load " + StationB);
        rig.playLast();
        QCOMPARE(rig.session->state(), PlayerState::Playing);
    }

    // Each kind of playlist inside each other, read from this machine: the
    // engine is handed only the stream that the inner one names.
    void every_playlist_kind_nests_in_every_other_data()
    {
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        // Four kinds inside four, a kind inside itself included, make 16 rows, each named after
        // its pair.
        for (int outer = 0; outer < int(std::size(Kinds)); ++outer)
            for (int inner = 0; inner < int(std::size(Kinds)); ++inner)
                QTest::addRow("%s inside %s", Kinds[inner].second, Kinds[outer].second)
                    << outer << inner;
    }
    void every_playlist_kind_nests_in_every_other()
    {
        QFETCH(int, outer);
        QFETCH(int, inner);
        // The numbers of both kinds are part of the name, for example "nest-0-1.inner.xspf",
        // because all rows write into the same directory.
        const QString name = QStringLiteral("nest-%1-%2.").arg(outer).arg(inner);
        QFile innerList(dir_.filePath(name + "inner." + Kinds[inner].second));
        QVERIFY(innerList.open(QIODevice::WriteOnly));
        innerList.write(PlaylistText(Kinds[inner].first, {StationA}));
        innerList.close();
        QFile outerList(dir_.filePath(name + "outer." + Kinds[outer].second));
        QVERIFY(outerList.open(QIODevice::WriteOnly));
        // The only entry is the full path of the inner file, so the stream's address can be found
        // only by reading both files.
        outerList.write(PlaylistText(Kinds[outer].first, {innerList.fileName()}));
        outerList.close();
        Rig rig;
        rig.session->open(outerList.fileName(), true);
        // The files are answered from the event loop, which this comparison keeps running while it
        // retries. One load in all, and that of the stream, means neither playlist file was handed
        // to the engine.
        QTRY_COMPARE(rig.engine->callsOf("load").size(), 1);
        QCOMPARE(rig.engine->callsOf("load").first(), "load " + StationA);
        rig.playLast();
        QCOMPARE(rig.session->stateText(), QStringLiteral("Playing"));
    }

    void an_engine_that_cannot_start_leaves_playback_unavailable()
    {
        // The factory's exception must not leave the constructor: the session catches it, keeps
        // its text as the reason and stays usable as an object without an engine.
        PlayerSession session(
            []() -> std::unique_ptr<MediaEngine> { throw EngineError("no audio system here"); },
            NetworkTrust::system());
        QVERIFY(!session.available());
        QCOMPARE(session.unavailableReason(), QStringLiteral("no audio system here"));
        QCOMPARE(session.stateText(), QStringLiteral("Playback unavailable"));
        // Each of these would normally reach the engine. Without one they must do nothing, and in
        // particular must not replace the status that tells why there is no playback.
        session.open(StationA, true);
        session.togglePlayPause();
        session.setVolume(10);
        session.close();
        QCOMPARE(session.stateText(), QStringLiteral("Playback unavailable"));
    }
};

// Provides a main function with an event loop but no GUI, which is enough for the playlist
// reading. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(PlayerSessionTest)
#include "tst_player_session.moc"
