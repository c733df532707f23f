// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/IcecastServer.h"

#include <QDir>
#include <QTest>

#include <memory>

using namespace ambrelle::testing;

namespace {

// The tone stands for the station: the first mount sends 440 Hz and the second 880 Hz, so what the
// recording holds tells which one is heard. The two values must differ, or plays() would demand
// and refuse the same tone at once.
constexpr int FirstTone = 440;
constexpr int SecondTone = 880;
constexpr int WindowTimeoutMs = 15000;
// Ceilings, not delays: QTest::qWaitFor returns as soon as its condition holds, so a long limit
// costs time only in a run that fails.
constexpr int PlayTimeoutMs = 20000;

} // namespace

// The installed program on a real desktop: its window, a double-click that plays
// through the sound server, and the end of the program while it plays.
class ProgramPlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, then the cases in the order they are declared. They share the
    // desktop, the stream server and the recording, while each case starts a program of its own; a
    // stream left by one case can still be counted when the next begins.
    void initTestCase();
    void showsTheStationsCentredAndPlaysTheDoubleClickedOne();
    void doubleClickOnTheHeaderStopsPlayback();
    void theKeyboardAlonePlaysAndSwitchesStations();
    void endOnALongListLeavesTheViewWhereItIs();
    void closingWhilePlayingEndsTheProgram_data();
    void closingWhilePlayingEndsTheProgram();

private:
    // The two-station example of the file format, with the two mounts' addresses.
    QByteArray stations() const;
    bool plays(int tone) const;

    DesktopSession session_;
    IcecastServer icecast_;
    // Built only once the session has started, hence the pointer. Declared last, it is destroyed
    // first, before the session it was made from.
    std::unique_ptr<MonitorRecording> recording_;
};

void ProgramPlaybackTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    ToneStream first;
    first.mount = QStringLiteral("/first.mp3");
    first.codec = ToneCodec::Mp3;
    first.frequency = FirstTone;
    ToneStream second;
    second.mount = QStringLiteral("/second.ogg");
    // The second mount uses another codec than the first, so a case that switches stations also
    // switches from MP3 to Opus within one running program.
    second.codec = ToneCodec::Opus;
    second.frequency = SecondTone;
    QVERIFY2(icecast_.start({first, second}, &error), qPrintable(error));
    // The recording is started against the session's sound server, so the session has to be up
    // before this point. It then serves all the cases.
    recording_ = std::make_unique<MonitorRecording>(session_);
    QVERIFY2(recording_->start(&error), qPrintable(error));
}

QByteArray ProgramPlaybackTest::stations() const
{
    // Five fields to a station, the address last, with '#^#' between fields and $*^*$ between
    // stations but not after the last one. The addresses are asked of the server, so this is
    // called after initTestCase() has started it. In the table these stations are rows 1 and 2,
    // since row 0 is the header.
    return "First Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'" +
           icecast_.url(QStringLiteral("/first.mp3")).toUtf8() +
           "$*^*$Second Station'#^#'Valley City'#^#'News'#^#'XY'#^#'" +
           icecast_.url(QStringLiteral("/second.ogg")).toUtf8();
}

// Holds only when the wanted tone is heard and the other is not, so two streams playing over each
// other fail. For plays(880), other is 440: the recording must have 880 and lack 440.
bool ProgramPlaybackTest::plays(int tone) const
{
    const int other = tone == FirstTone ? SecondTone : FirstTone;
    return recording_->holdsTone(tone) && !recording_->holdsTone(other);
}

