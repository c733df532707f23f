// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/FrmAbout.h"
#include "about/ProductTitle.h"
#include "tests/support/ModalShowing.h"
#include "tests/support/RecordingOpener.h"

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <optional>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// How long the window manager, a tool or this program's own events may take at
// most: only a failure waits that long, so it is ample for a slow build on a busy machine.
constexpr int WaitMs = 20000;

// Runs a tool to its end, with no events of this program handled meanwhile;
// none if it failed or ran out of time.
std::optional<QString> ran(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(WaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString run(const QString& program, const QStringList& arguments)
{
    return ran(program, arguments).value_or(QString());
}

// Keys go to the active window, and a window manager that has only just started may
// not yet have given the focus to a new one.
bool activate(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window, WaitMs))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, WaitMs);
}

// Counts the events of one type that reach a widget from the window system.
class EventCounter final : public QObject
{
public:
    explicit EventCounter(QEvent::Type type) : type_(type) {}
    int count = 0;

protected:
    // Returning false lets each event travel on to the widget, so counting does not change how the
    // window reacts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only events from the window system are spontaneous. Those that Qt or a test sends itself
        // are left out.
        if (event->type() == type_ && event->spontaneous())
            ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

// Whether a widget has been minimized since the watch began, though it may be
// back by the time anyone looks.
class MinimizeWatch final : public QObject
{
public:
    explicit MinimizeWatch(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
    ~MinimizeWatch() override { widget_.removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange && widget_.isMinimized())
            seen = true;
        return false;
    }

private:
    QWidget& widget_;
};

} // namespace

// The About window under a real window manager, driven with real input events: what the
// user can do to it through its frame and the keyboard.
class AboutWindowManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void userInput_data();
    void userInput();
    void windowManagerSeesAModalToolWindowWithCloseOnly();
    void aMinimizedWindowComesBackWhenTheProgramIsActivated_data();
    void aMinimizedWindowComesBackWhenTheProgramIsActivated();

private:
    // Runs from initTestCase to cleanupTestCase, so all the tests share one window manager.
    QProcess windowManager_;
};

void AboutWindowManagerTest::initTestCase()
{
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(windowManager_.waitForStarted(), "openbox cannot be started");
    // Openbox is ready once it has taken a new window under its management.
    QWidget probe;
    probe.resize(100, 100);
    probe.show();
    const QString probeId = QStringLiteral("0x%1").arg(probe.winId(), 0, 16);
    const bool managed = QTest::qWaitFor(
        [&] {
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")})
                .contains(probeId);
        },
        WaitMs);
    QVERIFY2(managed,
             qPrintable(
                 QStringLiteral("openbox never listed the probe window %1 (openbox %2; it "
                                "said: %3; the root window: %4; the probe: %5)")
                     .arg(probeId,
                          windowManager_.state() == QProcess::Running
                              ? QStringLiteral("running")
                              : QStringLiteral("ended, status %1").arg(windowManager_.exitCode()),
                          QString::fromLocal8Bit(windowManager_.readAllStandardError()),
                          run(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK"),
                               QStringLiteral("_NET_CLIENT_LIST")}),
                          run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), probeId})
                              .simplified())));
}

void AboutWindowManagerTest::cleanupTestCase()
{
    windowManager_.terminate();
    if (!windowManager_.waitForFinished(WaitMs)) {
        windowManager_.kill();
        windowManager_.waitForFinished(WaitMs);
    }
}

void AboutWindowManagerTest::userInput_data()
{
    // Two of the values name mouse actions, which userInput carries out itself. Any other value is
    // handed to xdotool as a key name, so it must be spelled as xdotool expects.
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Alt+F4") << QStringLiteral("alt+F4") << true;
    QTest::newRow("close button") << QStringLiteral("close button") << true;
    QTest::newRow("Escape") << QStringLiteral("Escape") << false;
    QTest::newRow("Return") << QStringLiteral("Return") << false;
    QTest::newRow("click on the picture") << QStringLiteral("click") << false;
}

void AboutWindowManagerTest::userInput()
{
    QFETCH(QString, input);
    QFETCH(bool, closes);
    RecordingOpener opener;
    FrmAbout about(opener);

    bool inputArrived = false;
    bool closedByInput = false;
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        QVERIFY(activate(window));
        QWindow* native = window->windowHandle();
        QVERIFY(QTest::qWaitFor([native] { return native->frameMargins().top() > 0; }, WaitMs));
        const QRect client(window->mapToGlobal(QPoint(0, 0)), window->size());
        const int titleBarMiddle = client.top() - native->frameMargins().top() / 2;
        auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image);

        EventCounter keys(QEvent::KeyPress);
        EventCounter clicks(QEvent::MouseButtonRelease);
        window->installEventFilter(&keys);
        image->installEventFilter(&clicks);
        if (input == QLatin1String("close button")) {
            // The close button is the last one on the title bar, at its right end.
            run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(client.right() - 8),
                 QString::number(titleBarMiddle), QStringLiteral("click"), QStringLiteral("1")});
        } else if (input == QLatin1String("click")) {
            run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(client.center().x()),
                 QString::number(client.center().y()), QStringLiteral("click"),
                 QStringLiteral("1")});
        } else {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), input});
        }

        if (closes) {
            closedByInput = QTest::qWaitFor([window] { return !window->isVisible(); }, WaitMs);
            inputArrived = closedByInput;
        } else {
            inputArrived = QTest::qWaitFor([&] { return keys.count + clicks.count > 0; }, WaitMs);
            QApplication::processEvents();
            closedByInput = !window->isVisible();
            window->removeEventFilter(&keys);
            image->removeEventFilter(&clicks);
        }
    });

    QVERIFY(showing.shown);
    QVERIFY2(inputArrived, "the input never reached the window");
    QCOMPARE(closedByInput, closes);
    QVERIFY(showing.destroyedAfterwards);
}

