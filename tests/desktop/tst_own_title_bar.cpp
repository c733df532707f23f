// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/OwnTitleBar.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>

using namespace ambrelle;

namespace {

// The window's background in these tests. Its qGray is (224*11 + 251*16 + 204*5) / 32 = 234, so
// neither ink counter, below 60 or above 250, picks up the bare background.
const QColor PaleGreen(224, 251, 204);
// 55 spaces and 14 characters, 69 in all. The leading spaces are part of the caption and count in
// the exact comparison below.
const QString Caption = QString(55, u' ') + QStringLiteral("Ambrelle 1.0.1");

// True only if the program starts, ends within ten seconds and returns 0. That says the input was
// sent, not that the window has handled it, so callers wait for the effect with qWaitFor.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// A window as the program makes one: fixed size, its own colour, the bar on top.
struct BarredWindow {
    QWidget window;
    OwnTitleBar* bar;

    explicit BarredWindow(int width = 440)
    {
        window.setWindowTitle(Caption);
        window.setFixedSize(width, 200);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, PaleGreen);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        bar = new OwnTitleBar(window);
        // Laid over the top of the window by hand, not through setNeeded(), so the window keeps
        // its height of 200, which the double-click test compares against.
        bar->setGeometry(0, 0, width, bar->sizeHint().height());
    }

    QPoint onScreen(const QPoint& inBar) const { return bar->mapToGlobal(inBar); }
};

// Counts the double-clicks that reach a widget.
class DoubleClicks final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 1 for a double-click and 0 for any other event.
        count += event->type() == QEvent::MouseButtonDblClick;
        // Lets the event go on to the bar; swallowing it here would hide the very reaction the
        // test looks for.
        return false;
    }
};

} // namespace

// The title bar that the program draws where the compositor draws none, under a
// real X server and openbox, driven by real pointer input.
class OwnTitleBarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void captionIsWholeWhileItFits_data();
    void captionIsWholeWhileItFits();
    void inkReadsOnTheBarInADarkScheme();
    void doubleClickChangesNothing();
    void closeBoxClosesTheWindow();
    void barComesAndGoesAboveTheClientArea();
    void closeBoxTakesTheFocusAndAPress_data();
    void closeBoxTakesTheFocusAndAPress();

private:
    // Runs from initTestCase() to cleanupTestCase(), so all the tests share one window manager.
    QProcess windowManager_;
};

void OwnTitleBarTest::initTestCase()
{
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(windowManager_.waitForStarted(), "openbox cannot be started");
    // Openbox is ready once it puts a frame round a new window.
    QWidget probe;
    probe.resize(100, 100);
    probe.show();
    // A started process need not be managing windows yet, hence the wait on the frame.
    // windowHandle() can be used here because show() has created the native window.
    QVERIFY(QTest::qWaitFor([&] { return probe.windowHandle()->frameMargins().top() > 0; }, 10000));
}

void OwnTitleBarTest::cleanupTestCase()
{
    windowManager_.terminate();
    // Waits for the exit, since a QProcess destroyed while its program still runs kills it.
    windowManager_.waitForFinished(5000);
}

void OwnTitleBarTest::captionIsWholeWhileItFits_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("whole");
    QTest::newRow("the main window's width") << 440 << true;
    QTest::newRow("too narrow for it") << 200 << false;
}

void OwnTitleBarTest::captionIsWholeWhileItFits()
{
    QFETCH(int, width);
    QFETCH(bool, whole);
    BarredWindow shown(width);
    QCOMPARE(shown.bar->shownCaption() == Caption, whole);
    if (!whole)
        QVERIFY(shown.bar->shownCaption().endsWith(u'…'));
    // The caption leaves free a strip at the right end as wide as the bar is high: at 440 wide
    // and, say, 24 high, its last pixel may be 415 at most.
    QVERIFY(shown.bar->captionRect().right() < width - shown.bar->height());
}

void OwnTitleBarTest::inkReadsOnTheBarInADarkScheme()
{
    const QPalette scheme = QApplication::palette();
    QPalette dark = scheme;
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // Set before the window is built. BarredWindow replaces only the Window colour, so its palette
    // still carries the scheme's white WindowText, which would be unreadable on pale green.
    QApplication::setPalette(dark);
    BarredWindow shown;
    const QImage picture = shown.bar->grab().toImage();
    // Put back after the grab, so that the picture is of the dark scheme, but before any check,
    // because a failing check returns at once and would leave the scheme to later tests.
    QApplication::setPalette(scheme);

    int darkInk = 0;
    int paleInk = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            darkInk += grey < 60;
            paleInk += grey > 250 && picture.pixelColor(x, y) != PaleGreen;
        }
    }
    QVERIFY2(darkInk > 50, "no dark ink on the pale bar");
    QCOMPARE(paleInk, 0);
}

