// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "tests/support/ModalShowing.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"

#include "about/ProductTitle.h"
#include "app/FrmFM.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "playback/view/WM.h"

#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;
using namespace ambrelle::testing;

// Checks the window's fixed look: frame, child positions, fonts, colours, stacking and focus
// order. A new window is built before each test and destroyed after it, while the folder and the
// recorders last for the whole run, so recorded messages add up across tests. The window is
// created unopened; tests that need visible children, clicks or focus call Open() themselves. The
// folder gets no station file, so opening the window also raises the loader's message.
class FrmFMLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowHasItsFixedFrameAndCaption();
    void childrenSitAtTheirPlaces_data();
    void childrenSitAtTheirPlaces();
    void labelIsInFrontAndTakesTheClicks();
    void labelHasItsFontColourAndCursor();
    void gridStartsWithItsSettings();
    void focusStartsOnThePlayerAndSkipsTheLabel();

private:
    QTemporaryDir folder_;
    RecordingMessageBox messages_;
    RecordingOpener opener_;
    // Declared after the folder and the recorders it is built on, so it goes first even if
    // cleanup() had not reset it.
    std::unique_ptr<FrmFM> window_;
};

// Qt Test calls this before each test function and again for each data row, so every row of
// childrenSitAtTheirPlaces gets a fresh window.
void FrmFMLayoutTest::init()
{
    window_ = std::make_unique<FrmFM>(FrmFMServices{messages_, opener_, folder_.path(), QString(),
                                                    "www.maker.example",
                                                    MpvEngineFactory(AudioOutput::discard())});
}

// Runs even when a check has left the test early, so a failed test doesn't leave its window open
// for the next one.
void FrmFMLayoutTest::cleanup()
{
    window_.reset();
}

void FrmFMLayoutTest::windowHasItsFixedFrameAndCaption()
{
    const QString caption = window_->windowTitle();
    // 55 leading spaces plus the 14 characters of the title make 69.
    QCOMPARE(caption.size(), 69);
    QCOMPARE(caption, QString(55, u' ') + QString::fromUtf16(ProductTitle));

    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Qt::Tool contains the Qt::Window bit, which this window has anyway, so testing it whole
    // would always succeed. With that bit masked out, what remains is set only for dialog, popup
    // and tool windows.
    QVERIFY(!(flags & (Qt::Tool & ~Qt::Window)));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window_->minimumSize(), QSize(440, 394));
    QCOMPARE(window_->maximumSize(), QSize(440, 394));
    QCOMPARE(window_->palette().color(QPalette::Window), QColor(224, 251, 204));
    QVERIFY(window_->autoFillBackground());
    QVERIFY(!window_->windowIcon().isNull());
}

void FrmFMLayoutTest::childrenSitAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // The player covers y 4 to 297 and the table starts right below at 298. The label, x 288 to
    // 422 and y 264 to 288, lies wholly over the player.
    QTest::newRow("player") << "WM" << QRect(3, 4, 433, 294);
    QTest::newRow("station table") << "mfg1" << QRect(0, 298, 436, 86);
    QTest::newRow("label") << "Label3" << QRect(288, 264, 135, 25);
}

void FrmFMLayoutTest::childrenSitAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    window_->Open();
    // Looks among direct children only, so a widget of the same name deeper inside the player
    // can't be found instead.
    auto* child = window_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(child);
    QCOMPARE(child->geometry(), geometry);
    QVERIFY(child->isVisible());
}

void FrmFMLayoutTest::labelIsInFrontAndTakesTheClicks()
{
    window_->Open();
    const QRect label = window_->Label3().geometry();
    // Both rectangles are in the window's coordinates, so they compare directly. The label
    // overlapping the player is what makes the stacking check below meaningful.
    QVERIFY(window_->player().geometry().contains(label));
    for (const QPoint& corner : {label.topLeft(), label.bottomRight(), label.center()})
        QCOMPARE(window_->childAt(corner), &window_->Label3());
    // The click opens the About window modally, twice in a row; each time the
    // test closes it the way a user would.
    for (int showing = 0; showing < 2; ++showing) {
        QString modalTitle;
        const Showing shown = showAndInspect(
            [this] { QTest::mouseClick(&window_->Label3(), Qt::LeftButton, {}, QPoint(2, 2)); },
            [&](QWidget* modal) { modalTitle = modal->windowTitle(); });
        QVERIFY(shown.shown);
        QVERIFY(shown.closedByCloseEvent);
        QCOMPARE(modalTitle, QString::fromUtf16(ProductTitle));
        // A modal window left behind would block the second click.
        QVERIFY(!QApplication::activeModalWidget());
    }
    // The label shows the maker's address, but its click opens no location.
    QVERIFY(opener_.calls.isEmpty());
    // Opening without a station file has already recorded the loader's message, so the list isn't
    // empty. A failure in the click's handler would carry the product title, and that is what is
    // ruled out.
    for (const RecordingMessageBox::Shown& box : messages_.shown)
        QVERIFY2(box.message.title != QString::fromUtf16(ProductTitle),
                 qPrintable(box.message.text));
}

