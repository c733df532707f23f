// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QPalette>

namespace ambrelle {

// How much contrast a mark needs to be made out on its background, as WCAG 2
// asks: text at least 4.5:1; icons, glyph pictures and control outlines 3:1.
enum class InkUse { Text, Graphics };

constexpr double RequiredContrast(InkUse use) noexcept
{
    return use == InkUse::Text ? 4.5 : 3.0;
}

// WCAG 2 contrast ratio of two colours, from 1 (the same luminance) to 21
// (black and white). Alpha is ignored.
double ContrastRatio(const QColor& first, const QColor& second);

// What is drawn on one of the window's fixed colours: the colour scheme's own ink
// where it stands out enough on that background, otherwise black. A light scheme
// keeps its colours; a dark or high-contrast one gets ink that can be read.
QColor ReadableInk(const QColor& schemeInk, const QColor& background, InkUse use);

// A palette for widgets that stand on a fixed light background. Where the
// scheme's window text reads on it, that is the scheme itself on the background;
// otherwise a light palette made from the background (black ink, white fields,
// grey for what is disabled) that keeps the scheme's selection colours, which
// the scheme makes to go together.
QPalette ReadablePalette(const QPalette& scheme, const QColor& background);

} // namespace ambrelle
