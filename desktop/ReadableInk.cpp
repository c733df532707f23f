// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/ReadableInk.h"

#include <algorithm>
#include <cmath>

namespace ambrelle {

namespace {

// Measures how well ink reads on a background and replaces ink that falls short. ReadablePalette()
// lets ReadableInk() judge the scheme's text, and that compares ContrastRatio() with the minimum
// for the use.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& first, const QColor& second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    // The lighter colour goes on top, so the order of arguments doesn't matter. Black and white
    // give 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableInk(const QColor& schemeInk, const QColor& background, InkUse use)
{
    if (ContrastRatio(schemeInk, background) >= RequiredContrast(use))
        return schemeInk;
    return QColor(Qt::black);
}

QPalette ReadablePalette(const QPalette& scheme, const QColor& background)
{
    QPalette palette = scheme;
    const QColor schemeText = scheme.color(QPalette::Active, QPalette::WindowText);
    // Getting another colour back means the scheme's text failed, so the palette is rebuilt
    // instead of changing that one role.
    if (ReadableInk(schemeText, background, InkUse::Text) != schemeText) {
        palette = QPalette(background, background);
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
                palette.setColor(group, role, scheme.color(group, role));
        }
    }
    // Needed for the kept scheme too, whose own window colour may differ from the background
    // measured against.
    palette.setColor(QPalette::Window, background);
    return palette;
}

} // namespace ambrelle
