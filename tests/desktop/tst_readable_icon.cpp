// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/ReadableIcon.h"
#include "desktop/ReadableInk.h"
#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/ScreenInk.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace ambrelle;
using ambrelle::testing::ScreenInk;

namespace {

// Checks that icons stay readable on their background: artwork with enough contrast is drawn
// unchanged, and paler artwork keeps its shape but takes a given ink. The first tests measure and
// compare pictures made from icons drawn here, without a window. The last two give a shown player
// a MediaIconsStyle and measure the ink on its buttons, also after the palette or the icon colour
// has changed. Shape is compared through the alpha channel and colour through the opaque pixels,
// so the two can fail separately.
const QColor WindowColor(224, 251, 204);
// Light grey, as icon themes made for dark panels draw their media icons.
const QColor PaleArtwork(0xe8, 0xe8, 0xe8);
const QColor DarkArtwork(0x40, 0x40, 0x40);

// The artwork at 16 pixels is a triangle; the one made for 32 is a ring, which
// no scaling of the triangle gives: a sharp picture at twice the pixels is the
// 32-pixel artwork itself.
QPixmap Artwork(int side, const QColor& colour)
{
    QPixmap picture(side, side);
    // A new pixmap has undefined content, and the tests compare alpha, so it must be cleared
    // before painting.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (side == 16) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(QPolygonF({QPointF(3, 2), QPointF(13, 8), QPointF(3, 14)}));
    } else {
        painter.setPen(QPen(colour, 3));
        // With half the 3-pixel pen outside it, the ring reaches from 4 to 28 and so fits the 32
        // pixels without being clipped.
        painter.drawEllipse(QRectF(5.5, 5.5, 21, 21));
    }
    return picture;
}

QIcon TwoSizeIcon(const QColor& colour)
{
    QIcon icon;
    // With both sizes present, a request for 16 by 16 finds the triangle at scale 1 and the ring
    // at scale 2.
    icon.addPixmap(Artwork(16, colour));
    icon.addPixmap(Artwork(32, colour));
    return icon;
}

QImage Alpha(const QPixmap& picture)
{
    // Dropping the colours leaves only how far each pixel is covered, so the same shape in two
    // inks compares equal.
    return picture.toImage().convertToFormat(QImage::Format_Alpha8);
}

// Every pixel of the picture that covers its place whole is in this colour.
bool OpaquePixelsAre(const QImage& picture, const QColor& colour)
{
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Antialiased edges are partly clear, and their stored colour may be rounded, so they
            // are left out.
            if (qAlpha(pixel) != 255)
                continue;
            ++opaque;
            if (QColor(pixel).rgb() != colour.rgb())
                return false;
        }
    }
    // A picture without one opaque pixel must fail; otherwise an empty drawing would pass for any
    // colour.
    return opaque > 0;
}

// A style whose media icons are drawn in one colour, which can change as an
// icon theme does.
class MediaIconsStyle : public QProxyStyle
{
public:
    explicit MediaIconsStyle(const QColor& colour)
        : QProxyStyle(QStringLiteral("Fusion")), colour_(colour)
    {
    }
    // This changes what standardIcon returns from now on but tells no widget, so buttons that hold
    // an icon need an event to ask again.
    void setColour(const QColor& colour) { colour_ = colour; }

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        switch (icon) {
        case SP_MediaPlay:
        case SP_MediaPause:
        case SP_MediaStop:
        case SP_MediaVolume:
        case SP_MediaVolumeMuted:
            return TwoSizeIcon(colour_);
        // Icons other than these five come from Fusion, so the rest of the player looks as usual.
        default:
            return QProxyStyle::standardIcon(icon, option, widget);
        }
    }

private:
    QColor colour_;
};

QPalette PlayerPalette(const QColor& window, const QColor& buttonText)
{
    // The two-colour constructor derives the other roles from the button and window colours.
    // ButtonText is set afterwards, in all colour groups, to replace the derived one.
    QPalette palette(window, window);
    palette.setColor(QPalette::ButtonText, buttonText);
    return palette;
}

