// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/ProductTitle.h"
#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/AtspiClient.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/MprisClient.h"

#include <QAccessibleActionInterface>
#include <QTest>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int Tone = 440;
constexpr int WaitMs = 20000;
const QString Mount = QStringLiteral("/tone.mp3");
const QString StationName = QStringLiteral("Tone Station");
const QString FirstTitle = QStringLiteral("Sine at 440");
const QString SecondTitle = QStringLiteral("Still the sine – “A”");
const QString MakerAddress = QStringLiteral(AMBRELLE_MAKER_ADDRESS);

} // namespace

// The installed program on a desktop of its own, as a screen reader sees and
// drives it over the accessibility bus: a station row's action plays it, the
// web-address label's action opens the modal About window, and the player's
// changing lines are announced.
class ProgramAccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theRowsActionPlaysItAndItsTitlesAreAnnounced();
    void theLabelsActionOpensTheModalAboutWindow();

private:
    QByteArray stations() const;
    // Starts the program on the session bus with accessibility on, and finds its
    // main window on the accessibility bus.
    AtspiClient::Object start(InstalledProgram& program, QString* window);
    bool announced(const QString& name) const;

    DesktopSession session_;
    IcecastServer icecast_;
    std::unique_ptr<MonitorRecording> recording_;
    AtspiClient reader_;
};

void ProgramAccessibilityTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    QVERIFY2(icecast_.start({{Mount, ToneCodec::Mp3, Tone, "Tone in MP3", {}, {}}}, &error),
             qPrintable(error));
    QVERIFY(icecast_.setTitle(Mount, FirstTitle));
    recording_ = std::make_unique<MonitorRecording>(session_);
    QVERIFY2(recording_->start(&error), qPrintable(error));
    QVERIFY2(reader_.connectToBus(
                 session_.programEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")), &error),
             qPrintable(error));
    QVERIFY2(reader_.listen(QStringLiteral("object:property-change:accessible-name"), &error),
             qPrintable(error));
    QVERIFY2(reader_.listen(QStringLiteral("object:state-changed:focused"), &error),
             qPrintable(error));
}

QByteArray ProgramAccessibilityTest::stations() const
{
    return StationName.toUtf8() + "'#^#'Here'#^#'Music'#^#'RD'#^#'" + icecast_.url(Mount).toUtf8();
}

AtspiClient::Object ProgramAccessibilityTest::start(InstalledProgram& program, QString* window)
{
    QString error;
    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    *window = StartProgramWithStationsDrawn(program, session_, stations(), environment, &error);
    if (window->isEmpty()) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    // A frame, as a screen reader announces a main window, named by the caption
    // without the spaces that place it in the title bar.
    AtspiClient::Object mainWindow;
    const bool found = QTest::qWaitFor(
        [&] {
            const AtspiClient::Object application = reader_.application(program.pid());
            if (application.isValid())
                mainWindow = reader_.find(application, QStringLiteral("frame"),
                                          QString::fromUtf16(ProductTitle));
            return mainWindow.isValid();
        },
        WaitMs);
    return found ? mainWindow : AtspiClient::Object();
}

bool ProgramAccessibilityTest::announced(const QString& name) const
{
    for (const AtspiClient::Event& event : reader_.events()) {
        if (event.detail == QStringLiteral("accessible-name") && event.value.toString() == name)
            return true;
    }
    return false;
}

