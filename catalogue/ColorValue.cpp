// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/ColorValue.h"

namespace ambrelle {

namespace {

// Turns colour values into QColors: one with the top bit set is stripped to an index and looked up
// in the palette, any other is split into bytes.
QPalette::ColorRole RoleOf(ColorValue index)
{
    switch (static_cast<SystemColor>(index)) {
    case SystemColor::WindowBackground:
        return QPalette::Base;
    case SystemColor::WindowText:
        return QPalette::Text;
    case SystemColor::Highlight:
        return QPalette::Highlight;
    case SystemColor::HighlightText:
        return QPalette::HighlightedText;
    }
    // An index outside the enum lands here, so it still gets a palette colour.
    return QPalette::Window;
}

} // namespace

QColor ToQColor(ColorValue value, const QPalette& palette)
{
    // 0x8000000D becomes index 13, the Active group's Highlight.
    if (value & SystemColorFlag)
        return palette.color(QPalette::Active, RoleOf(value & ~SystemColorFlag));
    // Red is the lowest byte: 0x00CCFBE0 gives red 224, green 251, blue 204.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace ambrelle