QColor StrongestInk(QWidget& widget, const QColor& background)
{
    // grab() paints the widget with its background into a picture, so the result does not depend
    // on other windows lying over it.
    const QImage shot = widget.grab().toImage();
    return ScreenInk::strongestInk(shot, shot.rect(), background);
}

} // namespace

class ReadableIconTest : public QObject
{
    Q_OBJECT

private slots:
    void strongest_contrast_weighs_pixels_as_they_show_data()
    {
        QTest::addColumn<QColor>("pixel");
        QTest::addColumn<double>("expected");
        // The highest contrast there is: (1 + 0.05) / (0 + 0.05) = 21 for white against black.
        QTest::newRow("opaque black") << QColor(Qt::black) << 21.0;
        // On white, black with alpha 128 shows as 255 * (1 - 128 / 255) = 127 in each channel, so
        // it must count as that grey and not as black.
        QTest::newRow("half-clear black")
            << QColor(0, 0, 0, 128) << ContrastRatio(QColor(127, 127, 127), Qt::white);
        // A clear pixel shows the background itself, which gives the lowest ratio, 1, whatever
        // colour is stored in it.
        QTest::newRow("clear black") << QColor(0, 0, 0, 0) << 1.0;
    }
    void strongest_contrast_weighs_pixels_as_they_show()
    {
        QFETCH(QColor, pixel);
        QFETCH(double, expected);
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // The other 15 pixels are clear and count as 1, so this single pixel decides the strongest
        // contrast.
        picture.setPixelColor(1, 2, pixel);
        QVERIFY(qAbs(StrongestContrast(picture, Qt::white) - expected) < 0.05);
    }

