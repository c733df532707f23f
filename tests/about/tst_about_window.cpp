// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/FrmAbout.h"
#include "about/ProductTitle.h"
#include "tests/support/ModalShowing.h"
#include "tests/support/RecordingOpener.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Everything about a showing that is fixed: the same on every showing.
struct WindowLook {
    // Geometry covers the client area alone, while frameGeometry adds the border and title bar
    // around it.
    QRect geometry;
    QRect frameGeometry;
    QString title;
    Qt::WindowFlags flags;
    // Each default given from here on is a value that eachShowingIsBuiltAfreshTheSameWay rejects,
    // so a field that lookOf never filled in fails there instead of passing by luck.
    Qt::WindowModality modality = Qt::NonModal;
    bool modal = false;
    bool hasOwner = true;
    bool showsIcon = true;
    QSize minimumSize;
    QSize maximumSize;
    QColor background;
    bool fillsBackground = false;
    QRect imageGeometry;
    bool imageStretched = true;
    int imageFrameWidth = -1;
    QSize pictureSize;
    Qt::FocusPolicy imageFocus = Qt::StrongFocus;
    int childWidgets = 0;

    // A field added to the struct must be added here by hand too, or two showings that differ only
    // in it still count as equal.
    friend bool operator==(const WindowLook& a, const WindowLook& b)
    {
        return a.geometry == b.geometry && a.frameGeometry == b.frameGeometry &&
               a.title == b.title && a.flags == b.flags && a.modality == b.modality &&
               a.modal == b.modal && a.hasOwner == b.hasOwner && a.showsIcon == b.showsIcon &&
               a.minimumSize == b.minimumSize && a.maximumSize == b.maximumSize &&
               a.background == b.background && a.fillsBackground == b.fillsBackground &&
               a.imageGeometry == b.imageGeometry && a.imageStretched == b.imageStretched &&
               a.imageFrameWidth == b.imageFrameWidth && a.pictureSize == b.pictureSize &&
               a.imageFocus == b.imageFocus && a.childWidgets == b.childWidgets;
    }
};

// Tells whether the icon has at least one pixel that is not fully transparent at one of three
// common sizes. A null icon gives empty images, so the loops find nothing and the answer is false,
// the same as for an icon that is entirely transparent.
bool showsAnything(const QIcon& icon)
{
    for (const int size : {16, 32, 48}) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
    }
    return false;
}

// A solid, opaque square, so showsAnything is certain to see it. It needs the application object,
// because a QPixmap cannot be made before there is one.
QIcon applicationIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkRed);
    return QIcon(pixmap);
}

// Takes the look of a window that is already on screen: windowHandle() is null until the native
// window has been created. If there is no label named Image1, the image fields keep their
// defaults.
WindowLook lookOf(QWidget* window)
{
    WindowLook look;
    look.geometry = window->geometry();
    look.frameGeometry = window->frameGeometry();
    look.title = window->windowTitle();
    look.flags = window->windowFlags();
    look.modality = window->windowModality();
    look.modal = window->isModal();
    look.hasOwner = window->parentWidget() != nullptr;
    // QWindow::icon() falls back to the application's icon when the window has none of its own. A
    // window that merely sets no icon is therefore reported as showing one, and only a blank icon
    // of its own gives false.
    look.showsIcon = showsAnything(window->windowHandle()->icon());
    look.minimumSize = window->minimumSize();
    look.maximumSize = window->maximumSize();
    look.background = window->palette().color(QPalette::Window);
    look.fillsBackground = window->autoFillBackground();
    // The search goes down through all levels, so a widget nested inside another is counted too.
    look.childWidgets = window->findChildren<QWidget*>().size();
    if (auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"))) {
        look.imageGeometry = image->geometry();
        look.imageStretched = image->hasScaledContents();
        look.imageFrameWidth = image->frameWidth();
        look.pictureSize = image->pixmap().size();
        look.imageFocus = image->focusPolicy();
    }
    return look;
}

} // namespace

class AboutWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachShowingIsBuiltAfreshTheSameWay();
    void showingRunsModallyUntilClosed();
    void keysDoNothing_data();
    void keysDoNothing();
    void clicksDoNothing();
    void mainWindowTakesNoInputWhileShown();
    void openLocationDuringAShowingReachesTheOpener();
};

