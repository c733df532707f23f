// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/Connections.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/MprisClient.h"

#include <QTest>

#include <memory>

using namespace ambrelle::testing;

namespace {

// Starts the installed program on a test desktop, lets it play a tone from a local Icecast server,
// and compares three outside views of it: its media controls on D-Bus, the sound recorded from the
// sound server and the server's listener count. The desktop, server and recording are set up once
// in initTestCase and shared by the tests, while each test starts a program of its own with the
// same one-station list. Two tests hand the program the test's session bus; the last takes the bus
// away. Because state outlives a test on the server and in the recording, the waits poll until the
// expected state is reached.
constexpr int Tone = 440;
constexpr int WaitMs = 20000;
const QString Mount = QStringLiteral("/tone.mp3");
const QString BusAddressVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");

} // namespace

// The installed program on a desktop of the tests' own with a session bus: the
// desktop's media controls see what it plays and drive it, through the sound
// server, until they end it.
class ProgramMediaControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theDesktopFollowsAndDrivesThePlayingStation();
    void thePlayersKeysDoWhatItsControlsDo();
    void withoutASessionBusTheProgramPlays();

private:
    QByteArray stations() const;

    // Kept apart from the session's environment, so that a test decides for itself whether its
    // program gets a bus.
    QString busAddress_;
    DesktopSession session_;
    IcecastServer icecast_;
    // Made in initTestCase after the session has started; declared after session_, so it is
    // destroyed before the session it was given.
    std::unique_ptr<MonitorRecording> recording_;
};

void ProgramMediaControlsTest::initTestCase()
{
    // The session's own programs reach no bus; this one's was started for the test.
    busAddress_ = QProcessEnvironment::systemEnvironment().value(BusAddressVariable);
    // A failed check in initTestCase makes Qt Test skip the test functions, so none of them runs
    // without a bus.
    QVERIFY2(!busAddress_.isEmpty(), "no session bus: run under dbus-run-session");
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    QVERIFY2(icecast_.start({{Mount, ToneCodec::Mp3, Tone, QStringLiteral("Tone in MP3"), {}, {}}},
                            &error),
             qPrintable(error));
    // Set before a program listens, so that the first title to reach the desktop is a known one.
    QVERIFY(icecast_.setTitle(Mount, QStringLiteral("First song")));
    recording_ = std::make_unique<MonitorRecording>(session_);
    QVERIFY2(recording_->start(&error), qPrintable(error));
}

QByteArray ProgramMediaControlsTest::stations() const
{
    // One station of five fields parted by '#^#', with the stream's address last; the tests reach
    // it as row 1 of the table.
    return "Tone Station'#^#'Here'#^#'Music'#^#'RD'#^#'" + icecast_.url(Mount).toUtf8();
}

void ProgramMediaControlsTest::theDesktopFollowsAndDrivesThePlayingStation()
{
    QProcessEnvironment environment = session_.programEnvironment();
    // The same address the test itself was started with, so that the program appears on that bus.
    environment.insert(BusAddressVariable, busAddress_);
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgramWithStationsDrawn(program, session_, stations(), environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));

    MprisClient client;
    // The drawn window does not prove that the name is on the bus yet, so the name is awaited
    // separately.
    QTRY_VERIFY_WITH_TIMEOUT(client.players().contains(QStringLiteral("ambrelle")), WaitMs);
    PropertiesWatch watch(client);
    // Started before the station is played, so that the watch is already listening when the first
    // changes come.
    QVERIFY2(watch.start(&error), qPrintable(error));

    // The last argument makes this a double click, which plays the station.
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    // Sound at the sound server proves that playing has begun; the status can then be compared
    // once, without polling.
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone),
                              "the tone never reached the sound server", WaitMs);
    const QStringList status{QStringLiteral("status")};
    const QStringList title{QStringLiteral("metadata"), QStringLiteral("xesam:title")};
    QCOMPARE(client.ask(status), QStringLiteral("Playing"));
    // The title travels in the stream apart from the sound and may come later than the tone, hence
    // the polling.
    QTRY_COMPARE_WITH_TIMEOUT(client.ask(title), QStringLiteral("First song"), WaitMs);

    // A new title announced by the server reaches the desktop unasked.
    watch.clear();
    // The watch was emptied just before, so that the announcement awaited below is one made after
    // this change of title.
    QVERIFY(icecast_.setTitle(Mount, QStringLiteral("Second song")));
    QTRY_VERIFY2_WITH_TIMEOUT(
        watch.changes().join(u'\n').contains(QStringLiteral("'xesam:title': <'Second song'>")),
        qPrintable(watch.changes().join(u'\n')), WaitMs);
    QCOMPARE(client.ask(title), QStringLiteral("Second song"));

    QVERIFY(client.tell({QStringLiteral("play-pause")}));
    // Polled, as sound already on its way may still be heard shortly after the command.
    QTRY_VERIFY2_WITH_TIMEOUT(!recording_->holdsTone(Tone), "the tone goes on after play-pause",
                              WaitMs);
    QCOMPARE(client.ask(status), QStringLiteral("Paused"));
    // One moment without the tone could be a mere gap; a further second of recording shows that
    // the pause holds.
    QVERIFY(recording_->recordOn(1.0));
    QVERIFY2(!recording_->holdsTone(Tone), "the paused tone came back by itself");
    QVERIFY(client.tell({QStringLiteral("play-pause")}));
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone), "the tone did not come back", WaitMs);
    QCOMPARE(client.ask(status), QStringLiteral("Playing"));

    // Quit belongs to the root interface, not to the Player interface that has the playback
    // commands.
    QVERIFY(client.call(QStringLiteral("org.mpris.MediaPlayer2.Quit")));
    QVERIFY2(program.process().waitForFinished(5000), "the program is still running 5 s later");
    // A crash would also end the process, so the kind of exit and the exit code are both checked.
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(icecast_.listeners() == 0, "the stream is still open on the server",
                              WaitMs);
    // The name has to leave the bus too, or the desktop would go on offering a player that is
    // gone.
    QTRY_VERIFY_WITH_TIMEOUT(!client.players().contains(QStringLiteral("ambrelle")), WaitMs);
}

