// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/FrmAbout.h"
#include "tests/support/ModalShowing.h"
#include "tests/support/RecordingOpener.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QTest>

#include <cstdlib>
#include <optional>

namespace {

// One marker segment of a JPEG stream; payload excludes the marker and length bytes.
struct Segment {
    quint8 marker = 0;
    QByteArray payload;
};

// Result of one readLayout walk. An empty error means the walk reached EOI; otherwise endsWithEoi
// stays false and segments holds only what was read before the failure.
struct JpegLayout {
    // In stream order, without SOI, EOI or the entropy-coded data, none of which has a length
    // field.
    QList<Segment> segments;
    bool endsWithEoi = false;
    qsizetype bytesAfterEoi = 0;
    QString error;
};

// Both at and at + 1 must lie inside data; callers check that first. The casts matter because char
// may be signed, and a byte above 0x7F would spread its sign bit over the result. Bytes 0x01 0x72
// give 256 + 114 = 370.
quint16 bigEndian16(const QByteArray& data, qsizetype at)
{
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

// Walks the stream from SOI to EOI, stepping over the entropy-coded data after each scan
// (where 0xFF is followed by a zero stuffing byte or a restart marker).
JpegLayout readLayout(const QByteArray& data)
{
    JpegLayout layout;
    if (data.size() < 4 || quint8(data[0]) != 0xFF || quint8(data[1]) != 0xD8) {
        layout.error = QStringLiteral("no SOI marker at the start");
        return layout;
    }
    qsizetype at = 2;
    // Each pass begins with at on a marker, and the condition keeps both marker bytes readable.
    while (at + 1 < data.size()) {
        if (quint8(data[at]) != 0xFF) {
            layout.error = QStringLiteral("no marker at byte %1").arg(at);
            return layout;
        }
        const quint8 marker = quint8(data[at + 1]);
        // EOI carries no length, so it must be handled before a segment header is read. In a
        // stream of 100 bytes with EOI at byte 98, 100 - (98 + 2) leaves 0 bytes after it.
        if (marker == 0xD9) {
            layout.endsWithEoi = true;
            layout.bytesAfterEoi = data.size() - (at + 2);
            return layout;
        }
        if (at + 3 >= data.size()) {
            layout.error = QStringLiteral("segment header cut short at byte %1").arg(at);
            return layout;
        }
        const quint16 length = bigEndian16(data, at + 2);
        // The length counts its own two bytes but not the marker, so anything below 2 is
        // malformed, and at + 2 + length is the first byte past the segment. This check keeps the
        // payload size from going negative and the walk from leaving the data.
        if (length < 2 || at + 2 + length > data.size()) {
            layout.error = QStringLiteral("segment length %1 at byte %2").arg(length).arg(at);
            return layout;
        }
        layout.segments.append({marker, data.mid(at + 4, length - 2)});
        // A segment at byte 2 with length 16 has a 14-byte payload starting at byte 6, and the
        // next marker is due at byte 20.
        at += 2 + length;
        // Scan data has no length, so its end is found by searching for the next real marker. The
        // search leaves at on that marker for the outer loop; if there is none, the data runs out
        // and the walk ends with the EOI error.
        if (marker == 0xDA) {
            while (at + 1 < data.size()) {
                const quint8 next = quint8(data[at + 1]);
                if (quint8(data[at]) == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                    break;
                ++at;
            }
        }
    }
    layout.error = QStringLiteral("no EOI marker");
    return layout;
}

// Returns copies in stream order, and an empty list if the marker does not occur, so callers check
// the size before they use first().
QList<Segment> segmentsWith(const JpegLayout& layout, quint8 marker)
{
    QList<Segment> found;
    for (const Segment& segment : layout.segments)
        if (segment.marker == marker)
            found.append(segment);
    return found;
}

// A resource that cannot be opened yields an empty array, which the tests check for or which then
// fails to decode.
QByteArray embeddedLogo(const QString& name = QStringLiteral("logo.jpg"))
{
    QFile file(QStringLiteral(":/about/logo/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Qt Test runs initTestCase first and skips the other slots if it fails. It fills bytes_ and
// layout_ once; the rest only read them, so they do not depend on each other's order.
class AboutLogoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isOneWellFormedJpegStream();
    void startsWithJfif101At96Dpi();
    void isBaseline370x294YCbCr420();
    void hasOneSequentialScan();
    void isAbout12KB();
    void decodesToAPictureOnWhite();
    void pictureAtTwiceTheSizeIsTheSameDrawing();
    void windowShowsThePictureForTheScreensDensity();

private:
    QByteArray bytes_;
    JpegLayout layout_;
};

void AboutLogoTest::initTestCase()
{
    bytes_ = embeddedLogo();
    QVERIFY2(!bytes_.isEmpty(), "the logo is not among the program's resources");
    // A parse error is only stored here. isOneWellFormedJpegStream reports it, while the other
    // checks work on whatever segments were read.
    layout_ = readLayout(bytes_);
}

void AboutLogoTest::isOneWellFormedJpegStream()
{
    QVERIFY2(layout_.error.isEmpty(), qPrintable(layout_.error));
    QVERIFY(layout_.endsWithEoi);
    QCOMPARE(layout_.bytesAfterEoi, 0);
}

void AboutLogoTest::startsWithJfif101At96Dpi()
{
    QVERIFY(!layout_.segments.isEmpty());
    // SOI is not in the list, so the first entry is the segment directly behind it.
    const Segment& app0 = layout_.segments.first();
    QCOMPARE(app0.marker, quint8(0xE0));
    // Identifier 5 bytes, version 2, unit 1, densities 4, thumbnail size 2: together 14, which
    // also covers the reads below.
    QVERIFY(app0.payload.size() >= 14);
    // The explicit length keeps the terminating zero in the comparison.
    QCOMPARE(app0.payload.left(5), QByteArray("JFIF\0", 5));
    QCOMPARE(quint8(app0.payload[5]), quint8(1));
    QCOMPARE(quint8(app0.payload[6]), quint8(1));
    QCOMPARE(quint8(app0.payload[7]), quint8(1)); // density in dots per inch
    QCOMPARE(bigEndian16(app0.payload, 8), quint16(96));
    QCOMPARE(bigEndian16(app0.payload, 10), quint16(96));
}

void AboutLogoTest::isBaseline370x294YCbCr420()
{
    const QList<Segment> baseline = segmentsWith(layout_, 0xC0);
    QCOMPARE(baseline.size(), 1);
    // No other kind of frame: extended, progressive, lossless or arithmetic-coded.
    for (const Segment& segment : layout_.segments) {
        // 0xC4, 0xC8 and 0xCC lie within the range of frame markers but do not start a frame:
        // Huffman tables, a reserved code and arithmetic conditioning.
        const bool otherFrame = segment.marker >= 0xC1 && segment.marker <= 0xCF &&
                                segment.marker != 0xC4 && segment.marker != 0xC8 &&
                                segment.marker != 0xCC;
        QVERIFY2(!otherFrame, qPrintable(QString::number(segment.marker, 16)));
    }

    const QByteArray& sof = baseline.first().payload;
    // Six fixed bytes (precision, height, width, component count), then three for each component
    // (id, sampling factors, quantization table). Height comes before width.
    QCOMPARE(sof.size(), 6 + 3 * 3);
    QCOMPARE(quint8(sof[0]), quint8(8));
    QCOMPARE(bigEndian16(sof, 1), quint16(294));
    QCOMPARE(bigEndian16(sof, 3), quint16(370));
    QCOMPARE(quint8(sof[5]), quint8(3));
    // Luminance sampled 2 by 2 against each chroma component.
    QCOMPARE(quint8(sof[6 + 1]), quint8(0x22));
    // The component entries start at 6, 9 and 12, with the sampling byte second; its high half is
    // the horizontal factor, its low half the vertical one.
    QCOMPARE(quint8(sof[9 + 1]), quint8(0x11));
    QCOMPARE(quint8(sof[12 + 1]), quint8(0x11));
}

void AboutLogoTest::hasOneSequentialScan()
{
    const QList<Segment> scans = segmentsWith(layout_, 0xDA);
    QCOMPARE(scans.size(), 1);
    const QByteArray& sos = scans.first().payload;
    // A component count, two bytes for each of three components, and three closing bytes make 10.
    // All components share this one scan.
    QCOMPARE(sos.size(), 1 + 2 * 3 + 3);
    QCOMPARE(quint8(sos[0]), quint8(3));
    QCOMPARE(quint8(sos[7]), quint8(0));  // spectral selection starts at DC ...
    QCOMPARE(quint8(sos[8]), quint8(63)); // ... and covers every coefficient
    QCOMPARE(quint8(sos[9]), quint8(0));  // no successive approximation
}

void AboutLogoTest::isAbout12KB()
{
    constexpr int logoSize = 12412;
    // Integer division allows 620 bytes either way, so 11792 to 13032 pass.
    QVERIFY2(std::abs(int(bytes_.size()) - logoSize) <= logoSize / 20,
             qPrintable(QString::number(bytes_.size())));
}

void AboutLogoTest::decodesToAPictureOnWhite()
{
    QImage picture;
    QVERIFY(picture.loadFromData(bytes_, "JPEG"));
    QCOMPARE(picture.size(), QSize(370, 294));

    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int nearWhite = 0;
    int other = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            // The margin below 255 lets slight compression noise still count as white.
            if (qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240)
                ++nearWhite;
            else
                ++other;
        }
    }
    QVERIFY2(nearWhite > other, "the ground is not white");
    // Of 108780 pixels, more than 5439 must be darker than the ground, so a blank picture fails.
    QVERIFY2(other > rgb.width() * rgb.height() / 20, "there is hardly a logo on the ground");
}

// For a screen of two pixels to the point: a baseline JPEG of twice the size that,
// reduced to the designed size, is the logo itself. Told apart by its ink, as the
// white ground of any picture would match.
void AboutLogoTest::pictureAtTwiceTheSizeIsTheSameDrawing()
{
    const QByteArray bytes = embeddedLogo(QStringLiteral("logo@2x.jpg"));
    QVERIFY2(!bytes.isEmpty(), "no picture at twice the size among the program's resources");
    const JpegLayout layout = readLayout(bytes);
    QVERIFY2(layout.error.isEmpty(), qPrintable(layout.error));
    const QList<Segment> baseline = segmentsWith(layout, 0xC0);
    QCOMPARE(baseline.size(), 1);
    QCOMPARE(bigEndian16(baseline.first().payload, 1), quint16(2 * 294));
    QCOMPARE(bigEndian16(baseline.first().payload, 3), quint16(2 * 370));

    QImage sharp;
    QVERIFY(sharp.loadFromData(bytes, "JPEG"));
    QImage logo;
    QVERIFY(logo.loadFromData(bytes_, "JPEG"));
    // Smooth scaling blends neighbouring pixels, and the common size lets both pictures be
    // compared at the same coordinates.
    const QImage reduced =
        sharp.scaled(logo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    logo = logo.convertToFormat(QImage::Format_RGB32);
    qint64 difference = 0;
    qint64 inked = 0;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            const QRgb a = logo.pixel(x, y);
            if (qGray(a) > 240)
                continue;
            const QRgb b = reduced.pixel(x, y);
            difference +=
                qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            ++inked;
        }
    }
    QVERIFY(inked > 0);
    // Each inked pixel adds three channel differences, hence the factor 3: a single pixel off by
    // 10, 20 and 30 gives 60 / 3 = 20. The check above rules out a division by zero.
    const double mean = double(difference) / (3 * inked);
    QVERIFY2(mean < 12,
             qPrintable(QStringLiteral("the inked pixels differ by %1 on average").arg(mean)));
}

// The window paints the picture for the screen's density pixel for pixel, never one
// enlarged: run once as it is and once with QT_SCALE_FACTOR=2.
void AboutLogoTest::windowShowsThePictureForTheScreensDensity()
{
    const qreal ratio = qApp->devicePixelRatio();
    const bool doubled = ratio > 1.0;
    QImage expected;
    QVERIFY(expected.loadFromData(
        embeddedLogo(doubled ? QStringLiteral("logo@2x.jpg") : QStringLiteral("logo.jpg")),
        "JPEG"));
    expected = expected.convertToFormat(QImage::Format_RGB32);
    const int scale = doubled ? 2 : 1;

    ambrelle::testing::RecordingOpener opener;
    ambrelle::FrmAbout about(opener);
    QImage painted;
    QSize shownSize;
    qreal shownRatio = 0;
    // A QVERIFY that fails inside the lambda returns from the lambda only, so the results are
    // collected in outer variables and checked after the window has closed.
    const ambrelle::testing::Showing showing =
        ambrelle::testing::showAndInspect(about, [&](QWidget* window) {
            const auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"));
            QVERIFY(image);
            shownSize = image->pixmap().deviceIndependentSize().toSize();
            shownRatio = image->pixmap().devicePixelRatio();
            painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        });
    QVERIFY(showing.shown);
    QCOMPARE(shownSize, QSize(370, 294));
    QCOMPARE(shownRatio, qreal(scale));
    // The grab is measured in device pixels: 368 by 292 at ratio 1, 736 by 584 at ratio 2.
    QCOMPARE(painted.size(), QSize(368, 292) * ratio);
    // The picture starts two points above and to the left of the client area.
    int differing = 0;
    for (int y = 0; y < painted.height(); ++y) {
        // At scale 2 the offset is 4 device pixels, so the last column read is 735 + 4 = 739, the
        // last of 740.
        for (int x = 0; x < painted.width(); ++x)
            differing += painted.pixel(x, y) != expected.pixel(x + 2 * scale, y + 2 * scale);
    }
    QCOMPARE(differing, 0);
}

QTEST_MAIN(AboutLogoTest)
#include "tst_about_logo.moc"
