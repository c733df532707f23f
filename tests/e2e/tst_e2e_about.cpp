// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/HeldProcess.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/MprisClient.h"

#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace ambrelle::testing;

namespace {

constexpr int Tone = 523;
// Only a failure waits that long: ample for the window manager and a program
// built with the sanitizers on a busy machine.
constexpr int WindowTimeoutMs = 30000;
constexpr int PlayTimeoutMs = 20000;
// How long the main window is watched for a reaction that must not come.
constexpr int IgnoredInputWatchMs = 2000;

} // namespace

// The About window of the installed program, opened from the label on the main
// window, under a real window manager.
class ProgramAboutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindowIgnoresClicksWhileTheAboutWindowIsOpen();
    void playbackGoesOnBehindTheAboutWindow();
    void aboutWindowOpensAgainAfterClosing();
    void aMinimizedAboutWindowComesBackOnRaise();

private:
    QByteArray stations() const;
    QString openAbout(InstalledProgram& program, const QString& mainWindow);
    bool closeAbout(const InstalledProgram& program, const QString& about);

    DesktopSession session_;
    IcecastServer icecast_;
    std::unique_ptr<MonitorRecording> recording_;
};

void ProgramAboutTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    ToneStream stream;
    stream.mount = QStringLiteral("/tone.aac");
    stream.codec = ToneCodec::Aac;
    stream.frequency = Tone;
    QVERIFY2(icecast_.start({stream}, &error), qPrintable(error));
    recording_ = std::make_unique<MonitorRecording>(session_);
    QVERIFY2(recording_->start(&error), qPrintable(error));
}

QByteArray ProgramAboutTest::stations() const
{
    return "Tone Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'" +
           icecast_.url(QStringLiteral("/tone.aac")).toUtf8() +
           "$*^*$Second Station'#^#'Valley City'#^#'News'#^#'XY'#^#'" +
           icecast_.url(QStringLiteral("/tone.aac")).toUtf8();
}

QString ProgramAboutTest::openAbout(InstalledProgram& program, const QString& mainWindow)
{
    if (!session_.click(mainWindow, MainWindowShot::labelPoint()))
        return {};
    return session_.waitForWindow(program.process(), MainWindowShot::productTitlePattern());
}

bool ProgramAboutTest::closeAbout(const InstalledProgram& program, const QString& about)
{
    // The keys go once the window manager has made the window active.
    if (!session_.key(about, QStringLiteral("alt+F4"))) {
        qWarning("the About window %s could not be made active", qPrintable(about));
        return false;
    }
    const bool closed = QTest::qWaitFor(
        [&] {
            return session_.findWindows(program.pid(), MainWindowShot::productTitlePattern())
                .isEmpty();
        },
        WindowTimeoutMs);
    if (!closed)
        qWarning("after Alt+F4 to the About window %s, the active window is %s; the program %s",
                 qPrintable(about), qPrintable(session_.activeWindow()),
                 program.running() ? "runs" : "has ended");
    return closed;
}

void ProgramAboutTest::mainWindowIgnoresClicksWhileTheAboutWindowIsOpen()
{
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations(),
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    const QString about = openAbout(program, window);
    QVERIFY2(!about.isEmpty(), "a click on the label opened no About window");
    QVERIFY2(!session_.findWindows(program.pid(), MainWindowShot::captionPattern()).isEmpty(),
             "the main window went away behind the About window");

    const QRect table(0, MainWindowShot::TableTop, MainWindowShot::TableWidth,
                      3 * MainWindowShot::RowHeight);
    const QImage before = session_.screenshot(window).copy(table);
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(2), 2));
    // Nothing may come of the double-click, so there is no event to wait for:
    // the server and the table are watched for a while instead.
    const QDeadlineTimer watch(IgnoredInputWatchMs);
    while (!watch.hasExpired()) {
        QCOMPARE(icecast_.listeners(), 0);
        QTest::qWait(100);
    }
    QVERIFY2(session_.screenshot(window).copy(table) == before,
             "the station table reacted to the clicks");
    QVERIFY(!session_.findWindows(program.pid(), MainWindowShot::productTitlePattern()).isEmpty());

    QVERIFY2(closeAbout(program, about), "Alt+F4 did not close the About window");
    QVERIFY(!session_.findWindows(program.pid(), MainWindowShot::captionPattern()).isEmpty());
    QCOMPARE(icecast_.listeners(), 0);
    // The same double-click plays once the About window has gone.
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(2), 2));
    QVERIFY2(QTest::qWaitFor([&] { return icecast_.listeners() == 1; }, PlayTimeoutMs),
             "the double-click after closing the About window started nothing");
}

