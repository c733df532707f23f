// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/StationTable.h"

#include <array>
#include <optional>

namespace ambrelle {

namespace {

// Keeps the design of the station table's columns in one array, indexed by column number, from
// which SetupGridHeader fills row 0. ReadSelectedAddress later takes the address from the last
// column, which the array gives a width of 0.
struct ColumnDesign {
    const char16_t* header;
    int widthTwips;
    std::optional<ColorValue> headerBackColor;
};

constexpr std::array<ColumnDesign, StationColumnCount> Columns{{
    {u"No", 500, HeaderBackColor},
    {u"Station Name", 2000, HeaderBackColor},
    {u"Location", 1500, HeaderBackColor},
    {u"Broadcast Type", 1745, HeaderBackColor},
    {nullptr, 750, HeaderBackColor},
    {nullptr, 0, std::nullopt},
}};

} // namespace

void SetupGridHeader(GridControl& grid)
{
    grid.setRow(0);
    for (int c = 0; c < StationColumnCount; ++c) {
        const ColumnDesign& column = Columns[static_cast<std::size_t>(c)];
        grid.setCol(c);
        // A null header leaves the cell's text as it was, and an empty colour likewise leaves its
        // background.
        if (column.header)
            grid.setText(QString::fromUtf16(column.header));
        if (column.headerBackColor)
            grid.setCellBackColor(*column.headerBackColor);
        grid.setColWidth(c, column.widthTwips);
    }
}

QString ReadSelectedAddress(GridControl& grid)
{
    const int selected = grid.rowSel();
    // Text is read from the current cell alone, so row and column must be set first.
    grid.setRow(selected);
    grid.setCol(AddressColumn);
    return grid.text();
}

} // namespace ambrelle
