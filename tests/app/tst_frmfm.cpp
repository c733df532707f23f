// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "tests/support/FakeMediaEngine.h"
#include "tests/support/GridInput.h"
#include "tests/support/ModalShowing.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StationList.h"

#include "about/ProductTitle.h"
#include "app/FrmFM.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationTable.h"
#include "playback/view/WM.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Drives the main window through its public members and simulated input, then checks what reached
// the message box, the player and the grid. Each test builds its own Fixture, which wires a window
// to recorders over a temporary folder, makes any change to the grid, and only then calls Open(),
// which sets up the header and loads the stations. The playing tests go through PlayedBy, which
// reduces one run to an Outcome, so that a keyboard run and a mouse run from separate windows can
// be compared as values.
const QString DownloadPage = "https://download.example/ambrelle";

// How a user plays a row of the station table.
enum class Gesture { DoubleClick, Return, KeypadEnter };

// The window is declared last so that it is destroyed first, while the folder, the recorders and
// the engine pointer it was set up with still exist. The engine factory captures this, so a
// Fixture has to stay where it was built.
struct Fixture {
    // With a fake engine, the player's engine only records what it is told.
    explicit Fixture(const char* stationFile = nullptr, bool fakeEngine = false)
    {
        // A null name leaves the folder without stations.ini, which is how a test gets the loader
        // to fail.
        if (stationFile)
            QFile::copy(QString(AMBRELLE_SOURCE_DIR "/tests/catalogue/data/") + stationFile,
                        folder.filePath("stations.ini"));
        MediaEngineFactory recording;
        // Left empty unless a fake is asked for; the emptiness is what selects the mpv factory,
        // with its sound discarded, further down.
        if (fakeEngine) {
            recording = [this] {
                auto made = std::make_unique<FakeMediaEngine>();
                // The raw pointer is taken before ownership leaves with the return value. It stays
                // null until the window's side calls the factory.
                engine = made.get();
                return made;
            };
        }
        // The window is built in the body, not in an initialiser, because the folder's contents
        // and the factory have to be ready first.
        window.emplace(
            FrmFMServices{messages, opener, folder.path(), DownloadPage, "www.maker.example",
                          recording ? recording : MpvEngineFactory(AudioOutput::discard())});
        // Can only be set once the window exists. A box raised during construction finds a null
        // pointer and is recorded as shown with the window not visible.
        messages.mainWindow = &*window;
    }

    // Row 0 is the header, so a grid of three rows holds two stations and a grid with only its
    // header gives 0.
    int stationRows() { return window->mfg1().cells().rows() - 1; }

    // The double-click goes to the row's cell; the keys go to the focused table,
    // its current row moved there with the arrow keys from the top.
    void play(int row, Gesture gesture)
    {
        FlexGrid& table = window->mfg1();
        if (gesture == Gesture::DoubleClick) {
            DoubleClickRow(table, row);
            return;
        }
        table.setFocus(Qt::TabFocusReason);
        // Ctrl+Home makes row 0 current whatever was current before, so the number of Down presses
        // equals the row: none for the header, two for the second station.
        QTest::keyClick(&table, Qt::Key_Home, Qt::ControlModifier);
        for (int down = 0; down < row; ++down)
            QTest::keyClick(&table, Qt::Key_Down);
        // The main Return key and the keypad's Enter have different key codes, so a handler that
        // knew only one of them would fail for the other gesture.
        if (gesture == Gesture::Return)
            QTest::keyClick(&table, Qt::Key_Return);
        else
            QTest::keyClick(&table, Qt::Key_Enter, Qt::KeypadModifier);
    }

    QTemporaryDir folder;
    RecordingMessageBox messages;
    RecordingOpener opener;
    // Not owned. Null with the real engine, so only runs with the fake may read it.
    FakeMediaEngine* engine = nullptr;
    std::optional<FrmFM> window;
};