void AboutWindowTest::initTestCase()
{
    // The About window must show no icon even when the program has one.
    QApplication::setWindowIcon(applicationIcon());
    // Checks the premise of the later icon test: if the program's own icon were not seen here,
    // finding none on the About window would prove nothing.
    QVERIFY(showsAnything(QApplication::windowIcon()));
}

// Shows one FrmAbout twice and spoils the first window in between, so that anything carried over
// to the second showing turns up as a difference between the two looks.
void AboutWindowTest::eachShowingIsBuiltAfreshTheSameWay()
{
    RecordingOpener opener;
    FrmAbout about(opener);

    WindowLook first;
    const Showing firstShowing = showAndInspect(about, [&](QWidget* window) {
        // The look has to be taken before the changes below, so that it holds the window as it was
        // built.
        first = lookOf(window);
        // Whatever a showing does to its window must not reach the next one.
        window->move(window->pos() + QPoint(40, 30));
        window->setWindowTitle(QStringLiteral("changed"));
        if (auto* image = window->findChild<QLabel*>(QStringLiteral("Image1")))
            image->move(0, 0);
    });
    WindowLook second;
    const Showing secondShowing =
        showAndInspect(about, [&](QWidget* window) { second = lookOf(window); });

    QVERIFY(firstShowing.shown);
    QVERIFY(secondShowing.shown);
    QVERIFY(firstShowing.destroyedAfterwards);
    QVERIFY(secondShowing.destroyedAfterwards);
    // Since both looks are equal, the checks below on the first one hold for the second as well.
    QVERIFY(first == second);

    // The whole frame is centred, not just the client area. For a frame of 400 by 320 on a free
    // area of 1920 by 1040 starting at 0, 0, the corner belongs at (1520 / 2, 720 / 2), which is
    // 760, 360.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(first.geometry.size(), QSize(368, 292));
    const QSize frame = first.frameGeometry.size();
    QCOMPARE(first.frameGeometry.topLeft(),
             screen.topLeft() + QPoint((screen.width() - frame.width()) / 2,
                                       (screen.height() - frame.height()) / 2));
    QCOMPARE(first.title, QString::fromUtf16(ProductTitle));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(first.minimumSize, QSize(368, 292));
    QCOMPARE(first.maximumSize, QSize(368, 292));
    QVERIFY(!first.hasOwner);
    QVERIFY(!first.showsIcon);
    QCOMPARE(first.modality, Qt::ApplicationModal);
    QVERIFY(first.modal);

    // The window types share bits, and Qt::Tool contains those of Qt::Dialog and Qt::Popup, so the
    // type is compared whole under its mask instead of being tested as a flag.
    QCOMPARE(first.flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(first.flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(first.flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(first.flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!first.flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!first.flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!first.flags.testFlag(Qt::WindowContextHelpButtonHint));

    QCOMPARE(first.background, QColor(203, 227, 239));
    QVERIFY(first.fillsBackground);
    // The picture label is the only widget inside the window.
    QCOMPARE(first.childWidgets, 1);
    // The picture starts 2 pixels above and to the left of the client area and ends exactly at its
    // far edges: -2 + 370 = 368 and -2 + 294 = 292.
    QCOMPARE(first.imageGeometry, QRect(-2, -2, 370, 294));
    QCOMPARE(first.pictureSize, QSize(370, 294));
    QVERIFY(!first.imageStretched);
    QCOMPARE(first.imageFrameWidth, 0);
    QCOMPARE(first.imageFocus, Qt::NoFocus);
}

void AboutWindowTest::showingRunsModallyUntilClosed()
{
    RecordingOpener opener;
    FrmAbout about(opener);

    bool wasVisibleWhenInspected = false;
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        wasVisibleWhenInspected = window->isVisible();
        // A failing check inside the lambda leaves only the lambda. The failure is still recorded,
        // but the showing goes on and the checks after it run as well.
        QCOMPARE(QApplication::activeModalWidget(), window);
    });

    QVERIFY(showing.shown);
    QVERIFY(wasVisibleWhenInspected);
    QVERIFY(showing.closedByCloseEvent);
    QVERIFY(showing.destroyedAfterwards);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void AboutWindowTest::keysDoNothing_data()
{
    // The type of each value in a row must match its column exactly, hence the int casts and the
    // spelled-out modifiers below.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier);
    // The key press goes straight to the widget and passes no window manager, so it is not a
    // request to close. The window manager test covers the real Alt+F4.
    QTest::newRow("Alt+F4 as a key") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::AltModifier);
}

void AboutWindowTest::keysDoNothing()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    RecordingOpener opener;
    FrmAbout about(opener);

    bool openAfterKey = false;
    QRect geometryBefore;
    QRect geometryAfter;
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        geometryBefore = window->geometry();
        QTest::keyClick(window, Qt::Key(key), modifiers);
        // Lets anything the key press has queued take effect before the window is looked at.
        QApplication::processEvents();
        openAfterKey = window->isVisible();
        geometryAfter = window->geometry();
    });

    QVERIFY(showing.shown);
    QVERIFY(openAfterKey);
    QCOMPARE(geometryAfter, geometryBefore);
    QVERIFY(showing.closedByCloseEvent);
    QVERIFY(showing.destroyedAfterwards);
}

