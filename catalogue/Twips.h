// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cmath>

namespace ambrelle {

// The windows' sizes and places are given in twips, 1/1440 inch: 15 twips to the
// pixel at 96 dpi.
inline constexpr double TwipsPerInch = 1440.0;

inline int TwipsToPixels(int twips, double dotsPerInch)
{
    return static_cast<int>(std::lround(twips * dotsPerInch / TwipsPerInch));
}

inline QRect TwipsToPixels(int left, int top, int width, int height, double dotsPerInch)
{
    return QRect(TwipsToPixels(left, dotsPerInch), TwipsToPixels(top, dotsPerInch),
                 TwipsToPixels(width, dotsPerInch), TwipsToPixels(height, dotsPerInch));
}

} // namespace ambrelle
