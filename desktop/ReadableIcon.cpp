// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/ReadableIcon.h"

#include "desktop/ReadableInk.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSet>

#include <algorithm>

namespace ambrelle {

namespace {

// Builds icons that settle, for each size and scale they are drawn at, whether their artwork
// stands out on a fixed background. Both paint() and pixmap() go through scaledPixmap(), which
// measures the normal artwork with StrongestContrast() and then takes either the source's own
// picture or its shape filled by Filled(). The outcome is kept in made_, so a repeated request
// skips the measuring. The colours don't change after construction, which is why the cache key can
// leave them out.
QPixmap Filled(const QPixmap& shape, const QColor& ink)
{
    QImage picture = shape.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&picture);
        // SourceIn multiplies the ink by the alpha already there: clear pixels stay clear and soft
        // edges stay soft.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter works in logical units, so a picture 32 pixels wide at ratio 2 is covered by
        // a fill 16 wide.
        painter.fillRect(QRect(QPoint(), picture.deviceIndependentSize().toSize()), ink);
    }
    return QPixmap::fromImage(picture);
}

class ReadableIconEngine final : public QIconEngine
{
public:
    ReadableIconEngine(const QIcon& source, const QColor& background, const QColor& ink,
                       const QColor& disabledInk)
        : source_(source), background_(background), ink_(ink), disabledInk_(disabledInk)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device()->devicePixelRatio();
        QPixmap picture = scaledPixmap(rect.size() * scale, mode, state, scale);
        picture.setDevicePixelRatio(scale);
        // The source may have nothing as large as rect, so the picture is centred by its own
        // logical size instead of being stretched.
        QRect target(QPoint(), picture.deviceIndependentSize().toSize());
        target.moveCenter(rect.center());
        painter->drawPixmap(target.topLeft(), picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return source_.actualSize(size, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks for the size in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(scale)
                                .arg(mode)
                                .arg(state);
        const auto made = made_.constFind(key);
        if (made != made_.cend())
            return *made;
        // QIcon::pixmap wants a logical size beside the ratio: 32x32 device pixels at scale 2 are
        // asked for as 16x16.
        const QSize logical = (QSizeF(size) / scale).toSize();
        // The normal artwork is measured whatever the mode, so that a greyed picture's weaker
        // contrast doesn't decide whether the icon is filled.
        const QPixmap normal = source_.pixmap(logical, scale, QIcon::Normal, state);
        QPixmap picture;
        if (StrongestContrast(normal.toImage(), background_) >= RequiredContrast(InkUse::Graphics))
            picture = mode == QIcon::Normal ? normal : source_.pixmap(logical, scale, mode, state);
        else
            picture = Filled(normal, mode == QIcon::Disabled ? disabledInk_ : ink_);
        made_.insert(key, picture);
        return picture;
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return source_.availableSizes(mode, state);
    }
    QString iconName() override { return source_.name(); }
    bool isNull() override { return source_.isNull(); }
    QString key() const override { return QStringLiteral("ambrelle-readable"); }
    QIconEngine* clone() const override { return new ReadableIconEngine(*this); }

private:
    ReadableIconEngine(const ReadableIconEngine&) = default;

    QIcon source_;
    QColor background_;
    QColor ink_;
    QColor disabledInk_;
    // The pictures already drawn, by size, scale, mode and state: a button asks
    // on every paint.
    QHash<QString, QPixmap> made_;
};

} // namespace

double StrongestContrast(const QImage& picture, const QColor& background)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb back = background.rgb();
    // A picture with no visible pixel keeps 1.0, the lowest ratio, and so counts as not standing
    // out.
    double strongest = 1.0;
    // Icons have few colours; each is weighed once.
    QSet<QRgb> seen;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = line[x];
            const int clear = 255 - qAlpha(pixel);
            if (clear == 255)
                continue;
            const auto over = [clear](int ink, int under) {
                // The pixel is premultiplied, so only the background still needs weighting; 127
                // rounds the division. Black at alpha 128 over white has clear = 127 and gives 0 +
                // (255 * 127 + 127) / 255 = 127.
                return std::min(255, ink + (under * clear + 127) / 255);
            };
            const QRgb shown =
                qRgb(over(qRed(pixel), qRed(back)), over(qGreen(pixel), qGreen(back)),
                     over(qBlue(pixel), qBlue(back)));
            // Compared after blending, so different pixels that look the same on this background
            // are weighed once.
            if (seen.contains(shown))
                continue;
            seen.insert(shown);
            strongest = std::max(strongest, ContrastRatio(QColor(shown), background));
        }
    }
    return strongest;
}

QIcon ReadableIcon(const QIcon& icon, const QColor& background, const QColor& ink,
                   const QColor& disabledInk)
{
    if (icon.isNull())
        return icon;
    return QIcon(new ReadableIconEngine(icon, background, ink, disabledInk));
}

} // namespace ambrelle