void AboutWindowManagerTest::windowManagerSeesAModalToolWindowWithCloseOnly()
{
    RecordingOpener opener;
    FrmAbout about(opener);

    QString properties;
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        QVERIFY(activate(window));
        QVERIFY(QTest::qWaitFor(
            [&] {
                properties =
                    run(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), QString::number(window->winId()),
                         QStringLiteral("_NET_WM_NAME"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
                         QStringLiteral("_NET_WM_STATE"), QStringLiteral("WM_TRANSIENT_FOR"),
                         QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
                return properties.contains(QLatin1String("_NET_WM_ACTION_"));
            },
            WaitMs));
    });
    QVERIFY(showing.shown);
    QVERIFY(showing.closedByCloseEvent);

    const auto line = [&](const QString& name) {
        for (const QString& text : properties.split(QLatin1Char('\n')))
            if (text.startsWith(name + QLatin1Char('(')))
                return text;
        return QString();
    };
    QVERIFY2(
        line(QStringLiteral("_NET_WM_NAME")).endsWith('"' + QString::fromUtf16(ProductTitle) + '"'),
        qPrintable(properties));
    // Task bars leave out utility windows that are transient for the program.
    QVERIFY2(line(QStringLiteral("_NET_WM_WINDOW_TYPE"))
                 .contains(QLatin1String("= _NET_WM_WINDOW_TYPE_UTILITY")),
             qPrintable(properties));
    QVERIFY2(line(QStringLiteral("WM_TRANSIENT_FOR")).contains(QLatin1String("window id")),
             qPrintable(properties));
    // Utility windows are a hint the task bar may ignore; these states it may not.
    for (const char* state :
         {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        QVERIFY2(line(QStringLiteral("_NET_WM_STATE")).contains(QLatin1String(state)),
                 qPrintable(properties));

    const QString actions = line(QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
    QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE")), qPrintable(actions));
    for (const char* refused : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_FULLSCREEN"})
        QVERIFY2(!actions.contains(QLatin1String(refused)), qPrintable(actions));
}

// Openbox draws a minimize button on it all the same; with no task-bar entry, the
// window would then hold the program's other windows with nothing to bring it back.
void AboutWindowManagerTest::aMinimizedWindowComesBackWhenTheProgramIsActivated_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("a click on the other window") << true;
    QTest::newRow("a task bar's activation of it") << false;
}

void AboutWindowManagerTest::aMinimizedWindowComesBackWhenTheProgramIsActivated()
{
    QFETCH(bool, byClick);
    QWidget mainWindow;
    mainWindow.resize(200, 100);
    mainWindow.show();
    QVERIFY(activate(&mainWindow));
    RecordingOpener opener;
    FrmAbout about(opener);

    bool minimized = false;
    bool cameBack = false;
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        QVERIFY(activate(window));
        MinimizeWatch minimizing(*window);
        // The window manager's focus then goes to the main window, whose activation
        // may bring the window back before a look could see it minimized: xdotool
        // waits until it is, while this program handles no event.
        minimized = ran(QStringLiteral("xdotool"),
                        {QStringLiteral("windowminimize"), QStringLiteral("--sync"),
                         QString::number(window->winId())})
                        .has_value();
        if (!minimized)
            return;
        // Openbox gives the focus to the main window, which Qt hands on to the modal
        // one: on a busy machine that can bring it back before this program has
        // read that it was minimized, and Qt reads the window's state as it is then.
        // Either way the window manager says which it is.
        const auto iconic = [&] {
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), QString::number(window->winId()),
                        QStringLiteral("WM_STATE")})
                .contains(QLatin1String("Iconic"));
        };
        bool backAlready = false;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         backAlready = !minimizing.seen && !iconic();
                         return minimizing.seen || backAlready;
                     },
                     WaitMs),
                 "the program never heard that its window was minimized");
        if (backAlready)
            qInfo("the window came back with the focus the window manager gave the program");
        const QPoint middle = mainWindow.mapToGlobal(mainWindow.rect().center());
        if (byClick)
            run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(middle.x()),
                 QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")});
        else
            run(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QString::number(mainWindow.winId())});
        cameBack = QTest::qWaitFor(
            [window] { return !window->isMinimized() && window->isActiveWindow(); }, WaitMs);
    });
    QVERIFY(showing.shown);
    QVERIFY2(minimized, "the window manager did not minimize the window");
    QVERIFY2(cameBack, "the minimized window did not come back");
    QVERIFY(showing.closedByCloseEvent);
}

QTEST_MAIN(AboutWindowManagerTest)
#include "tst_about_window_manager.moc"