// What a way of playing a row left behind.
struct Outcome {
    QStringList engineCalls;
    QString url;
    PlayerState state;
    QStringList reports;

    // Covers all four fields, so one extra engine call or report makes two runs differ. Two empty
    // outcomes are equal, which is why the tests also compare one run with fixed values.
    bool operator==(const Outcome& other) const
    {
        return engineCalls == other.engineCalls && url == other.url && state == other.state &&
               reports == other.reports;
    }
};

// Flattens each box to "title: text" in the order raised, leaving out icon, buttons and
// visibility, so that whole lists can be compared.
QStringList ReportTexts(const RecordingMessageBox& messages)
{
    QStringList texts;
    for (const RecordingMessageBox::Shown& box : messages.shown)
        texts << box.message.title + QStringLiteral(": ") + box.message.text;
    return texts;
}

// Runs one gesture in a window of its own, so nothing carries over between the runs being
// compared. A smaller cols makes the grid refuse the last station column.
Outcome PlayedBy(Gesture gesture, int row, int cols = StationColumnCount)
{
    Fixture f(nullptr, true);
    // The list is written after the window is built but before Open(), which reads it. The first
    // record becomes row 1 and the second row 2; the last field of each is the address to be
    // played.
    const bool listed = WriteStationList(
        f.folder.path(), "First'#^#'Here'#^#'Music'#^#'RD'#^#'http://127.0.0.1:8000/first"
                         "$*^*$Second'#^#'There'#^#'News'#^#'RD'#^#'http://127.0.0.1:8000/second");
    f.window->mfg1().cells().setCols(cols);
    f.window->Open();
    // The QVERIFY macros return without a value and can't be used here, so a failed set-up gives
    // an empty Outcome for the caller's checks to catch.
    if (!listed || !QTest::qWaitForWindowExposed(&*f.window) || !f.engine)
        return {};
    // Drops what the engine was told while the window opened, leaving only the calls the gesture
    // causes.
    f.engine->calls.clear();
    f.play(row, gesture);
    return {f.engine->calls, f.window->player().URL(), f.window->player().state(),
            ReportTexts(f.messages)};
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table of rows for the
// slot of the same name.
class FrmFMTest : public QObject
{
    Q_OBJECT

private slots:
    void opensWithTheStationsBesideTheProgram();
    void loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore_data();
    void loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore();
    void headerFailureIsReportedAndSkipsLoading();
    void closingEndsTheWindowAndThePlayer();
    void enterPlaysTheRowAsADoubleClickDoes_data();
    void enterPlaysTheRowAsADoubleClickDoes();
    void aRefusalOnEnterIsReportedAsOnADoubleClick_data();
    void aRefusalOnEnterIsReportedAsOnADoubleClick();
    void tabMovesTheFocusFromThePlayerToTheTable();
    void theLabelsPressActionOpensTheAboutWindow();
};

void FrmFMTest::opensWithTheStationsBesideTheProgram()
{
    Fixture f("two-stations.ini");
    // Moves the current directory away from the station folder, so the stations are found only if
    // the window uses the folder it was given.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    f.window->Open();
    QVERIFY(f.window->isVisible());
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.stationRows(), 2);
    FlexGridModel& grid = f.window->mfg1().cells();
    // text() reads the cell at the grid's current row and column. The column stays set when the
    // row changes to 2 below.
    grid.setRow(0);
    grid.setCol(NameColumn);
    QCOMPARE(grid.text(), QString("Station Name"));
    grid.setRow(2);
    QCOMPARE(grid.text(), QString("Second Station"));
}

void FrmFMTest::loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore_data()
{
    QTest::addColumn<QByteArray>("stationFile");
    QTest::addColumn<int>("stationRows");
    QTest::newRow("no station file") << QByteArray() << 0;
    QTest::newRow("six fields in the second record") << QByteArray("six-fields-in-second.ini") << 2;
}

