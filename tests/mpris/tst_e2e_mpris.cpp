// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/Connections.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MprisClient.h"
#include "tests/support/SecondTones.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace ambrelle::testing;

namespace {

constexpr int Tone = 440;
// An upper limit for each wait: the QTRY macros go on as soon as their condition holds, so only a
// failure takes this long.
constexpr int WaitMs = 20000;
const QString Mount = QStringLiteral("/tone.mp3");
const QString BusAddressVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Show = QStringLiteral("/show.mp3");
constexpr int ShowSeconds = 60;

// A number as gdbus prints it in a property or a signal: "int64 26000000".
qlonglong Int64In(const QString& printed, const QString& after = {})
{
    // The text in "after" is matched literally and must stand right before the number; without it
    // the first int64 counts. The bracket is optional because a property is printed as a variant
    // and a signal's argument is not: after "'mpris:length': ", both "<int64 60000000>" and "int64
    // 60000000" give 60000000. No match gives -1.
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(after) + QStringLiteral("<?int64 (-?\\d+)"))
            .match(printed);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

// The installed program on a desktop of the tests' own with a session bus: the
// desktop's media controls see what it plays and drive it, through the sound
// server, until they end it.
class ProgramMediaControlsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in this order, and they share the server and the recording. The first
    // test expects the title set in initTestCase and leaves another one behind.
    void initTestCase();
    void theDesktopFollowsAndDrivesThePlayingStation();
    void thePlayersKeysDoWhatItsControlsDo();
    void withoutASessionBusTheProgramPlays();
    void theDesktopFollowsAndMovesARecording();

private:
    QByteArray stations() const;

    // Three tests put this into the program's environment; the one without a bus leaves it out.
    QString busAddress_;
    DesktopSession session_;
    IcecastServer icecast_;
    // Made only once session_ has started, hence the pointer. Declared last, it is also destroyed
    // first, before the session it was made from.
    std::unique_ptr<MonitorRecording> recording_;
};

// If any step fails here, Qt Test runs none of the tests. The title is set before any program
// listens, so the first one to play finds it already in place.
void ProgramMediaControlsTest::initTestCase()
{
    // The session's own programs reach no bus; this one's was started for the test.
    busAddress_ = QProcessEnvironment::systemEnvironment().value(BusAddressVariable);
    QVERIFY2(!busAddress_.isEmpty(), "no session bus: run under dbus-run-session");
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    QVERIFY2(icecast_.start({{Mount, ToneCodec::Mp3, Tone, QStringLiteral("Tone in MP3"), {}, {}}},
                            &error),
             qPrintable(error));
    QVERIFY(icecast_.setTitle(Mount, QStringLiteral("First song")));
    recording_ = std::make_unique<MonitorRecording>(session_);
    QVERIFY2(recording_->start(&error), qPrintable(error));
}

QByteArray ProgramMediaControlsTest::stations() const
{
    // One station, its fields separated by '#^#' and the stream's address last. The test of the
    // recording builds its own line in the same form.
    return "Tone Station'#^#'Here'#^#'Music'#^#'RD'#^#'" + icecast_.url(Mount).toUtf8();
}