void ProgramAboutTest::playbackGoesOnBehindTheAboutWindow()
{
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations(),
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    QVERIFY2(QTest::qWaitFor([&] { return recording_->holdsTone(Tone); }, PlayTimeoutMs),
             "the station does not play");

    const QString about = openAbout(program, window);
    QVERIFY2(!about.isEmpty(), "a click on the label opened no About window");
    QVERIFY(recording_->recordOn(1.0));
    QVERIFY2(recording_->holdsTone(Tone), "the tone stopped when the About window opened");

    QVERIFY2(closeAbout(program, about), "Alt+F4 did not close the About window");
    QVERIFY(program.running());
    QVERIFY(!session_.findWindows(program.pid(), MainWindowShot::captionPattern()).isEmpty());
    QVERIFY(recording_->recordOn(1.0));
    QVERIFY2(recording_->holdsTone(Tone), "the tone stopped when the About window closed");
    QCOMPARE(icecast_.listeners(), 1);
}

void ProgramAboutTest::aboutWindowOpensAgainAfterClosing()
{
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(program, session_, stations(),
                                                         session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    const QStringList states{QStringLiteral("_NET_WM_STATE_MODAL"),
                             QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
                             QStringLiteral("_NET_WM_STATE_SKIP_PAGER")};
    const auto holdsAll = [&](const QString& state) {
        return std::all_of(states.begin(), states.end(),
                           [&](const QString& name) { return state.contains(name); });
    };
    for (int showing = 1; showing <= 2; ++showing) {
        const QString about = openAbout(program, window);
        QVERIFY2(!about.isEmpty(),
                 qPrintable(QStringLiteral("showing %1 did not open").arg(showing)));
        // Modal, and left out of task bars and pagers, as the window manager has it.
        QString state;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         state = session_.properties(about, {QStringLiteral("_NET_WM_STATE")});
                         return holdsAll(state);
                     },
                     WindowTimeoutMs),
                 qPrintable(QStringLiteral("showing %1: %2").arg(showing).arg(state)));

        // The whole frame is centred on the screen, title bar included.
        const QMargins frame = session_.waitForFrame(about);
        QVERIFY2(frame.top() > 0, "the window manager put no frame round the About window");
        const QRect outer = session_.clientGeometry(about).marginsAdded(frame);
        const QPoint offCentre =
            outer.center() -
            QRect(0, 0, DesktopSession::ScreenWidth, DesktopSession::ScreenHeight).center();
        QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
                 qPrintable(QStringLiteral("showing %1: the frame is %2, %3 off the centre")
                                .arg(showing)
                                .arg(offCentre.x())
                                .arg(offCentre.y())));

        // Still so once the window has been made active and used.
        QVERIFY(session_.key(about, QStringLiteral("Escape")));
        state = session_.properties(about, {QStringLiteral("_NET_WM_STATE")});
        QVERIFY2(holdsAll(state), qPrintable(state));
        QVERIFY2(closeAbout(program, about), "Alt+F4 did not close the About window");
    }
    QVERIFY(program.running());
}

// The window manager offers to minimize the About window all the same; with no task
// bar entry of its own it would then hold the main window with nothing to bring it
// back. The media controls' Raise brings it back, still modal.
void ProgramAboutTest::aMinimizedAboutWindowComesBackOnRaise()
{
    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgramWithStationsDrawn(program, session_, stations(), environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    MprisClient mpris;
    QVERIFY2(QTest::qWaitFor([&] { return mpris.players().contains(QStringLiteral("ambrelle")); },
                             WindowTimeoutMs),
             "the program offers no media controls");
    const QString about = openAbout(program, window);
    QVERIFY2(!about.isEmpty(), "a click on the label opened no About window");
    QVERIFY2(QTest::qWaitFor([&] { return session_.viewable(about); }, WindowTimeoutMs),
             "the About window is not mapped");

    // The program is held while the window manager minimizes its window: the
    // main window's activation that follows would bring it back at once, before
    // a look at the screen could see it gone.
    {
        HeldProcess held(static_cast<pid_t>(program.pid()));
        QVERIFY2(held.held(), "the program could not be stopped");
        QVERIFY(session_.minimize(about));
        QVERIFY2(QTest::qWaitFor([&] { return !session_.viewable(about); }, WindowTimeoutMs),
                 "the window manager did not minimize the About window");
        QVERIFY(held.release());
    }
    QVERIFY(mpris.call(QStringLiteral("org.mpris.MediaPlayer2.Raise")));
    QVERIFY2(QTest::qWaitFor([&] { return session_.viewable(about); }, WindowTimeoutMs),
             "Raise did not bring the minimized About window back");
    const QString state = session_.properties(about, {QStringLiteral("_NET_WM_STATE")});
    QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_MODAL")) &&
                 !state.contains(QLatin1String("_NET_WM_STATE_HIDDEN")),
             qPrintable(state));

    // Still modal: the main window takes no double-click. Nothing may come of it,
    // so the server is watched for a while instead.
    QVERIFY(session_.click(window, MainWindowShot::rowPoint(1), 2));
    const QDeadlineTimer watch(IgnoredInputWatchMs);
    while (!watch.hasExpired()) {
        QCOMPARE(icecast_.listeners(), 0);
        QTest::qWait(100);
    }
    QVERIFY(session_.viewable(about));
    QVERIFY2(closeAbout(program, about), "Alt+F4 did not close the About window");
    QVERIFY(program.running());
}

QTEST_GUILESS_MAIN(ProgramAboutTest)
#include "tst_e2e_about.moc"
