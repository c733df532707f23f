// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/FloodServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MockSystemBus.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

#include <signal.h>

using namespace ambrelle::testing;

namespace {

constexpr int BeforeTone = 440;
constexpr int AfterTone = 880;
constexpr int PlayTimeoutMs = 20000;
constexpr int LiveWithinMs = 2000;
// What the monitor's tone check needs of the new sound before it can tell it.
constexpr int HearingMs = 500;
const QString Mount = QStringLiteral("/live.mp3");
constexpr double PortalSeconds = 30;
// The reopening's calmest wait while the station is fresh, and the time to hear it.
constexpr int BackAfterPortalMs = 6000;

} // namespace

// The installed program on a desktop whose system bus carries logind's and
// NetworkManager's stand-ins: after a sleep, and when the network comes back,
// what plays is live within two seconds, never the sound from before; behind
// a captive portal, the station is tried until the portal lets go.
class ProgramBackOnAirTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(session_.start(&error), qPrintable(error));
        QVERIFY2(bus_.start({QStringLiteral("logind"), QStringLiteral("networkmanager")}, &error),
                 qPrintable(error));
        before_.audio = EncodeMp3Tone(BeforeTone, 10, 128);
        after_.audio = EncodeMp3Tone(AfterTone, 10, 128);
        QVERIFY(!before_.audio.isEmpty() && !after_.audio.isEmpty());
        QVERIFY(radio_.start());
        recording_ = std::make_unique<MonitorRecording>(session_);
        QVERIFY2(recording_->start(&error), qPrintable(error));
    }

    void init()
    {
        radio_.serveStream(Mount, before_);
        QVERIFY(bus_.setNetwork(true));
        QString error;
        program_ = std::make_unique<InstalledProgram>();
        window_ = StartProgramWithStationsDrawn(
            *program_, session_,
            "Live Station'#^#'Here'#^#'Music'#^#'RD'#^#'" + radio_.url(Mount).toUtf8(),
            bus_.environment(session_.programEnvironment()), &error);
        QVERIFY2(!window_.isEmpty(), qPrintable(error));
        QVERIFY(session_.click(window_, MainWindowShot::rowPoint(1), 2));
        QVERIFY2(QTest::qWaitFor([&] { return plays(BeforeTone); }, PlayTimeoutMs),
                 "the station's tone never reached the sound server");
        QTest::qWait(1000);
        QVERIFY2(plays(BeforeTone), "the station did not go on playing");
    }

    void cleanup()
    {
        if (program_ && program_->running())
            ::kill(static_cast<pid_t>(program_->pid()), SIGCONT);
        program_.reset();
    }

    // The process is stopped as a suspended machine stops it, and its server
    // cuts the connection meanwhile and goes on with another tone.
    void after_a_sleep_the_live_sound_comes_back()
    {
        QVERIFY2(QTest::qWaitFor([&] { return bus_.sleepDelays().contains("Ambrelle"); }, 5000),
                 "the program holds no delay lock on sleep");
        QVERIFY(bus_.prepareForSleep(true));
        // logind waits for the lock; the program lets go of it once its stream is gone.
        QVERIFY2(QTest::qWaitFor([&] { return bus_.sleepDelays().isEmpty(); }, 5000),
                 "the program never let the machine sleep");
        const pid_t pid = static_cast<pid_t>(program_->pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        radio_.serveStream(Mount, after_);
        radio_.resetConnections();
        QTest::qWait(2000);

        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(bus_.prepareForSleep(false));
        const qint64 liveMs = msUntilAfterTone();
        qInfo("live sound %lld ms after the wake", liveMs);
        QVERIFY2(liveMs >= 0, "no live sound, or sound from before the sleep, after the wake");
        QVERIFY2(liveMs <= LiveWithinMs + HearingMs, qPrintable(QString::number(liveMs)));
        QVERIFY2(QTest::qWaitFor([&] { return bus_.sleepDelays().contains("Ambrelle"); }, 5000),
                 "the program took no new delay lock after the wake");
    }

    // The old connection falls silent and new ones go unanswered while there is
    // no network; once it is back, the program does not wait for its stall timer.
    void when_the_network_returns_the_live_sound_comes_back()
    {
        radio_.silenceStreams();
        radio_.hang(Mount);
        QVERIFY(bus_.setNetwork(false));
        QTest::qWait(4000);
        radio_.serveStream(Mount, after_);
        QVERIFY(bus_.setNetwork(true));
        const qint64 liveMs = msUntilAfterTone();
        qInfo("live sound %lld ms after the network's return", liveMs);
        QVERIFY2(liveMs >= 0, "no live sound, or sound from before, after the network's return");
        QVERIFY2(liveMs <= LiveWithinMs + HearingMs, qPrintable(QString::number(liveMs)));
    }

    // A hotel's portal cuts the connection and answers every request with its
    // login page for half a minute; once it lets go, the station plays again.
    void behind_a_captive_portal_the_live_sound_is_back_soon_after_it()
    {
        const int before = radio_.requests(Mount);
        radio_.serve(Mount,
                     "<!DOCTYPE html><html><head><title>Welcome</title></head>"
                     "<body><form action=\"/login\">Room number <input name=\"room\"></form>"
                     "</body></html>",
                     "text/html");
        radio_.resetConnections();
        QVERIFY(recording_->recordOn(PortalSeconds));
        const int portalAnswers = radio_.requests(Mount) - before;
        radio_.serveStream(Mount, after_);
        const qint64 liveMs = msUntilAfterTone();
        qInfo("live sound %lld ms after the portal let go; %d login pages before", liveMs,
              portalAnswers);
        QVERIFY2(portalAnswers >= 3, "the station was not tried again behind the portal");
        QVERIFY2(liveMs >= 0, "no live sound after the portal");
        QVERIFY2(liveMs <= BackAfterPortalMs, qPrintable(QString::number(liveMs)));
    }

private:
    bool plays(int tone) const
    {
        const int other = tone == BeforeTone ? AfterTone : BeforeTone;
        return recording_->holdsTone(tone) && !recording_->holdsTone(other);
    }

    // From now until the new tone plays, in ms; -1 if the old one is heard
    // first or for a second after, or nothing comes. (A window across the new
    // tone's onset can ring at the old one's frequency too: the old one counts
    // when it is heard alone.)
    qint64 msUntilAfterTone() const
    {
        QElapsedTimer clock;
        clock.start();
        bool oldHeard = false;
        const bool live = QTest::qWaitFor(
            [&] {
                oldHeard |= plays(BeforeTone);
                return oldHeard || plays(AfterTone);
            },
            PlayTimeoutMs);
        const qint64 liveMs = clock.elapsed();
        QElapsedTimer after;
        after.start();
        while (live && !oldHeard && after.elapsed() < 1000) {
            QTest::qWait(20);
            oldHeard |= plays(BeforeTone);
        }
        return live && !oldHeard ? liveMs : -1;
    }

    DesktopSession session_;
    MockSystemBus bus_;
    LocalHttpServer radio_;
    LocalHttpServer::Stream before_;
    LocalHttpServer::Stream after_;
    std::unique_ptr<MonitorRecording> recording_;
    std::unique_ptr<InstalledProgram> program_;
    QString window_;
};

QTEST_GUILESS_MAIN(ProgramBackOnAirTest)
#include "tst_e2e_back_on_air.moc"