void FrmFMLayoutTest::labelHasItsFontColourAndCursor()
{
    const WebAddressLabel& label = window_->Label3();
    QCOMPARE(label.text(), QString("www.maker.example"));
    QCOMPARE(label.font().family(), QString("Arial Narrow"));
    // 11.25 points are 15 pixels at 96 dpi.
    QCOMPARE(label.font().pointSizeF(), 11.25);
    QCOMPARE(label.font().weight(), QFont::Normal);
    QVERIFY(!label.font().italic() && !label.font().underline() && !label.font().strikeOut());
    // Where the face is missing, the narrow look-alike stands in.
    const QString drawnWith = QFontInfo(label.font()).family();
    QVERIFY2(drawnWith == "Arial Narrow" || drawnWith.contains("Narrow"), qPrintable(drawnWith));
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!label.autoFillBackground());
    QVERIFY(label.alignment() & Qt::AlignHCenter);
    // Keeps the label out of the Tab order and stops a click on it from taking the focus off the
    // player.
    QCOMPARE(label.focusPolicy(), Qt::NoFocus);
    QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
}

void FrmFMLayoutTest::gridStartsWithItsSettings()
{
    FlexGrid& grid = window_->mfg1();
    // Before Open() the grid has only the header's row, still without stations.
    QCOMPARE(grid.cells().rows(), 1);
    QCOMPARE(grid.cells().cols(), 6);
    QCOMPARE(grid.cells().index(0, 0).data(Qt::BackgroundRole).value<QColor>(),
             QColor(192, 255, 192));
    QCOMPARE(grid.palette().color(QPalette::Base), QColor(224, 251, 204));
    QCOMPARE(grid.palette().color(QPalette::Text),
             QGuiApplication::palette().color(QPalette::Text));
    // The inactive group takes the application's active highlight, so the selected row keeps its
    // colour when the window loses activation.
    QCOMPARE(grid.palette().color(QPalette::Inactive, QPalette::Highlight),
             QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(grid.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(grid.frameShape(), QFrame::NoFrame);
    QVERIFY(!grid.wordWrap());
    QCOMPARE(grid.font().family(), QString("MS Sans Serif"));
    QCOMPARE(grid.font().pointSizeF(), 8.25);
    // Where the face is missing, one of its look-alikes stands in.
    const QString gridDrawnWith = QFontInfo(grid.font()).family();
    QVERIFY2(
        QStringList({"MS Sans Serif", "Liberation Sans", "DejaVu Sans"}).contains(gridDrawnWith),
        qPrintable(gridDrawnWith));
}

void FrmFMLayoutTest::focusStartsOnThePlayerAndSkipsTheLabel()
{
    window_->Open();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QWidget* player = &window_->player();
    // Focus can arrive shortly after activation, so this retries instead of checking once.
    QTRY_COMPARE(QApplication::focusWidget(), player);

    // Tab goes through the player's own controls, then to the table, never to
    // the label, and from the table back into the player.
    const auto inPlayer = [player](QWidget* w) { return w == player || player->isAncestorOf(w); };
    // The limit of 20 ends the loop if focus never leaves the player. Otherwise it stops at the
    // first widget outside, which would be the label if the label took focus.
    for (int press = 0; press < 20 && inPlayer(QApplication::focusWidget()); ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&window_->mfg1()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(inPlayer(QApplication::focusWidget()));
}

QTEST_MAIN(FrmFMLayoutTest)
#include "tst_frmfm_layout.moc"
