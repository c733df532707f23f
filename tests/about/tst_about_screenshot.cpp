// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/FrmAbout.h"
#include "tests/support/ModalShowing.h"
#include "tests/support/RecordingOpener.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Two less than the 370 by 294 picture each way, as its first two columns and rows fall outside
// the client area.
constexpr int ClientWidth = 368;
constexpr int ClientHeight = 292;
// qRgb sets full alpha, as QImage::pixel does for RGB32 images, so the values can be compared
// directly.
const QRgb BackColor = qRgb(203, 227, 239);

// A row (horizontal) or column of pixels, as the list of their colours.
QList<QRgb> line(const QImage& image, Qt::Orientation orientation, int index, int from, int count)
{
    // index selects the row or column, while from and count run along it; the whole stretch must
    // lie inside the image.
    QList<QRgb> pixels;
    for (int i = from; i < from + count; ++i)
        pixels.append(orientation == Qt::Horizontal ? image.pixel(i, index)
                                                    : image.pixel(index, i));
    return pixels;
}

// Empty when the lines match. The loop runs over seen, so expected must be at least as long. The
// mask drops the alpha byte, leaving six hex digits: 203, 227, 239 reads as #cbe3ef.
QString firstDifference(const QList<QRgb>& seen, const QList<QRgb>& expected)
{
    for (int i = 0; i < seen.size(); ++i)
        if (seen[i] != expected[i])
            return QStringLiteral("pixel %1 is #%2, the picture has #%3")
                .arg(i)
                .arg(seen[i] & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                .arg(expected[i] & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    return {};
}

} // namespace

// Reads what the X server shows of the window's client area and compares it with the
// logo picture itself, decoded from the program's resources.
class AboutScreenshotTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void edgesShowThePictureFromColumnAndRowTwo_data();
    void edgesShowThePictureFromColumnAndRowTwo();
    void clientAreaShowsOnlyThePicture();

private:
    QImage logo_;
    // The last grab taken in initTestCase; the other slots examine it after the window is gone.
    QImage client_;
};

void AboutScreenshotTest::initTestCase()
{
    QVERIFY(logo_.load(QStringLiteral(":/about/logo/logo.jpg")));
    // Same format as the grab, so that images and single pixels compare by colour.
    logo_ = logo_.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(logo_.size(), QSize(370, 294));
    // The edge checks can only tell a shifted picture if its edges differ from the lines
    // next to them.
    QVERIFY(line(logo_, Qt::Horizontal, 2, 0, 370) != line(logo_, Qt::Horizontal, 1, 0, 370));
    QVERIFY(line(logo_, Qt::Vertical, 2, 0, 294) != line(logo_, Qt::Vertical, 1, 0, 294));

    RecordingOpener opener;
    FrmAbout about(opener);
    // Covers picture columns 2 to 369 and rows 2 to 293.
    const QImage expected = logo_.copy(2, 2, ClientWidth, ClientHeight);
    const Showing showing = showAndInspect(about, [&](QWidget* window) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Window id 0 below grabs from the screen rather than from one window, so the client area
        // has to be located by its global position.
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        // Every call overwrites client_, which is how the final state outlives the wait.
        const auto grab = [&] {
            client_ = window->screen()
                          ->grabWindow(0, origin.x(), origin.y(), ClientWidth, ClientHeight)
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
            return client_;
        };
        // Wait for the first complete paint to reach the screen. Should the picture never
        // show whole, the cases below tell from the last grab what is wrong.
        if (!QTest::qWaitFor([&] { return grab() == expected; }, 20000))
            qInfo("The client area never showed the whole picture.");
    });
    QVERIFY(showing.shown);
    QVERIFY(showing.closedByCloseEvent);
    // If the lambda returned early, client_ is still null and fails here, before any slot reads
    // pixels from it.
    QCOMPARE(client_.size(), QSize(ClientWidth, ClientHeight));
}

void AboutScreenshotTest::edgesShowThePictureFromColumnAndRowTwo_data()
{
    // Each pictureLine is clientLine + 2: the bottom row is 291 + 2 = 293, the right column 367 +
    // 2 = 369.
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("clientLine");
    QTest::addColumn<int>("pictureLine");

    QTest::newRow("top row shows picture row 2") << Qt::Horizontal << 0 << 2;
    QTest::newRow("left column shows picture column 2") << Qt::Vertical << 0 << 2;
    QTest::newRow("bottom row shows the picture's last row")
        << Qt::Horizontal << ClientHeight - 1 << 293;
    QTest::newRow("right column shows the picture's last column")
        << Qt::Vertical << ClientWidth - 1 << 369;
}

void AboutScreenshotTest::edgesShowThePictureFromColumnAndRowTwo()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, clientLine);
    QFETCH(int, pictureLine);

    const int length = orientation == Qt::Horizontal ? ClientWidth : ClientHeight;
    const QList<QRgb> seen = line(client_, orientation, clientLine, 0, length);
    // The shift applies along the line too, so the picture's line is read from pixel 2 on. With
    // the lengths equal, firstDifference stays within both lists.
    const QList<QRgb> expected = line(logo_, orientation, pictureLine, 2, length);

    // Checked first, because an uncovered edge gets a clearer message this way than as a differing
    // pixel.
    QVERIFY2(!seen.contains(BackColor), "the background colour shows at the edge");
    const QString difference = firstDifference(seen, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void AboutScreenshotTest::clientAreaShowsOnlyThePicture()
{
    int backgroundPixels = 0;
    int otherThanPicture = 0;
    for (int y = 0; y < ClientHeight; ++y) {
        for (int x = 0; x < ClientWidth; ++x) {
            const QRgb pixel = client_.pixel(x, y);
            const QRgb picture = logo_.pixel(x + 2, y + 2);
            // A background pixel where the picture has another colour counts in both totals.
            // Comparing this one first tells an uncovered area from a wrongly drawn picture.
            if (pixel == BackColor && picture != BackColor)
                ++backgroundPixels;
            if (pixel != picture)
                ++otherThanPicture;
        }
    }
    QCOMPARE(backgroundPixels, 0);
    QCOMPARE(otherThanPicture, 0);
}

// Supplies main with an application object for the widgets. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(AboutScreenshotTest)
#include "tst_about_screenshot.moc"