    void artwork_that_stands_out_is_drawn_as_it_is_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("96 dpi") << 1.0;
        QTest::newRow("twice the pixels") << 2.0;
    }
    void artwork_that_stands_out_is_drawn_as_it_is()
    {
        QFETCH(qreal, scale);
        const QIcon own = TwoSizeIcon(DarkArtwork);
        const QIcon readable = ReadableIcon(own, WindowColor, Qt::black, Qt::gray);
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled}) {
            const QImage drawn = readable.pixmap(QSize(16, 16), scale, mode).toImage();
            // The pictures must match pixel for pixel, also when disabled: the grey passed for
            // that state is not used while the artwork stands out.
            QCOMPARE(drawn, own.pixmap(QSize(16, 16), scale, mode).toImage());
        }
    }

    void pale_artwork_takes_the_ink_in_its_own_shape_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("96 dpi") << 1.0;
        QTest::newRow("twice the pixels") << 2.0;
    }
    void pale_artwork_takes_the_ink_in_its_own_shape()
    {
        QFETCH(qreal, scale);
        const QIcon own = TwoSizeIcon(PaleArtwork);
        const QColor ink(0x1a, 0x1a, 0x60);
        // The two inks differ, so a drawing that took the ink of the wrong mode would be noticed.
        const QColor disabledInk(0x90, 0x90, 0x90);
        const QIcon readable = ReadableIcon(own, WindowColor, ink, disabledInk);
        const QPixmap artwork = own.pixmap(QSize(16, 16), scale);
        // Makes sure that the artwork really falls short of 3 to 1; otherwise it would rightly be
        // kept, and the checks below would test nothing.
        QVERIFY(StrongestContrast(artwork.toImage(), WindowColor) < 3.0);

        const QPixmap drawn = readable.pixmap(QSize(16, 16), scale);
        // At scale 2 the drawing has 32 by 32 pixels and a device pixel ratio of 2, so it still
        // takes up 16 by 16 on screen. Its alpha must be that of the ring, not of an enlarged
        // triangle.
        QCOMPARE(drawn.size(), QSize(16, 16) * scale);
        QCOMPARE(drawn.devicePixelRatio(), scale);
        QCOMPARE(Alpha(drawn), Alpha(artwork));
        QVERIFY(OpaquePixelsAre(drawn.toImage(), ink));
        QVERIFY(StrongestContrast(drawn.toImage(), WindowColor) >= 3.0);

        const QPixmap disabled = readable.pixmap(QSize(16, 16), scale, QIcon::Disabled);
        // The disabled picture has the alpha of the normal artwork, so only its ink shows the
        // state.
        QCOMPARE(Alpha(disabled), Alpha(artwork));
        QVERIFY(OpaquePixelsAre(disabled.toImage(), disabledInk));
    }

    // The player's background is the window's fixed light colour; its button
    // text is the scheme's where that reads there.
    void the_players_buttons_read_whatever_the_icon_theme_data()
    {
        QTest::addColumn<QColor>("buttonText");
        QTest::addColumn<QColor>("expectedInk");
        QTest::newRow("dark button text kept")
            << QColor(0x1a, 0x1a, 0x60) << QColor(0x1a, 0x1a, 0x60);
        // Text of 0xf0 grey would hardly show on the light window colour, so the icons take black
        // in its place.
        QTest::newRow("light button text gives black")
            << QColor(0xf0, 0xf0, 0xf0) << QColor(Qt::black);
    }
    void the_players_buttons_read_whatever_the_icon_theme()
    {
        QFETCH(QColor, buttonText);
        QFETCH(QColor, expectedInk);
        WM player(MpvEngineFactory(AudioOutput::discard()));
        MediaIconsStyle style(PaleArtwork);
        player.setPalette(PlayerPalette(WindowColor, buttonText));
        player.setStyle(&style);
        player.resize(433, 294);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));

        // The first name is the object name used to find the button; the second must be both its
        // tooltip and its accessible name, since the button is known by a picture alone.
        const struct {
            const char* button;
            const char* name;
        } controls[] = {{"playPause", "Play"}, {"stop", "Stop"}, {"mute", "Mute"}};
        for (const auto& control : controls) {
            auto* button = player.findChild<QToolButton*>(control.button);
            QVERIFY(button);
            QCOMPARE(button->toolTip(), control.name);
            QCOMPARE(button->accessibleName(), control.name);
            const QColor ink = StrongestInk(*button, WindowColor);
            // The ink is measured on a painted button, so a distance of up to 12 from the expected
            // colour is accepted.
            QVERIFY2(ScreenInk::distance(ink, expectedInk) <= 12,
                     qPrintable(QStringLiteral("%1: %2").arg(control.button, ink.name())));
        }

        // On a dark background the pale artwork stands out as it is, and back on
        // the light one it takes the ink again.
        auto* play = player.findChild<QToolButton*>("playPause");
        const QColor dark(0x30, 0x30, 0x30);
        // Only the palette changes here. The player is already shown, so its buttons must work out
        // their icons again for the new background.
        player.setPalette(PlayerPalette(dark, buttonText));
        // Artwork that is kept is not recoloured, so this comparison allows no distance.
        QCOMPARE(StrongestInk(*play, dark), PaleArtwork);
        player.setPalette(PlayerPalette(WindowColor, buttonText));
        QVERIFY(ScreenInk::distance(StrongestInk(*play, WindowColor), expectedInk) <= 12);
    }

    void a_new_icon_theme_reaches_the_buttons()
    {
        WM player(MpvEngineFactory(AudioOutput::discard()));
        MediaIconsStyle style(DarkArtwork);
        player.setPalette(PlayerPalette(WindowColor, Qt::black));
        player.setStyle(&style);
        player.resize(433, 294);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        auto* stop = player.findChild<QToolButton*>("stop");
        QVERIFY(stop);
        // Shows that the button draws the style's artwork unchanged at first, so the black ink at
        // the end can only come from the theme change.
        QCOMPARE(StrongestInk(*stop, WindowColor), DarkArtwork);

        style.setColour(PaleArtwork);
        QEvent themeChanged(QEvent::ThemeChange);
        // sendEvent delivers the event before it returns and does not take it over, so it can live
        // on the stack and the next grab already shows the new icon.
        QApplication::sendEvent(&player, &themeChanged);
        QCOMPARE(StrongestInk(*stop, WindowColor), QColor(Qt::black));
    }
};

QTEST_MAIN(ReadableIconTest)
#include "tst_readable_icon.moc"