void OwnTitleBarTest::doubleClickChangesNothing()
{
    BarredWindow shown;
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    const QPoint middle = shown.onScreen(shown.bar->captionRect().center());
    DoubleClicks heard;
    shown.bar->installEventFilter(&heard);
    // Moving and clicking go in one call, so the pointer is on the bar before the first of the two
    // clicks.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(middle.x()),
                     QString::number(middle.y()), QStringLiteral("click"),
                     QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")}));
    QVERIFY2(QTest::qWaitFor([&] { return heard.count > 0; }, 20000),
             "the double-click never reached the bar");
    // Lets anything the double-click has posted take effect before the state and size are
    // compared.
    QApplication::processEvents();
    QCOMPARE(shown.window.windowState(), Qt::WindowNoState);
    QCOMPARE(shown.window.size(), QSize(440, 200));
    QVERIFY(shown.window.isVisible());
}

void OwnTitleBarTest::closeBoxClosesTheWindow()
{
    BarredWindow shown;
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    // The geometry is in the coordinates of the box's parent and is mapped as a point in the bar.
    const QPoint box = shown.onScreen(shown.bar->closeBox().geometry().center());
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(box.x()),
                     QString::number(box.y()), QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY2(QTest::qWaitFor([&] { return !shown.window.isVisible(); }, 20000),
             "the close box left the window open");
}

// As the compositor's answer comes and changes: the bar takes its place above the
// client area and gives it back, and the client area is the same throughout.
void OwnTitleBarTest::barComesAndGoesAboveTheClientArea()
{
    QWidget window;
    window.setFixedSize(440, 200);
    auto* content = new QWidget(&window);
    content->setGeometry(0, 0, 440, 200);
    auto* bar = new OwnTitleBar(window);
    const int height = bar->sizeHint().height();
    QVERIFY(height > 0);
    bar->setNeeded(true);
    QCOMPARE(window.size(), QSize(440, 200 + height));
    // Equal limits mean that the window is still of fixed size after growing.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(content->geometry(), QRect(0, height, 440, 200));
    QCOMPARE(bar->geometry(), QRect(0, 0, 440, height));
    // The window is never shown, so isVisible() would be false either way; isHidden() tells
    // whether the bar itself was hidden.
    QVERIFY(!bar->isHidden());
    bar->setNeeded(false);
    QCOMPARE(window.size(), QSize(440, 200));
    QCOMPARE(window.maximumSize(), QSize(440, 200));
    QCOMPARE(content->geometry(), QRect(0, 0, 440, 200));
    QVERIFY(bar->isHidden());
    bar->setNeeded(true);
    // Asking twice must not make room twice: with a bar 24 high the content stays at 24, not 48,
    // and the window at 224, not 248.
    bar->setNeeded(true);
    QCOMPARE(content->geometry(), QRect(0, height, 440, 200));
    QCOMPARE(window.size(), QSize(440, 200 + height));
}

void OwnTitleBarTest::closeBoxTakesTheFocusAndAPress_data()
{
    QTest::addColumn<QString>("press");
    // The values are X key names as xdotool takes them. Qt reports Return and keypad Enter as
    // different keys, so each has its own row.
    QTest::newRow("Space") << QStringLiteral("space");
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("keypad Enter") << QStringLiteral("KP_Enter");
}

// Real keys, as a listener with no window manager key to close a window has them:
// Tab reaches the close box, which a screen reader finds by its name, and a press
// closes the window.
void OwnTitleBarTest::closeBoxTakesTheFocusAndAPress()
{
    QFETCH(QString, press);
    BarredWindow shown;
    shown.window.show();
    shown.window.activateWindow();
    // Keys go to the window that has the focus, so without this wait Tab could land elsewhere.
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QCOMPARE(shown.bar->closeBox().accessibleName(), QStringLiteral("Close"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY2(QTest::qWaitFor([&] { return shown.bar->closeBox().hasFocus(); }, 5000),
             "Tab does not reach the close box");
    // Tab may only move the focus; were the window closed already, the check after the press would
    // prove nothing.
    QVERIFY(shown.window.isVisible());
    QVERIFY(xdotool({QStringLiteral("key"), press}));
    QVERIFY2(QTest::qWaitFor([&] { return !shown.window.isVisible(); }, 5000),
             "the focused close box, pressed, left the window open");
}

QTEST_MAIN(OwnTitleBarTest)
#include "tst_own_title_bar.moc"