void AboutWindowTest::clicksDoNothing()
{
    RecordingOpener opener;
    FrmAbout about(opener);

    bool openAfterClicks = false;
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image);
        QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseDClick(image, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseClick(image, Qt::RightButton, {}, QPoint(50, 60));
        // The last pixel of a client area of 368 by 292, at its bottom right corner.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(367, 291));
        QApplication::processEvents();
        openAfterClicks = window->isVisible();
    });

    QVERIFY(showing.shown);
    QVERIFY(openAfterClicks);
    QVERIFY(showing.closedByCloseEvent);
    QVERIFY(opener.calls.isEmpty());
}

void AboutWindowTest::mainWindowTakesNoInputWhileShown()
{
    QWidget mainWindow;
    auto* button = new QPushButton(QStringLiteral("Play"), &mainWindow);
    // The centre is ((10 + 129) / 2, (10 + 49) / 2), which is 69, 29. The button is a direct child
    // of the main window, so this point also serves as a position in that window.
    button->setGeometry(10, 10, 120, 40);
    mainWindow.resize(300, 200);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QSignalSpy clicked(button, &QPushButton::clicked);

    RecordingOpener opener;
    FrmAbout about(opener);
    // Clicks go through the window system, where a modal window blocks them.
    const QPoint buttonCentre = button->geometry().center();
    const Showing showing = showAndInspect(about, [&](QWidget*) {
        QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, buttonCentre);
        QApplication::processEvents();
    });

    QVERIFY(showing.shown);
    QVERIFY(showing.closedByCloseEvent);
    QCOMPARE(clicked.count(), 0);

    // The same click now gets through, which shows that the count of zero came from the modal
    // window and not from a click that missed the button.
    QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, buttonCentre);
    QCOMPARE(clicked.count(), 1);
}

void AboutWindowTest::openLocationDuringAShowingReachesTheOpener()
{
    RecordingOpener opener;
    FrmAbout about(opener);
    qint32 answer = 0;
    bool openAfterwards = false;
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        // OpenLocation takes the text by reference and may write to it, so it needs a variable and
        // not a temporary.
        QString location = QStringLiteral("https://www.tavrinel.org/ambrelle");
        answer = about.OpenLocation(location, 1);
        openAfterwards = window->isVisible();
    });

    QVERIFY(showing.shown);
    QCOMPARE(answer, OpenSucceeded);
    QCOMPARE(opener.calls.size(), 1);
    QCOMPARE(opener.calls[0].verb, QByteArray("open"));
    QCOMPARE(opener.calls[0].location, QByteArray("https://www.tavrinel.org/ambrelle"));
    QCOMPARE(opener.calls[0].showCommand, 1);
    QVERIFY(openAfterwards);
    QVERIFY(showing.closedByCloseEvent);
}

// Creates the application object before any slot runs, which the widgets and pixmaps above depend
// on.
QTEST_MAIN(AboutWindowTest)
#include "tst_about_window.moc"