void ProgramMediaControlsTest::theDesktopFollowsAndDrivesThePlayingStation()
{
    QProcessEnvironment environment = session_.programEnvironment();
    // programEnvironment() leads to no bus, so the address has to be added for the program to be
    // seen by the client below.
    environment.insert(BusAddressVariable, busAddress_);
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgramWithStationsDrawn(program, session_, stations(), environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));

    MprisClient client;
    QTRY_VERIFY_WITH_TIMEOUT(client.players().contains(QStringLiteral("ambrelle")), WaitMs);
    PropertiesWatch watch(client);
    // The watch starts before anything plays, so that no change is missed.
    QVERIFY2(watch.start(&error), qPrintable(error));

    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone),
                              "the tone never reached the sound server", WaitMs);
    const QStringList status{QStringLiteral("status")};
    const QStringList title{QStringLiteral("metadata"), QStringLiteral("xesam:title")};
    // The status is compared at once, since the sound has already arrived; the title may follow
    // later and is waited for.
    QCOMPARE(client.ask(status), QStringLiteral("Playing"));
    QTRY_COMPARE_WITH_TIMEOUT(client.ask(title), QStringLiteral("First song"), WaitMs);
    // A station has no length and no position to go to, whatever mpv guesses of it.
    QCOMPARE(client.property(Player, QStringLiteral("CanSeek")), QStringLiteral("<false>"));
    QVERIFY2(!client.property(Player, QStringLiteral("Metadata"))
                  .contains(QStringLiteral("mpris:length")),
             qPrintable(client.property(Player, QStringLiteral("Metadata"))));

    // A new title announced by the server reaches the desktop unasked.
    watch.clear();
    QVERIFY(icecast_.setTitle(Mount, QStringLiteral("Second song")));
    // The watch was emptied just before the new title was set, so a match can only come from a
    // change sent since. Asking for the title comes afterwards, so that the question cannot be
    // what brought the news.
    QTRY_VERIFY2_WITH_TIMEOUT(
        watch.changes().join(u'\n').contains(QStringLiteral("'xesam:title': <'Second song'>")),
        qPrintable(watch.changes().join(u'\n')), WaitMs);
    QCOMPARE(client.ask(title), QStringLiteral("Second song"));

    QVERIFY(client.tell({QStringLiteral("play-pause")}));
    QTRY_VERIFY2_WITH_TIMEOUT(!recording_->holdsTone(Tone), "the tone goes on after play-pause",
                              WaitMs);
    QCOMPARE(client.ask(status), QStringLiteral("Paused"));
    // Another second is recorded before looking again, so that a short gap in the sound does not
    // pass for a pause.
    QVERIFY(recording_->recordOn(1.0));
    QVERIFY2(!recording_->holdsTone(Tone), "the paused tone came back by itself");
    QVERIFY(client.tell({QStringLiteral("play-pause")}));
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone), "the tone did not come back", WaitMs);
    QCOMPARE(client.ask(status), QStringLiteral("Playing"));

    QVERIFY(client.call(QStringLiteral("org.mpris.MediaPlayer2.Quit")));
    QVERIFY2(program.process().waitForFinished(5000), "the program is still running 5 s later");
    // The exit code means something only after a normal exit, so that is checked first.
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    // The server may notice the closed connection a little after the process has ended. The next
    // test also counts listeners and needs to start from none.
    QTRY_VERIFY2_WITH_TIMEOUT(icecast_.listeners() == 0, "the stream is still open on the server",
                              WaitMs);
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
    // Starting from zero listeners makes the count of 1 below mean this program's stream and not
    // one left from an earlier test.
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
        // The value is printed in angle brackets: "<0.51>" loses its first and last character and
        // becomes 51. Rounding is needed because a product such as 0.57 * 100 lands just below 57
        // and would be cut to 56.
        const QString said = client.property(QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                             QStringLiteral("Volume"));
        return qRound(said.mid(1, said.size() - 2).toDouble() * 100);
    };
    QCOMPARE(volume(), 50);
    // Each expected value builds on the one before, starting from 50: 51, 50, 49, then ten up to
    // 59 and ten down twice to 49 and 39. Adding or moving a step changes all that follow.
    const std::pair<const char*, int> steps[] = {{"Up", 51},        {"Down", 50},
                                                 {"Down", 49},      {"Page_Up", 59},
                                                 {"Page_Down", 49}, {"Page_Down", 39}};
    for (const auto& [key, expected] : steps) {
        QVERIFY(session_.key(window, QString::fromLatin1(key)));
        // The volume has to arrive before the next key is sent, so a failure points at the key
        // that caused it.
        QTRY_COMPARE_WITH_TIMEOUT(volume(), expected, WaitMs);
    }

    // M mutes and unmutes the sound, as the mute button does; the stream plays on.
    QVERIFY(session_.key(window, QStringLiteral("m")));
    QTRY_VERIFY2_WITH_TIMEOUT(!recording_->holdsTone(Tone), "the tone goes on after M", WaitMs);
    QVERIFY(recording_->recordOn(1.0));
    QVERIFY2(!recording_->holdsTone(Tone), "the muted tone came back by itself");
    // Silence alone would also fit a pause or a stop. The status and the open stream show that
    // only the sound is off.
    QCOMPARE(client.ask({QStringLiteral("status")}), QStringLiteral("Playing"));
    QCOMPARE(icecast_.listeners(), 1);
    QVERIFY(session_.key(window, QStringLiteral("m")));
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone), "M again brings no sound back", WaitMs);

    // S stops, as the stop button does: the stream is let go.
    QVERIFY(session_.key(window, QStringLiteral("s")));
    // Unlike M, this has to close the stream as well as end the sound, while the program itself
    // stays open.
    QTRY_COMPARE_WITH_TIMEOUT(client.ask({QStringLiteral("status")}), QStringLiteral("Stopped"),
                              WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 0, WaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!recording_->holdsTone(Tone), "the tone goes on after S", WaitMs);
    QVERIFY(program.running());
}