void FrmFMTest::loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore()
{
    QFETCH(QByteArray, stationFile);
    QFETCH(int, stationRows);
    // An empty name in the data row stands for no file and becomes the null that Fixture expects.
    Fixture f(stationFile.isEmpty() ? nullptr : stationFile.constData());
    f.window->Open();
    // A failed comparison leaves the test at once, so front() is never reached on an empty list.
    QCOMPARE(f.messages.shown.size(), 1);
    const RecordingMessageBox::Shown& box = f.messages.shown.front();
    QCOMPARE(box.message.title, QString("Tavrinel"));
    QCOMPARE(
        box.message.text,
        QString(
            "Error reading ini file.\r\nGet the latest from https://download.example/ambrelle"));
    QCOMPARE(box.message.icon, MessageIcon::Critical);
    QCOMPARE(box.message.buttons, MessageButtons::Ok);
    QVERIFY(!box.mainWindowVisible);
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.stationRows(), stationRows);
}

void FrmFMTest::headerFailureIsReportedAndSkipsLoading()
{
    Fixture f("two-stations.ini");
    // One column short, the header set-up is refused at the last column.
    f.window->mfg1().cells().setCols(StationColumnCount - 1);
    f.window->Open();
    QCOMPARE(f.messages.shown.size(), 1);
    const RecordingMessageBox::Shown& box = f.messages.shown.front();
    QCOMPARE(box.message.title, QString::fromUtf16(ProductTitle));
    QCOMPARE(box.message.text, QString("Invalid Col value"));
    QCOMPARE(box.message.icon, MessageIcon::Critical);
    QVERIFY(!box.mainWindowVisible);
    QVERIFY(f.window->isVisible());
    // The station file itself is valid, so zero rows show that loading was not attempted after the
    // header failed.
    QCOMPARE(f.stationRows(), 0);
    FlexGridModel& grid = f.window->mfg1().cells();
    grid.setRow(0);
    grid.setCol(BroadcastTypeColumn);
    QCOMPARE(grid.text(), QString("Broadcast Type"));
}

void FrmFMTest::closingEndsTheWindowAndThePlayer()
{
    Fixture f("two-stations.ini");
    f.window->Open();
    // Closing hides the window without destroying it, so this reference can still be read
    // afterwards.
    WM& player = f.window->player();
    player.setURL(QStringLiteral("http://127.0.0.1:9/station.mp3"));
    // Without this, a player that had never started would pass the final check for Stopped.
    QVERIFY(player.state() != PlayerState::Stopped);
    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    // Closing the window closes the player.
    QCOMPARE(player.state(), PlayerState::Stopped);
}

void FrmFMTest::enterPlaysTheRowAsADoubleClickDoes_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("url");
    const QString first = "http://127.0.0.1:8000/first";
    const QString second = "http://127.0.0.1:8000/second";
    // Two keys times three rows give six cases. Row 0 is the header and expects an empty address.
    for (auto [gesture, name] :
         {std::pair{Gesture::Return, "Return"}, std::pair{Gesture::KeypadEnter, "keypad Enter"}}) {
        QTest::addRow("%s on the header row", name) << gesture << 0 << QString();
        QTest::addRow("%s on the first station", name) << gesture << 1 << first;
        QTest::addRow("%s on the second station", name) << gesture << 2 << second;
    }
}

void FrmFMTest::enterPlaysTheRowAsADoubleClickDoes()
{
    QFETCH(Gesture, gesture);
    QFETCH(int, row);
    QFETCH(QString, url);
    const Outcome byKey = PlayedBy(gesture, row);
    const Outcome byMouse = PlayedBy(Gesture::DoubleClick, row);
    QCOMPARE(byKey.url, url);
    // Once the two outcomes are equal, the fixed values checked on the key's run hold for the
    // double-click too.
    QVERIFY2(byKey == byMouse,
             qPrintable(byKey.engineCalls.join(", ") + " | " + byMouse.engineCalls.join(", ")));
    QVERIFY(byKey.reports.isEmpty());
    if (url.isEmpty()) {
        // The header row's hidden cell is empty: the player is closed and left idle.
        QVERIFY(byKey.engineCalls.filter("load").isEmpty());
        QCOMPARE(byKey.state, PlayerState::Idle);
    } else {
        // Exactly one load is allowed, so a key press handled twice would fail here.
        QCOMPARE(byKey.engineCalls.filter("load"), QStringList{"load " + url});
        QCOMPARE(byKey.state, PlayerState::Connecting);
    }
}

