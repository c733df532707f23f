// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/GridControl.h"

#include <QString>

namespace ambrelle {

// The station table's columns: running number, the first three fields of the
// record, the type glyph, and the stream address in a column never shown.
enum StationColumn : int {
    NumberColumn = 0,
    NameColumn = 1,
    LocationColumn = 2,
    BroadcastTypeColumn = 3,
    GlyphColumn = 4,
    AddressColumn = 5,
    StationColumnCount = 6,
};

inline constexpr ColorValue HeaderBackColor = 0x00B7F170u;

// Fills row 0 with the header texts, colours and column widths. It has no trap
// of its own: a refusal of the grid ends it and reaches the caller.
void SetupGridHeader(GridControl& grid);

// The stream address of the row the grid reports as selected. Leaves the current
// cell on that row's address column.
QString ReadSelectedAddress(GridControl& grid);

} // namespace ambrelle
