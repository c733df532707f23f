// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"

#include "app/FrmFM.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationFile.h"
#include "playback/view/WM.h"
#include "tests/support/ScreenInk.h"
#include "tests/support/WindowShot.h"

#include <QAbstractButton>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;
using namespace ambrelle::testing;
using ambrelle::testing::ScreenInk;

namespace {

constexpr int Scale = 2;
const QColor WindowColor(224, 251, 204);
const QColor CellColor(192, 255, 192);
const QColor GridLineColor(192, 192, 192);

QRect Scaled(const QRect& r)
{
    return QRect(r.topLeft() * Scale, r.size() * Scale);
}

// The bounding box of the pixels of an area that are not its background.
QRect InkBox(const QImage& shot, const QRect& area)
{
    const QColor back = ScreenInk::background(shot, area);
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (ScreenInk::contrast(QColor(shot.pixel(x, y)), back) >= 3.0)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The window on a screen of twice the density (QT_SCALE_FACTOR=2): the same
// layout in twice the pixels, drawn at the screen's own resolution.
class FrmFMScaledTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowKeepsItsLayoutInTwiceThePixels();
    void typePicturesAreDrawnSharp();

private:
    QTemporaryDir folder_;
    RecordingMessageBox messages_;
    RecordingOpener opener_;
    std::unique_ptr<FrmFM> window_;
    QImage shot_;
};

void FrmFMScaledTest::initTestCase()
{
    QFile file(StationFilePath(folder_.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "Radio Wide Name'#^#'Somewhere Far'#^#'Ambient (MP3)'#^#'RD'#^#'http://127.0.0.1:9/a$*^*$"
        "Web Stream Name'#^#'Elsewhere Town'#^#'Eclectic (AAC)'#^#'WEB'#^#'http://127.0.0.1:9/b");
    file.close();
    window_ = std::make_unique<FrmFM>(FrmFMServices{messages_, opener_, folder_.path(), QString(),
                                                    "www.maker.example",
                                                    MpvEngineFactory(AudioOutput::discard())});
    window_->Open();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->devicePixelRatio(), qreal(Scale));
    // The first station row is drawn last.
    FlexGrid& grid = window_->mfg1();
    const QRect firstRow =
        InWindow(*grid.viewport(), grid.visualRect(grid.cells().index(1, 0)), *window_);
    const QPoint inFirstRow(firstRow.left() * Scale + 10, firstRow.center().y() * Scale - 2);
    shot_ = WindowShotShowing(
        *window_, [&](const QImage& grab) { return QColor(grab.pixel(inFirstRow)) == CellColor; });
    shot_.save(QDir::temp().filePath("ambrelle-scaled-window.png"));
}

void FrmFMScaledTest::windowKeepsItsLayoutInTwiceThePixels()
{
    QCOMPARE(window_->size(), QSize(440, 394));
    QCOMPARE(shot_.size(), QSize(880, 788));

    // The strips the children leave free, where they are at one pixel a pixel.
    for (const QPoint& p : {QPoint(1, 150), QPoint(200, 1), QPoint(438, 150), QPoint(438, 330),
                            QPoint(200, 386), QPoint(10, 392)})
        QCOMPARE(QColor(shot_.pixel(p * Scale)), WindowColor);

    // The table's grid lines close its columns of 500, 2000, 1500, 1745 and 750
    // twips (33, 133, 100, 116 and 50 pixels at 96 dpi) on each column's last
    // pixel, at twice those places.
    FlexGrid& grid = window_->mfg1();
    const QRect firstRow =
        InWindow(*grid.viewport(), grid.visualRect(grid.cells().index(1, 0)), *window_);
    const int y = firstRow.center().y() * Scale;
    QList<int> lines;
    for (int x = 0; x < 440 * Scale; ++x) {
        if (QColor(shot_.pixel(x, y)) == GridLineColor && (lines.isEmpty() || x > lines.back() + 1))
            lines.append(x);
    }
    const QList<int> edges{33, 166, 266, 382, 432};
    QCOMPARE(lines.size(), edges.size());
    for (int i = 0; i < edges.size(); ++i)
        QVERIFY2(qAbs(lines[i] - (edges[i] - 1) * Scale) <= 1,
                 qPrintable(QStringLiteral("line %1 at %2, not near %3")
                                .arg(i)
                                .arg(lines[i])
                                .arg((edges[i] - 1) * Scale)));
    QCOMPARE(QColor(shot_.pixel(firstRow.left() * Scale + 10, y - 2)), CellColor);

    // The label's text stands centred in its rectangle, in front of the player.
    const QRect label = Scaled(window_->Label3().geometry());
    QCOMPARE(window_->Label3().geometry(), QRect(288, 264, 135, 25));
    const QRect text = InkBox(shot_, label);
    QVERIFY(text.isValid());
    QVERIFY2(text.height() >= 14,
             qPrintable(QStringLiteral("text %1 pixels high").arg(text.height())));
    QVERIFY2(qAbs(text.center().x() - label.center().x()) <= Scale * 2,
             qPrintable(QStringLiteral("text centred at %1, label at %2")
                            .arg(text.center().x())
                            .arg(label.center().x())));

    // The player keeps its rectangle, and its play button shows its icon within
    // the button's own doubled rectangle.
    QCOMPARE(window_->player().geometry(), QRect(3, 4, 433, 294));
    auto* play = window_->player().findChild<QAbstractButton*>(QStringLiteral("playPause"));
    QVERIFY(play);
    const QRect button = Scaled(InWindow(*play, play->rect(), *window_));
    const QRect icon = InkBox(shot_, button);
    QVERIFY(icon.isValid());
    QVERIFY(button.contains(icon));
    QVERIFY2(icon.width() >= play->iconSize().width(),
             qPrintable(QStringLiteral("icon %1 pixels wide").arg(icon.width())));
}

void FrmFMScaledTest::typePicturesAreDrawnSharp()
{
    // A picture drawn at one pixel a pixel and scaled up shows as blocks of 2 x 2
    // pixels of one colour; drawn at the screen's resolution, its strokes' edges
    // fall within such blocks.
    FlexGrid& grid = window_->mfg1();
    for (int row : {1, 2}) {
        QRect cell = Scaled(
            InWindow(*grid.viewport(), grid.visualRect(grid.cells().index(row, 4)), *window_));
        cell.moveTopLeft(QPoint(cell.left() & ~1, cell.top() & ~1));
        const QColor back = ScreenInk::background(shot_, cell);
        int inked = 0;
        int mixed = 0;
        for (int y = cell.top(); y + 1 <= cell.bottom(); y += 2) {
            for (int x = cell.left(); x + 1 <= cell.right(); x += 2) {
                const QRgb block[] = {shot_.pixel(x, y), shot_.pixel(x + 1, y),
                                      shot_.pixel(x, y + 1), shot_.pixel(x + 1, y + 1)};
                const bool ink = std::any_of(std::begin(block), std::end(block),
                                             [&](QRgb p) { return QColor(p) != back; });
                if (!ink)
                    continue;
                ++inked;
                mixed += std::any_of(std::begin(block), std::end(block),
                                     [&](QRgb p) { return p != block[0]; });
            }
        }
        QVERIFY2(inked > 20,
                 qPrintable(QStringLiteral("row %1: %2 blocks with ink").arg(row).arg(inked)));
        QVERIFY2(
            mixed * 2 >= inked,
            qPrintable(
                QStringLiteral("row %1: %2 of %3 blocks mixed").arg(row).arg(mixed).arg(inked)));
    }
}

QTEST_MAIN(FrmFMScaledTest)
#include "tst_frmfm_scaled.moc"