void ProgramPlaybackTest::showsTheStationsCentredAndPlaysTheDoubleClickedOne()
{
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations(),
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));

    const QRect client = session_.clientGeometry(window);
    QCOMPARE(client.size(), QSize(MainWindowShot::ClientWidth, MainWindowShot::ClientHeight));
    // The frame comes from the window manager, so it may follow the window itself; a top margin of
    // zero means there is no title bar yet.
    const QMargins frame = session_.waitForFrame(window, WindowTimeoutMs);
    QVERIFY2(frame.top() > 0, "the window manager put no frame round the window");
    // Centred either by its client area or by its whole frame; a window placed by
    // the window manager alone would sit at the top left.
    const QPoint screenCentre(DesktopSession::ScreenWidth / 2, DesktopSession::ScreenHeight / 2);
    const QRect framed = client.marginsAdded(frame);
    // One pixel of slack absorbs integer rounding. A client 400 wide centred on a screen 1024 wide
    // starts at 312 and ends at 711; QRect puts its centre at 511, while half the screen is 512.
    const auto near = [&](const QRect& r) {
        return qAbs(r.center().x() - screenCentre.x()) <= 1 &&
               qAbs(r.center().y() - screenCentre.y()) <= 1;
    };
    QVERIFY2(near(client) || near(framed),
             qPrintable(QStringLiteral("client %1,%2 %3x%4, frame %5 %6 %7 %8")
                            .arg(client.x())
                            .arg(client.y())
                            .arg(client.width())
                            .arg(client.height())
                            .arg(frame.left())
                            .arg(frame.top())
                            .arg(frame.right())
                            .arg(frame.bottom())));

    QImage shot;
    // The window can exist before its table is painted, so new shots are taken until the header
    // and both stations show. The last shot stays in the variable for the check on row 3.
    QVERIFY(QTest::qWaitFor(
        [&] {
            shot = session_.screenshot(window);
            return MainWindowShot::rowShown(shot, 0) && MainWindowShot::rowShown(shot, 1) &&
                   MainWindowShot::rowShown(shot, 2);
        },
        WindowTimeoutMs));
    QVERIFY2(MainWindowShot::rowEmpty(shot, 3), "a third station row is drawn");
    // Nothing may connect before the user picks a station.
    QCOMPARE(icecast_.listeners(), 0);

    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    // Tone and listener count are checked together: a connection alone does not prove sound, and
    // the sound alone does not prove a single connection.
    QVERIFY2(QTest::qWaitFor([&] { return plays(FirstTone) && icecast_.listeners() == 1; },
                             PlayTimeoutMs),
             "the first station's tone never reached the sound server");

    QVERIFY(session_.click(window, MainWindowShot::rowPoint(2), 2));
    // One listener here means that the first connection has ended, not merely that the second has
    // been added.
    QVERIFY2(QTest::qWaitFor([&] { return plays(SecondTone) && icecast_.listeners() == 1; },
                             PlayTimeoutMs),
             "the second station did not take the first one's place");
}

void ProgramPlaybackTest::theKeyboardAlonePlaysAndSwitchesStations()
{
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations(),
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    // The program of the case before is gone; so is its stream.
    QVERIFY(QTest::qWaitFor([&] { return icecast_.listeners() == 0; }, PlayTimeoutMs));

    // The focus starts on the player; Tab takes it to the table, whose current
    // row is the last one loaded.
    for (const char* key : {"Tab", "Down", "Return"})
        QVERIFY(session_.key(window, QString::fromLatin1(key)));
    // Tab lands on the second station, the last row, so Down has nowhere further to go and Return
    // plays that same row.
    QVERIFY2(QTest::qWaitFor([&] { return plays(SecondTone) && icecast_.listeners() == 1; },
                             PlayTimeoutMs),
             "Return on the selected station plays nothing");

    for (const char* key : {"Up", "KP_Enter"})
        QVERIFY(session_.key(window, QString::fromLatin1(key)));
    QVERIFY2(QTest::qWaitFor([&] { return plays(FirstTone) && icecast_.listeners() == 1; },
                             PlayTimeoutMs),
             "the keypad's Enter did not switch to the other station");
    // One stream at a time: the first tone alone, for a whole second more.
    QVERIFY(recording_->recordOn(1.0));
    // Asked again after the extra second, so a first stream that breaks off, or a second one that
    // returns late, is caught.
    QVERIFY(plays(FirstTone));
    QCOMPARE(icecast_.listeners(), 1);
}

// Compares the table's pixels before and after the keys, leaving out the two rows whose highlight
// is meant to change.
void ProgramPlaybackTest::endOnALongListLeavesTheViewWhereItIs()
{
    // More stations than the table shows: its vertical scroll bar narrows it,
    // and its columns no longer fit across.
    QByteArray stations;
    for (int i = 1; i <= 40; ++i) {
        // The separator goes before each station except the first. One arg() call fills every %1,
        // so i = 2 gives "Station 2", "Town 2" and "/2.mp3". The case only selects rows, and never
        // plays these addresses.
        stations +=
            (i > 1 ? "$*^*$" : "") + QStringLiteral("Station %1'#^#'Town %1'#^#'Music'#^#'RD'#^#'"
                                                    "http://127.0.0.1:9/%1.mp3")
                                         .arg(i)
                                         .toUtf8();
    }
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations,
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));

    // A click chooses the first station, the view still at its top and left.
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1)));
    QImage before;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     before = session_.screenshot(window);
                     const int top = MainWindowShot::selectedRowTop(before);
                     // The first station belongs one row height below the table's top. Accepting
                     // less than a row either side rules out both the header and the second
                     // station.
                     return top > MainWindowShot::TableTop &&
                            top < MainWindowShot::TableTop + 2 * MainWindowShot::RowHeight;
                 },
                 WindowTimeoutMs),
             qPrintable(QStringLiteral("the selected row's top is at %1")
                            .arg(MainWindowShot::selectedRowTop(before))));
    const int selectedTop = MainWindowShot::selectedRowTop(before);

    // End, then Down: once the selection has moved down a row, End has been
    // handled; the header and the rows below are drawn where they were, none
    // shifted to either side.
    for (const char* key : {"End", "Down"})
        QVERIFY(session_.key(window, QString::fromLatin1(key)));
    QImage after;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     // With a selected top of 100 and rows 16 high, this waits for 116. The
                     // accepted shot is the one compared below.
                     after = session_.screenshot(window);
                     return MainWindowShot::selectedRowTop(after) ==
                            selectedTop + MainWindowShot::RowHeight;
                 },
                 WindowTimeoutMs),
             qPrintable(QStringLiteral("the selected row's top is at %1, was at %2")
                            .arg(MainWindowShot::selectedRowTop(after))
                            .arg(selectedTop)));
    // The first line under both rows that the highlight touched: with the numbers 100 and 16, it
    // is 132.
    const int belowBoth = selectedTop + 2 * MainWindowShot::RowHeight;
    const QRect header(0, MainWindowShot::TableTop, MainWindowShot::ClientWidth,
                       MainWindowShot::RowHeight);
    // The height takes off belowBoth because the rectangle starts there; otherwise it would run
    // past the bottom of the shot.
    const QRect rowsBelow(0, belowBoth, MainWindowShot::ClientWidth,
                          MainWindowShot::ClientHeight - 4 - belowBoth);
    if (before.copy(header) != after.copy(header) ||
        before.copy(rowsBelow) != after.copy(rowsBelow)) {
        // Written only when the pixels differ, before QFAIL leaves the function.
        before.save(QDir::temp().filePath(QStringLiteral("ambrelle-end-before.png")));
        after.save(QDir::temp().filePath(QStringLiteral("ambrelle-end-after.png")));
        QFAIL("End moved the table: see ambrelle-end-before.png and -after.png in the "
              "temporary folder");
    }
}