void ProgramMediaControlsTest::withoutASessionBusTheProgramPlays()
{
    QProcessEnvironment environment = session_.programEnvironment();
    // Removed explicitly, so the program gets no address whatever the session's environment holds.
    environment.remove(BusAddressVariable);
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgramWithStationsDrawn(program, session_, stations(), environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    QTRY_VERIFY2_WITH_TIMEOUT(recording_->holdsTone(Tone) && icecast_.listeners() == 1,
                              "the tone never reached the sound server", WaitMs);
    // A missing bus must not be reported to the user: no window of this process may carry a title
    // that fits the pattern for messages.
    QVERIFY2(session_.findWindows(program.pid(), MainWindowShot::productTitlePattern()).isEmpty(),
             "a message was shown");
    QVERIFY(program.running());
    // The client must find no player at all, not merely none called ambrelle.
    QVERIFY(MprisClient().players().isEmpty());
}

// A finite file over http, with its length and byte ranges, whose seconds are
// named by tones: what the sound server plays says where the player is.
void ProgramMediaControlsTest::theDesktopFollowsAndMovesARecording()
{
    LocalHttpServer radio;
    QVERIFY(radio.start());
    LocalHttpServer::Stream show;
    show.audio = EncodeSecondTones(ShowSeconds);
    // An empty result means the tones could not be encoded, and nothing after this would make
    // sense.
    QVERIFY(!show.audio.isEmpty());
    // Faster than it plays, as a web server sends a file.
    show.bytesPerSecond = 64000;
    radio.serveFile(Show, show);

    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(BusAddressVariable, busAddress_);
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(
        program, session_, "Recorded Show'#^#'Here'#^#'Talk'#^#'RD'#^#'" + radio.url(Show).toUtf8(),
        environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    MprisClient client;
    QTRY_VERIFY_WITH_TIMEOUT(client.players().contains(QStringLiteral("ambrelle")), WaitMs);
    PropertiesWatch watch(client);
    QVERIFY2(watch.start(&error), qPrintable(error));

    // Gives the second of the show last heard in the recording. The checks below take a negative
    // value as nothing recognised.
    const auto heard = [&] {
        return HeardSecond(recording_->file(), MonitorRecording::SampleRate, ShowSeconds);
    };
    const auto position = [&] {
        // MPRIS gives positions in microseconds; the tones count in seconds.
        return Int64In(client.property(Player, QStringLiteral("Position"))) / 1e6;
    };
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    QTRY_VERIFY2_WITH_TIMEOUT(heard() >= 2, "the recording never reached the sound server", WaitMs);
    QCOMPARE(client.property(Player, QStringLiteral("CanSeek")), QStringLiteral("<true>"));
    const QString metadata = client.property(Player, QStringLiteral("Metadata"));
    const qlonglong length = Int64In(metadata, QStringLiteral("'mpris:length': "));
    // The length may be off by up to half a second either way, so 59.6 s passes. A missing length
    // reads as -1 and fails.
    QVERIFY2(std::abs(length - ShowSeconds * 1'000'000LL) < 500'000, qPrintable(metadata));

    // The position read is the second being heard, and moves on with it.
    double before = -1;
    // Position is read between two looks at the sound, because playing goes on meanwhile. The
    // tones name whole seconds, so one second is allowed on either side: heard 3 and then 4, a
    // Position from 2 to 5 passes. The two seconds recorded at the end of each round give it time
    // to move on before the next.
    for (int read = 0; read < 2; ++read) {
        const int first = heard();
        const double now = position();
        const int last = heard();
        QVERIFY2(first >= 0 && last >= first && now >= first - 1 && now <= last + 1,
                 qPrintable(
                     QStringLiteral("heard %1 and %2, Position %3").arg(first).arg(last).arg(now)));
        QVERIFY2(now > before,
                 qPrintable(QStringLiteral("Position %1 after %2").arg(now).arg(before)));
        before = now;
        QVERIFY(recording_->recordOn(2.0));
    }

    // SetPosition for the current track: what is heard next, beyond where
    // playing on could have come by then, is 40 s in, and the desktop is told.
    const QRegularExpressionMatch track =
        QRegularExpression(QStringLiteral("'mpris:trackid': <objectpath '([^']+)'>"))
            .match(metadata);
    QVERIFY2(track.hasMatch(), qPrintable(metadata));
    const int beforeSeek = heard();
    // Staying below 20 keeps the start well away from the target, so the jump to 40 cannot be
    // confused with playing on.
    QVERIFY(beforeSeek >= 0 && beforeSeek < 20);
    // Playing from the start is no jump.
    const QString seeked = Player + QStringLiteral(".Seeked");
    // The watch has been running since before the station was started, so an empty list covers the
    // start too.
    QCOMPARE(watch.heard(seeked), QStringList());
    watch.clear();
    QVERIFY(client.call(Player + QStringLiteral(".SetPosition"),
                        {QStringLiteral("objectpath '%1'").arg(track.captured(1)),
                         QStringLiteral("int64 40000000")}));
    // Keeps the very value that ended the wait, since a later call would already hear a later
    // second. From second 8 the wait ends at 19 or more. Without a jump, playing on would get
    // there as well, and the range check on 39 to 41 then refuses it.
    int landed = -1;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     landed = heard();
                     return landed > beforeSeek + 10;
                 },
                 WaitMs),
             qPrintable(QStringLiteral("still at %1 s").arg(heard())));
    QVERIFY2(landed >= 39 && landed <= 41, qPrintable(QStringLiteral("heard at %1 s").arg(landed)));
    // The signal and the sound travel separately, so the signal may come after the jump has been
    // heard.
    QTRY_VERIFY_WITH_TIMEOUT(!watch.heard(seeked).isEmpty(), WaitMs);
    const qlonglong said = Int64In(watch.heard(seeked).constFirst());
    qInfo("SetPosition to 40 s: first heard beyond playing on %d s; Seeked said %lld us", landed,
          said);
    QVERIFY2(said >= 39'000'000 && said <= 41'000'000, qPrintable(watch.heard(seeked).join(u'\n')));
    // Position is held between two looks at the sound again, now to show that it follows the jump
    // and is not still counting from the old place.
    const int first = heard();
    const double now = position();
    QVERIFY2(now >= first - 1 && now <= heard() + 1,
             qPrintable(QStringLiteral("heard %1, Position %2").arg(first).arg(now)));
    QCOMPARE(client.ask({QStringLiteral("status")}), QStringLiteral("Playing"));
}

// The test process shows no windows of its own, so an application without a GUI is enough; the
// windows belong to the program it starts.
QTEST_GUILESS_MAIN(ProgramMediaControlsTest)
#include "tst_e2e_mpris.moc"