void ProgramAccessibilityTest::theRowsActionPlaysItAndItsTitlesAreAnnounced()
{
    InstalledProgram program;
    QString window;
    const AtspiClient::Object mainWindow = start(program, &window);
    QVERIFY2(mainWindow.isValid(), "the main window is not on the accessibility bus");
    const AtspiClient::Object cell = reader_.find(mainWindow, QStringLiteral("cell"), StationName);
    QVERIFY2(cell.isValid(), "no table cell names the station");
    const QStringList actions = reader_.actionNames(cell);
    QVERIFY2(actions.value(0) == QAccessibleActionInterface::pressAction(),
             qPrintable(actions.join(u',')));

    // The glyph is read as the picture it shows; the address column keeps its
    // place in the table, for programs that read it, but is never shown.
    const AtspiClient::Object table = reader_.find(mainWindow, [&](const AtspiClient::Object& o) {
        return reader_.roleName(o) == QStringLiteral("table");
    });
    QVERIFY(table.isValid());
    QCOMPARE(reader_.columnCount(table), 6);
    QCOMPARE(reader_.name(reader_.cellAt(table, 1, 4)), QStringLiteral("Radio mast"));
    const AtspiClient::Object address = reader_.cellAt(table, 1, 5);
    QCOMPARE(reader_.name(address), icecast_.url(Mount));
    QVERIFY(!reader_.hasState(address, AtspiClient::ShowingState));
    QVERIFY(!reader_.hasState(address, AtspiClient::VisibleState));
    QVERIFY(reader_.hasState(reader_.cellAt(table, 1, 1), AtspiClient::ShowingState));

    // The keyboard's focus on the table is the focus on its current cell, one of
    // the station's row, as the screen reader hears of it.
    reader_.clearEvents();
    QVERIFY(session_.key(window, QStringLiteral("Tab")));
    const QStringList rowTexts{QStringLiteral("1"), StationName, QStringLiteral("Here"),
                               QStringLiteral("Music"), icecast_.url(Mount)};
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const AtspiClient::Event& event : reader_.events()) {
                         if (event.detail == QStringLiteral("focused") &&
                             reader_.roleName(event.source) == QStringLiteral("cell") &&
                             rowTexts.contains(reader_.name(event.source)))
                             return true;
                     }
                     return false;
                 },
                 WaitMs),
             "no focus event names a cell of the station's row");

    reader_.clearEvents();
    QVERIFY(reader_.doAction(cell, QAccessibleActionInterface::pressAction()));
    QVERIFY2(QTest::qWaitFor(
                 [&] { return recording_->holdsTone(Tone) && icecast_.listeners() == 1; }, WaitMs),
             "the station's tone never reached the sound server");
    // The state line and the title, as the screen reader hears them change.
    QVERIFY2(QTest::qWaitFor([&] { return announced(QStringLiteral("Playing")); }, WaitMs),
             "the state line's change never reached the bus");
    QVERIFY2(QTest::qWaitFor([&] { return announced(FirstTitle); }, WaitMs),
             "the title never reached the bus");
    QVERIFY(icecast_.setTitle(Mount, SecondTitle));
    QVERIFY2(QTest::qWaitFor([&] { return announced(SecondTitle); }, WaitMs),
             "the title's change never reached the bus");
}

void ProgramAccessibilityTest::theLabelsActionOpensTheModalAboutWindow()
{
    InstalledProgram program;
    QString window;
    const AtspiClient::Object mainWindow = start(program, &window);
    QVERIFY2(mainWindow.isValid(), "the main window is not on the accessibility bus");
    const AtspiClient::Object label =
        reader_.find(mainWindow, QStringLiteral("link"), MakerAddress);
    QVERIFY2(label.isValid(), "no link names the maker's address");
    QCOMPARE(reader_.actionNames(label), QStringList{QAccessibleActionInterface::pressAction()});

    QVERIFY(reader_.doAction(label, QAccessibleActionInterface::pressAction()));
    const QString about =
        session_.waitForWindow(program.process(), MainWindowShot::productTitlePattern());
    QVERIFY2(!about.isEmpty(), "no About window");
    const QString states = session_.properties(about, {QStringLiteral("_NET_WM_STATE")});
    QVERIFY2(states.contains(QStringLiteral("_NET_WM_STATE_MODAL")), qPrintable(states));
    const AtspiClient::Object application = reader_.application(program.pid());
    // A dialog named by its caption, modal while it shows, with the logo named.
    const AtspiClient::Object dialog =
        reader_.find(application, QStringLiteral("dialog"), QString::fromUtf16(ProductTitle));
    QVERIFY2(dialog.isValid(), "no dialog named by the About window's caption");
    QVERIFY2(reader_.hasState(dialog, AtspiClient::ModalState), "the About window is not modal");
    const QList<AtspiClient::Object> inside = reader_.children(dialog);
    QStringList names;
    for (const AtspiClient::Object& child : inside)
        names << reader_.roleName(child) + QLatin1Char(':') + reader_.name(child);
    QVERIFY2(names.contains(QStringLiteral("graphic:") + QString::fromUtf16(ProductTitle)),
             qPrintable(names.join(QLatin1String(", "))));

    // Quit over the media controls ends the program, the About window and all.
    MprisClient mpris;
    QVERIFY(mpris.call(QStringLiteral("org.mpris.MediaPlayer2.Quit")));
    // Waited for with the event loop running: the screen reader here must go on
    // answering the program's accessibility bus while it shuts down.
    QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

QTEST_MAIN(ProgramAccessibilityTest)
#include "tst_e2e_accessibility.moc"
