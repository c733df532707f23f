// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/MprisClient.h"

#include <QTest>

#include <cmath>
#include <memory>

using namespace ambrelle::testing;

namespace {

constexpr int Tone = 440;
constexpr int WaitMs = 20000;
const QString Mount = QStringLiteral("/tone.mp3");

} // namespace

// The keyboard's media keys on the installed program, as the X server sends
// them (xdotool types each keysym as a keyboard has it, XF86AudioPause on a
// shifted level), with the focus on the player: each does what its call on the
// desktop's media controls does, read back over MPRIS and from the sound.
class ProgramMediaKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(session_.start(&error), qPrintable(error));
        QVERIFY2(icecast_.start({{Mount, ToneCodec::Mp3, Tone, "Tone in MP3", {}, {}}}, &error),
                 qPrintable(error));
        recording_ = std::make_unique<MonitorRecording>(session_);
        QVERIFY2(recording_->start(&error), qPrintable(error));
    }

    void each_media_key_does_what_its_media_control_call_does()
    {
        QProcessEnvironment environment = session_.programEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        const MprisClient mpris(QStringLiteral("ambrelle"), environment);
        InstalledProgram program;
        QString error;
        const QString window = StartProgramWithStationsDrawn(
            program, session_,
            "Key Station'#^#'Here'#^#'Music'#^#'RD'#^#'" + icecast_.url(Mount).toUtf8(),
            environment, &error);
        QVERIFY2(!window.isEmpty(), qPrintable(error));
        QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
        QVERIFY2(QTest::qWaitFor([&] { return recording_->holdsTone(Tone); }, WaitMs),
                 "the station never played");
        // Back from the table to the player.
        QVERIFY(session_.key(window, QStringLiteral("shift+Tab")));

        // PlayPause, Pause, Stop and Play as the media controls have them.
        struct Step {
            const char* key;
            const char* status;
        };
        for (const Step& step : {Step{"XF86AudioPlay", "Paused"}, Step{"XF86AudioPlay", "Playing"},
                                 Step{"XF86AudioPause", "Paused"}, Step{"XF86AudioPause", "Paused"},
                                 Step{"XF86AudioPlay", "Playing"}, Step{"XF86AudioStop", "Stopped"},
                                 Step{"XF86AudioPlay", "Playing"}}) {
            QVERIFY(session_.key(window, QString::fromLatin1(step.key)));
            QVERIFY2(waitForStatus(mpris, QString::fromLatin1(step.status)),
                     qPrintable(QStringLiteral("after %1: %2, not %3")
                                    .arg(step.key, status(mpris), step.status)));
        }
        QVERIFY2(QTest::qWaitFor([&] { return recording_->holdsTone(Tone); }, WaitMs),
                 "Play did not bring the sound back");

        // The volume by the slider's step, as the Volume property shows it.
        const double before = volume(mpris);
        QVERIFY(session_.key(window, QStringLiteral("XF86AudioRaiseVolume")));
        QVERIFY2(waitForVolume(mpris, before + 0.01), qPrintable(QString::number(volume(mpris))));
        QVERIFY(session_.key(window, QStringLiteral("XF86AudioLowerVolume")));
        QVERIFY2(waitForVolume(mpris, before), qPrintable(QString::number(volume(mpris))));

        // Mute has no call of its own there: it is heard.
        QVERIFY(session_.key(window, QStringLiteral("XF86AudioMute")));
        QVERIFY2(QTest::qWaitFor([&] { return !recording_->holdsTone(Tone); }, WaitMs),
                 "the mute key left the sound on");
        QVERIFY(session_.key(window, QStringLiteral("XF86AudioMute")));
        QVERIFY2(QTest::qWaitFor([&] { return recording_->holdsTone(Tone); }, WaitMs),
                 "the mute key did not bring the sound back");
        QCOMPARE(status(mpris), QStringLiteral("Playing"));
    }

private:
    static QString status(const MprisClient& mpris)
    {
        return mpris.ask({QStringLiteral("status")});
    }
    static bool waitForStatus(const MprisClient& mpris, const QString& wanted)
    {
        return QTest::qWaitFor([&] { return status(mpris) == wanted; }, WaitMs);
    }
    static double volume(const MprisClient& mpris)
    {
        bool read = false;
        const double value = mpris.ask({QStringLiteral("volume")}).toDouble(&read);
        return read ? value : -1;
    }
    static bool waitForVolume(const MprisClient& mpris, double wanted)
    {
        return QTest::qWaitFor([&] { return std::abs(volume(mpris) - wanted) < 0.001; }, WaitMs);
    }

    DesktopSession session_;
    IcecastServer icecast_;
    std::unique_ptr<MonitorRecording> recording_;
};

QTEST_MAIN(ProgramMediaKeysTest)
#include "tst_e2e_media_keys.moc"