void FrmFMTest::aRefusalOnEnterIsReportedAsOnADoubleClick_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::newRow("Return") << Gesture::Return;
    QTest::newRow("keypad Enter") << Gesture::KeypadEnter;
}

void FrmFMTest::aRefusalOnEnterIsReportedAsOnADoubleClick()
{
    QFETCH(Gesture, gesture);
    // One column short, the grid refuses the address column: the header set-up
    // is reported first, then the handler's own failure.
    const Outcome byKey = PlayedBy(gesture, 0, StationColumnCount - 1);
    // Only row 0 can be played in this set-up, because a refused header leaves the grid without
    // station rows.
    const Outcome byMouse = PlayedBy(Gesture::DoubleClick, 0, StationColumnCount - 1);
    const QString report = QString::fromUtf16(ProductTitle) + ": Invalid Col value";
    QCOMPARE(byKey.reports, (QStringList{report, report}));
    QVERIFY(byKey == byMouse);
    QCOMPARE(byKey.state, PlayerState::Stopped);
}

void FrmFMTest::tabMovesTheFocusFromThePlayerToTheTable()
{
    Fixture f("two-stations.ini");
    f.window->Open();
    // focusWidget() is null while the application has no active window, so the window has to be
    // active before focus is checked.
    QApplication::setActiveWindow(&*f.window);
    QVERIFY(QTest::qWaitForWindowActive(&*f.window));
    QCOMPARE(QApplication::focusWidget(), &f.window->player());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &f.window->mfg1());
    // A second Tab wraps round to the player, so these two are the only stops and the label is not
    // among them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &f.window->player());
}

void FrmFMTest::theLabelsPressActionOpensTheAboutWindow()
{
    Fixture f("two-stations.ini");
    f.window->Open();
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(&f.window->Label3());
    QVERIFY(label && label->actionInterface());
    QCOMPARE(label->text(QAccessible::Name), QString("www.maker.example"));
    QCOMPARE(label->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    QVERIFY(!label->state().focusable);

    QString caption;
    int aboutWindows = 0;
    // A start value no player reports, so an inspection that never ran can't pass for an empty
    // address.
    QString urlWhileShown = "unset";
    const Showing showing = showAndInspect(
        [&] {
            label->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // Delivers anything the press may have queued before this callback ends.
            QCoreApplication::sendPostedEvents();
        },
        [&](QWidget* about) {
            caption = about->windowTitle();
            // The main window takes no input while it is shown, from a screen
            // reader as from the mouse: neither a second About window nor a station.
            label->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&f.window->mfg1());
            table->tableInterface()
                ->cellAt(1, NameColumn)
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::pressAction());
            // Flushed again before counting, so a blocked press can't take effect later, unseen by
            // the checks.
            QCoreApplication::sendPostedEvents();
            for (QWidget* window : QApplication::topLevelWidgets())
                aboutWindows += window->objectName() == "FrmAbout" && window->isVisible();
            urlWhileShown = f.window->player().URL();
        });
    QVERIFY(showing.shown);
    QCOMPARE(caption, QString::fromUtf16(ProductTitle));
    QCOMPARE(aboutWindows, 1);
    QCOMPARE(urlWhileShown, QString());
    QVERIFY(f.messages.shown.isEmpty());
}

QTEST_MAIN(FrmFMTest)
#include "tst_frmfm.moc"
