// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/WindowShot.h"

#include "app/FrmFM.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationFile.h"
#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"

#include <QFile>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Takes pictures of the real window and checks pixel colours at points worked out from widget
// geometry, plus the window's icon. Each test has its own folder, recorders and window, with the
// window declared last so that it is destroyed first. Points are in window coordinates and are
// used directly as image pixels, which holds only on a screen with one device pixel per pixel.
// Pictures are saved to the temporary folder before their checks, so a failed run still leaves one
// to look at.
const QColor WindowColor(224, 251, 204);
const QColor CellColor(192, 255, 192);
const QColor GridLineColor(192, 192, 192);

// The point has to lie inside the image; it isn't scaled by the image's device pixel ratio.
QColor At(const QImage& shot, QPoint p)
{
    return QColor(shot.pixel(p));
}

} // namespace

class FrmFMScreenshotTest : public QObject
{
    Q_OBJECT

private slots:
    void freshWindowShowsItsColours();
    void longTableScrollsOnlyVertically();
    void iconIsBlackOnTransparent();
};

void FrmFMScreenshotTest::freshWindowShowsItsColours()
{
    QTemporaryDir folder;
    RecordingMessageBox messages;
    RecordingOpener opener;
    FrmFM window({messages, opener, folder.path(), QString(), "www.maker.example",
                  MpvEngineFactory(AudioOutput::discard())});
    // Shown as created: one row of empty cells, before the header or any station.
    window.show();
    // Until the window is exposed there may be nothing painted to grab.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FlexGrid& grid = window.mfg1();
    const QRect firstCell = grid.visualRect(grid.cells().index(0, 0));
    // visualRect() is in viewport coordinates. Mapping it from the grid itself is right only
    // because no frame or visible header shifts the viewport.
    const QPoint cellInWindow = grid.mapTo(&window, firstCell.center());
    const QImage shot = WindowShotShowing(
        window, [&](const QImage& grab) { return At(grab, cellInWindow) == CellColor; });
    shot.save(QDir::temp().filePath("ambrelle-fresh-window.png"));
    QCOMPARE(shot.size(), QSize(440, 394));

    // The strips the children leave free.
    for (const QPoint& p : {QPoint(1, 150), QPoint(200, 1), QPoint(438, 150), QPoint(438, 330),
                            QPoint(200, 386), QPoint(10, 392)})
        QCOMPARE(At(shot, p), WindowColor);

    // Repeats the condition of the grab on the image that was finally returned.
    QCOMPARE(At(shot, cellInWindow), CellColor);
    // A cell's visualRect() leaves out its grid line, so the line is one pixel past the right
    // edge.
    const QPoint gridLine =
        grid.mapTo(&window, QPoint(firstCell.right() + 1, firstCell.center().y()));
    QCOMPARE(At(shot, gridLine), GridLineColor);
    // Below the only row, the table shows the window's own colour, with no border.
    QCOMPARE(At(shot, grid.mapTo(&window, QPoint(firstCell.center().x(), 60))), WindowColor);
    QCOMPARE(At(shot, grid.mapTo(&window, QPoint(0, 80))), WindowColor);

    // Around its text the label lets the player show through.
    const QRect label = window.Label3().geometry();
    // Compares a pixel just inside the label's left edge with one outside it at the same height: x
    // 289 with 285, at y 265 and 287. The text is centred, so it doesn't reach these corners.
    for (int y : {label.top() + 1, label.bottom() - 1})
        QCOMPARE(At(shot, QPoint(label.left() + 1, y)), At(shot, QPoint(label.left() - 3, y)));
}

void FrmFMScreenshotTest::longTableScrollsOnlyVertically()
{
    QTemporaryDir folder;
    QFile file(StationFilePath(folder.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The separator goes before each record but the first. Fields of 400 letters are far wider
    // than their columns, so a grid that could scroll sideways would do so here.
    for (int i = 1; i <= 200; ++i)
        file.write((i > 1 ? "$*^*$" : "") + QByteArray(400, 'W') + "'#^#'" + QByteArray(400, 'L') +
                   "'#^#'Music'#^#'RD'#^#'http://127.0.0.1/" + QByteArray::number(i));
    file.close();
    RecordingMessageBox messages;
    RecordingOpener opener;
    FrmFM window({messages, opener, folder.path(), QString(), "www.maker.example",
                  MpvEngineFactory(AudioOutput::discard())});
    window.Open();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // 200 stations and the header.
    QCOMPARE(window.mfg1().cells().rows(), 201);
    QVERIFY(messages.shown.isEmpty());
    // The bar may appear only after a later layout pass, so this waits; the check for a horizontal
    // bar means something only after that.
    QTRY_VERIFY(window.mfg1().verticalScrollBar()->isVisible());
    QVERIFY(!window.mfg1().horizontalScrollBar()->isVisible());

    const QImage shot = WindowShot(window);
    shot.save(QDir::temp().filePath("ambrelle-long-table.png"));
    // The scroll bar stands at the table's right edge, and the bottom of the table
    // shows rows, where a horizontal bar would have been.
    const QScrollBar* bar = window.mfg1().verticalScrollBar();
    const QPoint barInWindow = bar->mapTo(&window, bar->rect().center());
    QVERIFY(At(shot, barInWindow) != CellColor);
    QVERIFY(barInWindow.x() > 400 && barInWindow.x() < 436);
    const QRect table = window.mfg1().geometry();
    // x 380 is left of the vertical bar, and y 382 is the table's last row but one. A grid line
    // may fall there, so its colour is accepted as well.
    const QColor bottom = At(shot, QPoint(table.left() + 380, table.bottom() - 1));
    QVERIFY2(bottom == CellColor || bottom == GridLineColor, qPrintable(bottom.name()));
}

void FrmFMScreenshotTest::iconIsBlackOnTransparent()
{
    QTemporaryDir folder;
    RecordingMessageBox messages;
    RecordingOpener opener;
    FrmFM window({messages, opener, folder.path(), QString(), QString(),
                  MpvEngineFactory(AudioOutput::discard())});
    // The picture must come out at exactly the size asked for, at both sizes.
    for (int side : {16, 32}) {
        const QImage icon =
            window.windowIcon().pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), QSize(side, side));
        int black = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor c = icon.pixelColor(x, y);
                // Partly transparent edge pixels are refused too; a fully transparent pixel may
                // hold any colour.
                QVERIFY(c.alpha() == 0 || (c.alpha() == 255 && c.rgb() == qRgb(0, 0, 0)));
                black += c.alpha() == 255;
            }
        }
        // More than five full rows' worth, 80 of 256 pixels at size 16 and 160 of 1024 at size 32,
        // so an empty icon can't pass.
        QVERIFY(black > side * 5);
    }
}

QTEST_MAIN(FrmFMScreenshotTest)
#include "tst_frmfm_screenshot.moc"
