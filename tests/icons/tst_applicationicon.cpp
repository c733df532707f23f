// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/icons/ApplicationIcon.h"

#include <algorithm>

#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtEndian>
#include <QtTest>

namespace {

// Only full opacity with all three channels at zero counts. A half-covered black edge pixel is
// neither ink nor transparent here, so an anti-aliased icon fails the tests that use these two.
bool IsInk(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

bool IsTransparent(QRgb pixel)
{
    return qAlpha(pixel) == 0;
}

// The format is fixed to ARGB32 because the .ico test compares whole images, and ReadIco builds
// its pictures in that format. QIcon may hand back a smaller pixmap than was asked for, so a
// caller that loops up to size has to know the image really has that size.
QImage IconImage(int size)
{
    return ambrelle::ApplicationIcon()
        .pixmap(QSize(size, size))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The rows come out in ascending order, and the stave tests build on that: they take first() as
// the top line, last() as the bottom one and differences of neighbours as the spacing. A single
// pixel that is not ink ends the scan of its row and rules the row out.
QList<int> FullWidthRows(const QImage& image)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        bool full = true;
        for (int x = 0; x < image.width() && full; ++x)
            full = IsInk(image.pixel(x, y));
        if (full)
            rows.append(y);
    }
    return rows;
}

// The bytes are read as little-endian whatever the machine's own order is, and the position need
// not be aligned.
quint16 Word(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 DoubleWord(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The standard 16-colour palette; a BMP stores blue, green, red, 0, which reads as 0x00RRGGBB.
const quint32 StandardPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

struct IcoImage {
    int size = 0;
    QImage picture; // what the icon shows: ink where the mask is clear, transparent elsewhere
};

// Reads every image of the .ico, checking on the way that each is a 16-colour BMP with an AND mask.
QList<IcoImage> ReadIco(const QByteArray& file)
{
    QList<IcoImage> images;
    // The header is three 16-bit words: a zero, the type, where 1 means icon and 2 would be a
    // cursor, and the number of images.
    if (file.size() < 6 || Word(file, 0) != 0 || Word(file, 2) != 1) {
        qWarning("not an icon file");
        return images;
    }
    const int count = Word(file, 4);
    for (int entry = 0; entry < count; ++entry) {
        // Directory entries of 16 bytes follow the 6-byte header, so entry 0 starts at byte 6 and
        // entry 1 at byte 22.
        const qsizetype at = 6 + 16 * entry;
        // The single bytes go through quint8 because char may be signed, and a value above 127
        // would then come out negative.
        const int size = quint8(file[at]);
        const int height = quint8(file[at + 1]);
        const int colours = quint8(file[at + 2]);
        const int planes = Word(file, at + 4);
        const int bits = Word(file, at + 6);
        const quint32 length = DoubleWord(file, at + 8);
        const quint32 offset = DoubleWord(file, at + 12);
        if (height != size || colours != 16 || planes != 1 || bits != 4 ||
            offset + length > quint32(file.size())) {
            qWarning("entry %d: %dx%d, %d colours, %d planes, %d bits", entry, size, height,
                     colours, planes, bits);
            // One bad entry discards the images already read as well, so the caller sees an empty
            // list and fails on the count; the warning says why.
            return {};
        }
        const QByteArray bmp = file.mid(offset, length);
        // Each row is padded to whole 32-bit units. At size 16 a colour row is (64 + 31) / 32 * 4
        // = 8 bytes and a mask row (16 + 31) / 32 * 4 = 4 bytes; at size 32 they are 16 and 4.
        const int colourRow = (size * 4 + 31) / 32 * 4;
        const int maskRow = (size + 31) / 32 * 4;
        const int paletteStart = 40;
        const int colourStart = paletteStart + 16 * 4;
        // At size 16 the colours start at 40 + 64 = 104 and the mask at 104 + 8 * 16 = 232, which
        // makes the whole bitmap 232 + 4 * 16 = 296 bytes.
        const int maskStart = colourStart + colourRow * size;
        // The bitmap's header gives twice the height, since it counts the mask's rows along with
        // the colour rows: 32 for the 16-pixel image. The length must match exactly, so neither a
        // cut-off mask nor trailing bytes get through.
        if (DoubleWord(bmp, 0) != 40 || qint32(DoubleWord(bmp, 4)) != size ||
            qint32(DoubleWord(bmp, 8)) != 2 * size || Word(bmp, 12) != 1 || Word(bmp, 14) != 4 ||
            DoubleWord(bmp, 16) != 0 || bmp.size() != maskStart + maskRow * size) {
            qWarning("entry %d: not a plain 4-bit bitmap with a mask of %d bytes", entry,
                     maskRow * size);
            return {};
        }
        for (int index = 0; index < 16; ++index) {
            // All four bytes are compared at once, so the unused fourth byte has to be zero too.
            if (DoubleWord(bmp, paletteStart + 4 * index) != StandardPalette[index]) {
                qWarning("entry %d: palette colour %d is not the standard one", entry, index);
                return {};
            }
        }
        QImage picture(size, size, QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y) {
            const int stored = size - 1 - y; // rows are stored bottom-up
            for (int x = 0; x < size; ++x) {
                // Two pixels share a byte, the left one in the high half: x = 5 is the low half of
                // byte 2 in its row.
                const quint8 pair = quint8(bmp[colourStart + stored * colourRow + x / 2]);
                const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
                // Mask bits run from the highest down: x = 10 is in byte 1, under 0x80 >> 2 =
                // 0x20.
                const bool masked =
                    quint8(bmp[maskStart + stored * maskRow + x / 8]) & (0x80 >> (x % 8));
                // Under a set mask bit a colour other than black would invert the background.
                if (index != 0) {
                    qWarning("entry %d: pixel (%d, %d) has colour %d", entry, x, y, index);
                    return {};
                }
                // Every colour index is 0 by now, so the mask alone decides between ink and
                // nothing.
                picture.setPixel(x, y, masked ? qRgba(0, 0, 0, 0) : qRgba(0, 0, 0, 255));
            }
        }
        images.append({size, picture});
    }
    return images;
}

const QString IconFolder = QStringLiteral(AMBRELLE_SOURCE_DIR "/app/icons/hicolor/");

// arg() fills both places marked %1, giving "48x48/apps/ambrelle.png" for 48. A file that cannot
// be loaded gives a null image, which the caller notices by its size.
QImage InstalledPng(int size)
{
    return QImage(IconFolder + QStringLiteral("%1x%1/apps/ambrelle.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32);
}

// A null image means the SVG could not be read. The fill matters because a new QImage holds
// undefined pixels, and whatever the drawing leaves uncovered has to be transparent for the
// comparison of alpha.
QImage ScalableAt(int size)
{
    QSvgRenderer renderer(IconFolder + QStringLiteral("scalable/apps/ambrelle.svg"));
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (!renderer.isValid())
        return {};
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

// The first tests settle what the window icon itself looks like; the last two then hold the SVG,
// the installed PNGs and the .ico against it, so a change to the drawing has to be made in all of
// them.
class ApplicationIconTest : public QObject
{
    Q_OBJECT

private slots:
    void holdsBothSizes()
    {
        const QList<QSize> sizes = ambrelle::ApplicationIcon().availableSizes();
        QCOMPARE(sizes.size(), 2);
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
    }

    // The two stave tests call this function for their own rows, so a size added here is tested
    // there as well.
    void everyPixelIsBlackOrTransparent_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32") << 32;
    }

    void everyPixelIsBlackOrTransparent()
    {
        QFETCH(int, size);
        const QImage image = IconImage(size);
        // Without this check a smaller pixmap would be read outside its bounds in the loops below.
        QCOMPARE(image.size(), QSize(size, size));
        int ink = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (!IsInk(pixel) && !IsTransparent(pixel))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is #%3")
                                         .arg(x)
                                         .arg(y)
                                         .arg(pixel, 8, 16, QLatin1Char('0'))));
                ink += IsInk(pixel);
            }
        }
        QVERIFY2(ink > 0 && ink < size * size, "the icon is neither blank nor solid");
    }

    void fiveEvenStaveLinesSpanTheWidth_data() { everyPixelIsBlackOrTransparent_data(); }

    void fiveEvenStaveLinesSpanTheWidth()
    {
        QFETCH(int, size);
        const QList<int> rows = FullWidthRows(IconImage(size));
        // The count comes first because the lines below index into the list.
        QCOMPARE(rows.size(), 5);
        const int spacing = rows[1] - rows[0];
        // A spacing above 1 leaves at least one free row between neighbouring lines.
        QVERIFY(spacing > 1);
        for (int line = 2; line < rows.size(); ++line)
            QCOMPARE(rows[line] - rows[line - 1], spacing);
    }

    // Stems and flags rise above the stave; heads and the sharp sit on it between the lines.
    void notesAndSharpAreDrawnOnTheStave_data() { everyPixelIsBlackOrTransparent_data(); }

    void notesAndSharpAreDrawnOnTheStave()
    {
        QFETCH(int, size);
        const QImage image = IconImage(size);
        const QList<int> lines = FullWidthRows(image);
        // first() and last() below need a list with something in it.
        QVERIFY(!lines.isEmpty());
        int above = 0;
        int within = 0;
        for (int y = 0; y < size; ++y) {
            if (lines.contains(y))
                continue;
            for (int x = 0; x < size; ++x) {
                if (!IsInk(image.pixel(x, y)))
                    continue;
                // Rows of the stave lines were skipped above, so "within" counts ink strictly
                // between lines. Ink below the last line counts for neither.
                if (y < lines.first())
                    ++above;
                else if (y < lines.last())
                    ++within;
            }
        }
        QVERIFY2(above > 0, "nothing rises above the stave");
        QVERIFY2(within > 0, "nothing is drawn between the stave lines");
    }

    // What a software centre shows: the SVG and the PNGs of the larger sizes are one
    // drawing, the 32-pixel icon's. The SVG drawn at 32 pixels is that icon itself, and
    // at each larger size it is the PNG installed for that size, within the rounding of
    // a pixel's share of ink.
    void softwareCentreSizesAreTheWindowIconsDrawing_data()
    {
        // The tolerance is in steps of alpha, out of 255. From 32 to 48 the drawing grows by 1.5,
        // so an edge at an odd position falls in the middle of a pixel and is partly covered,
        // which leaves room for rounding. The other sizes are whole multiples and must match
        // exactly.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("32, the window icon") << 32 << 0;
        QTest::newRow("48") << 48 << 3;
        QTest::newRow("64") << 64 << 0;
        QTest::newRow("128") << 128 << 0;
        QTest::newRow("256") << 256 << 0;
    }

    void softwareCentreSizesAreTheWindowIconsDrawing()
    {
        QFETCH(int, size);
        QFETCH(int, tolerance);
        const QImage drawn = size == 32 ? IconImage(32) : InstalledPng(size);
        QCOMPARE(drawn.size(), QSize(size, size));
        const QImage scalable = ScalableAt(size);
        QVERIFY2(!scalable.isNull(), "the SVG cannot be read");
        int worst = 0;
        QPoint where;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                // A fully transparent pixel may carry any colour, so only visible ones must be
                // black. After that the comparison with the SVG needs alpha alone.
                if (qAlpha(pixel) > 0 && (qRed(pixel) | qGreen(pixel) | qBlue(pixel)) != 0)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is not black").arg(x).arg(y)));
                const int difference = qAbs(qAlpha(pixel) - qAlpha(scalable.pixel(x, y)));
                // Strictly greater keeps the first pixel with the worst difference, which is the
                // one the message names.
                if (difference > worst) {
                    worst = difference;
                    where = {x, y};
                }
            }
        }
        QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("at (%1, %2) the ink differs by %3")
                                                    .arg(where.x())
                                                    .arg(where.y())
                                                    .arg(worst)));
    }

    void icoHoldsTheSamePicturesAsFourBitBitmaps()
    {
        QFile file(QStringLiteral(AMBRELLE_SOURCE_DIR "/app/icons/ambrelle.ico"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        const QList<IcoImage> images = ReadIco(file.readAll());
        QCOMPARE(images.size(), 2);
        QList<int> sizes;
        for (const IcoImage& image : images) {
            sizes.append(image.size);
            QCOMPARE(image.picture, IconImage(image.size));
        }
        // The order of the images within the .ico is left open; only the two sizes are required.
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, QList<int>({16, 32}));
    }
};

// Pixmaps need a GUI application, which this macro creates.
QTEST_MAIN(ApplicationIconTest)
#include "tst_applicationicon.moc"