void ProgramPlaybackTest::doubleClickOnTheHeaderStopsPlayback()
{
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations(),
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    // A station has to be playing first, or the silence checked below would prove nothing.
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    QVERIFY2(QTest::qWaitFor([&] { return plays(FirstTone) && icecast_.listeners() == 1; },
                             PlayTimeoutMs),
             "the station does not play");

    // The header row holds no address: the player is closed and handed an empty one.
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(0), 2));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return icecast_.listeners() == 0 && !recording_->holdsTone(FirstTone) &&
                            !recording_->holdsTone(SecondTone);
                 },
                 PlayTimeoutMs),
             "the station goes on playing");
    // Silence could be a gap before a reconnection, so another second is recorded and checked.
    QVERIFY(recording_->recordOn(1.0));
    QVERIFY2(!recording_->holdsTone(FirstTone), "the station came back");
    // The main window is open at this moment, so this pattern must match message boxes without
    // matching the main window's caption.
    QVERIFY2(session_.findWindows(program.pid(), MainWindowShot::productTitlePattern()).isEmpty(),
             "an error was reported for the empty address");
    QVERIFY(program.running());

    QVERIFY(session_.click(window, MainWindowShot::rowPoint(2), 2));
    QVERIFY2(QTest::qWaitFor([&] { return plays(SecondTone) && icecast_.listeners() == 1; },
                             PlayTimeoutMs),
             "the table plays no more after the header was double-clicked");
}

void ProgramPlaybackTest::closingWhilePlayingEndsTheProgram_data()
{
    // Each row runs the case below once, with a fresh program. The text is compared there:
    // "Alt+F4" sends the keys, and any other value clicks the close box.
    QTest::addColumn<QString>("how");
    QTest::newRow("Alt+F4") << QStringLiteral("Alt+F4");
    QTest::newRow("close box") << QStringLiteral("close box");
}

void ProgramPlaybackTest::closingWhilePlayingEndsTheProgram()
{
    QFETCH(QString, how);
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations(),
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    const QMargins frame = session_.waitForFrame(window, WindowTimeoutMs);
    QVERIFY2(frame.top() > 0, "the window manager put no frame round the window");
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    // Closing must meet an open stream and running sound, so the case waits for both before it
    // ends the program.
    QVERIFY2(QTest::qWaitFor([&] { return plays(FirstTone) && icecast_.listeners() == 1; },
                             PlayTimeoutMs),
             "the station does not play");

    if (how == QLatin1String("Alt+F4")) {
        QVERIFY(session_.key(window, QStringLiteral("alt+F4")));
    } else {
        // The close box is the last button at the right end of the title bar.
        QVERIFY(session_.click(window, QPoint(MainWindowShot::ClientWidth - 8, -frame.top() / 2)));
    }
    QVERIFY2(program.process().waitForFinished(2000), "the program is still running 2 s later");
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    // The server may notice the closed connection a little after the process has gone, so the
    // count is waited for.
    QVERIFY2(QTest::qWaitFor([&] { return icecast_.listeners() == 0; }, 10000),
             "the stream is still open on the server");
}

// The test opens no window of its own, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(ProgramPlaybackTest)
#include "tst_e2e_playback.moc"
