// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace ambrelle::testing {

// How marks on a screenshot stand out from what they are drawn on, measured as
// WCAG 2 does: contrast ratio from relative luminance, 1 to 21.
struct ScreenInk {
    static double luminance(const QColor& color)
    {
        const auto linear = [](double c) {
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
               0.0722 * linear(color.blueF());
    }
    static double contrast(const QColor& a, const QColor& b)
    {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // The colour most pixels of the area have: the area's own background.
    static QColor background(const QImage& shot, const QRect& area)
    {
        QHash<QRgb, int> counts;
        const QRect inside = area & shot.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[shot.pixel(x, y) | 0xff000000u];
        QRgb most = 0;
        int mostCount = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > mostCount) {
                most = it.key();
                mostCount = it.value();
            }
        }
        return QColor(most);
    }

    // The pixel of the area that stands out most from the background: on text,
    // the ink where a stroke covers a pixel whole.
    static QColor strongestInk(const QImage& shot, const QRect& area, const QColor& background)
    {
        QColor strongest = background;
        double best = 1.0;
        const QRect inside = area & shot.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c(shot.pixel(x, y));
                const double ratio = contrast(c, background);
                if (ratio > best) {
                    best = ratio;
                    strongest = c;
                }
            }
        }
        return strongest;
    }
    static double strongestContrast(const QImage& shot, const QRect& area)
    {
        const QColor back = background(shot, area);
        return contrast(strongestInk(shot, area, back), back);
    }

    static int distance(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    }
};

} // namespace ambrelle::testing