void ProgramMediaControlsTest::thePlayersKeysDoWhatItsControlsDo()
{
    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(BusAddressVariable, busAddress_);
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgramWithStationsDrawn(program, session_, stations(), environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    MprisClient client;
    QTRY_VERIFY_WITH_TIMEOUT(client.players().contains(QStringLiteral("ambrelle")), WaitMs);
    // A listener left from the test before would spoil the count of exactly one below, so the
    // count must first fall to zero.
    QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 0, WaitMs);

    // Tab takes the focus from the player to the table, Return plays the one
    // station, and Tab brings the focus back to the player.
    for (const char* key : {"Tab", "Return"})
        QVERIFY(session_.key(window, QString::fromLatin1(key)));
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone) && icecast_.listeners() == 1,
                              "Return on the station plays nothing", WaitMs);
    QVERIFY(session_.key(window, QStringLiteral("Tab")));

    // The slider's steps: one for the arrows, ten for the page keys.
    const auto volume = [&] {
        // The value comes as gdbus prints it, in angle brackets: "<0.51>" has six characters, the
        // four from index 1 are "0.51", and that gives 51. Rounding is needed because a decimal
        // fraction times 100 can fall just short of the whole number.
        const QString said = client.property(QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                             QStringLiteral("Volume"));
        return qRound(said.mid(1, said.size() - 2).toDouble() * 100);
    };
    // The steps below are absolute values counted from this start.
    QCOMPARE(volume(), 50);
    // The values build on one another, so the order matters: 50 goes to 51, 50 and 49, then by
    // tens to 59, 49 and 39.
    const std::pair<const char*, int> steps[] = {{"Up", 51},        {"Down", 50},
                                                 {"Down", 49},      {"Page_Up", 59},
                                                 {"Page_Down", 49}, {"Page_Down", 39}};
    for (const auto& [key, expected] : steps) {
        QVERIFY(session_.key(window, QString::fromLatin1(key)));
        // The key reaches the program through its window and the volume comes back over the bus,
        // so the new value takes a moment.
        QTRY_COMPARE_WITH_TIMEOUT(volume(), expected, WaitMs);
    }

    // M mutes and unmutes the sound, as the mute button does; the stream plays on.
    QVERIFY(session_.key(window, QStringLiteral("m")));
    QTRY_VERIFY2_WITH_TIMEOUT(!recording_->holdsTone(Tone), "the tone goes on after M", WaitMs);
    QVERIFY(recording_->recordOn(1.0));
    QVERIFY2(!recording_->holdsTone(Tone), "the muted tone came back by itself");
    // This tells muting from pausing and stopping: the status stays Playing and the server keeps
    // its listener.
    QCOMPARE(client.ask({QStringLiteral("status")}), QStringLiteral("Playing"));
    QCOMPARE(icecast_.listeners(), 1);
    QVERIFY(session_.key(window, QStringLiteral("m")));
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone), "M again brings no sound back", WaitMs);

    // S stops, as the stop button does: the stream is let go.
    QVERIFY(session_.key(window, QStringLiteral("s")));
    QTRY_COMPARE_WITH_TIMEOUT(client.ask({QStringLiteral("status")}), QStringLiteral("Stopped"),
                              WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 0, WaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!recording_->holdsTone(Tone), "the tone goes on after S", WaitMs);
    // Stopping must not end the program, unlike Quit in the first test.
    QVERIFY(program.running());
}

void ProgramMediaControlsTest::withoutASessionBusTheProgramPlays()
{
    QProcessEnvironment environment = session_.programEnvironment();
    // Taken out explicitly, so that the program is given no bus address even if the environment
    // were to hold one.
    environment.remove(BusAddressVariable);
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgramWithStationsDrawn(program, session_, stations(), environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    // Without media controls to ask, the tone and the listener count are the evidence that the
    // station plays.
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone) && icecast_.listeners() == 1,
                              "the tone never reached the sound server", WaitMs);
    // The missing bus must not be reported to the user in a message window.
    QVERIFY2(session_.findWindows(program.pid(), MainWindowShot::productTitlePattern()).isEmpty(),
             "a message was shown");
    QVERIFY(program.running());
    // The client runs in the test's own environment, which still has the bus; an empty list
    // therefore shows that no player registered there.
    QVERIFY(MprisClient().players().isEmpty());
}

// The test shows no widgets itself, as the program runs in a process of its own, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(ProgramMediaControlsTest)
#include "tst_e2e_mpris.moc"
