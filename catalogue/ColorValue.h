// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/GridControl.h"

#include <QColor>
#include <QPalette>

namespace ambrelle {

inline constexpr ColorValue SystemColorFlag = 0x80000000u;

// The fixed colours the windows use, as colour values: 0x00BBGGRR.
inline constexpr ColorValue White = 0x00FFFFFFu;
inline constexpr ColorValue Grey = 0x00808080u;
inline constexpr ColorValue LightGrey = 0x00C0C0C0u;
inline constexpr ColorValue MintGreen = 0x00C0FFC0u;
inline constexpr ColorValue PaleMintGreen = 0x00CCFBE0u;

// System display colours by their index, as colour values name them.
enum class SystemColor : ColorValue {
    WindowBackground = 5,
    WindowText = 8,
    Highlight = 13,
    HighlightText = 14,
};

constexpr ColorValue SystemColorValue(SystemColor color)
{
    return SystemColorFlag | static_cast<ColorValue>(color);
}

// A fixed colour comes out as it is; a system colour is looked up in the palette,
// so that it follows the desktop's colour scheme.
QColor ToQColor(ColorValue value, const QPalette& palette);

} // namespace ambrelle
