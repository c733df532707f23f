// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/FloodServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MprisClient.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace ambrelle::testing;

namespace {

constexpr int Tone = 440;
constexpr int PlayTimeoutMs = 20000;
constexpr int BackWithinMs = 2000;
const QString Mount = QStringLiteral("/live.mp3");

} // namespace

// The installed program plays a station through the session's PulseAudio; the
// server is killed and started again: the station the listener asked for
// plays again within two seconds of the server's return, with no press of Play.
class ProgramSoundReturnTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(session_.start(&error), qPrintable(error));
        LocalHttpServer::Stream live;
        live.audio = EncodeMp3Tone(Tone, 10, 128);
        QVERIFY(!live.audio.isEmpty());
        QVERIFY(radio_.start());
        radio_.serveStream(Mount, live);
    }

    void a_station_plays_again_when_its_sound_server_is_back()
    {
        auto recording = std::make_unique<MonitorRecording>(session_);
        QString error;
        QVERIFY2(recording->start(&error), qPrintable(error));
        QProcessEnvironment environment = session_.programEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        const MprisClient mpris(QStringLiteral("ambrelle"), environment);
        InstalledProgram program;
        const QString window = StartProgramWithStationsDrawn(
            program, session_,
            "Live Station'#^#'Here'#^#'Music'#^#'RD'#^#'" + radio_.url(Mount).toUtf8(), environment,
            &error);
        QVERIFY2(!window.isEmpty(), qPrintable(error));
        QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
        QVERIFY2(QTest::qWaitFor([&] { return recording->holdsTone(Tone); }, PlayTimeoutMs),
                 "the station's tone never reached the sound server");

        recording.reset();
        session_.killSoundServer();
        // The server comes back once the program has found its output gone and
        // given up on it, which the media controls tell as the end of playing.
        QVERIFY2(QTest::qWaitFor([&] { return mpris.ask({QStringLiteral("status")}) == "Stopped"; },
                                 PlayTimeoutMs),
                 "the program never found its sound output gone");
        QVERIFY(program.running());
        QVERIFY2(session_.restartSoundServer(&error), qPrintable(error));
        QElapsedTimer sinceReturn;
        sinceReturn.start();
        // The program's stream on the server is the first sign of it playing:
        // the monitor's recorder takes longer to start than that.
        const bool back = QTest::qWaitFor([&] { return playsOnTheServer(); }, PlayTimeoutMs);
        const qint64 backMs = sinceReturn.elapsed();
        qInfo("the station played again %lld ms after the sound server's return", backMs);
        QVERIFY2(back, "the station did not play again after the sound server's return");
        QVERIFY2(backMs <= BackWithinMs, qPrintable(QString::number(backMs)));
        recording = std::make_unique<MonitorRecording>(session_);
        QVERIFY2(recording->start(&error), qPrintable(error));
        QVERIFY2(QTest::qWaitFor([&] { return recording->holdsTone(Tone); }, PlayTimeoutMs),
                 "what came back is not the station's tone");
    }

private:
    // A client plays into the server's sink.
    bool playsOnTheServer() const
    {
        QProcess pactl;
        pactl.setProcessEnvironment(session_.programEnvironment());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                              QStringLiteral("sink-inputs")});
        return pactl.waitForFinished(5000) && pactl.exitCode() == 0 &&
               !pactl.readAllStandardOutput().trimmed().isEmpty();
    }

    DesktopSession session_;
    LocalHttpServer radio_;
};

QTEST_GUILESS_MAIN(ProgramSoundReturnTest)
#include "tst_e2e_sound_return.moc"
