// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace ambrelle {

// A colour as the station table stores it: 0x00BBGGRR for a fixed colour, or
// 0x80000000 plus the index of a system display colour that follows the desktop.
using ColorValue = std::uint32_t;

// A call the grid refuses. what() is the description that the error report shows.
class GridError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The grid the station table is drawn in. Text and cell formats act on the current
// cell alone, chosen by the current row and column, as the loader and the playback
// handler expect.
class GridControl
{
public:
    virtual ~GridControl() = default;

    virtual int rows() const = 0;
    virtual int cols() const = 0;

    // An index outside the grid is refused with a GridError.
    virtual void setRow(int row) = 0;
    virtual int row() const = 0;
    virtual void setCol(int col) = 0;
    virtual int col() const = 0;

    // The row at which the selection ends; after a click it is the clicked row.
    virtual int rowSel() const = 0;

    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;

    // Width in twips; 0 hides the column, whose cells stay readable.
    virtual void setColWidth(int col, int twips) = 0;
    virtual int colWidth(int col) const = 0;

    // Appends a row below the last one; tabs in item separate its cells' texts.
    virtual void addItem(const QString& item) = 0;

    virtual void setCellBackColor(ColorValue color) = 0;
    virtual void setCellFontName(const QString& name) = 0;
    virtual void setCellFontBold(bool bold) = 0;
    virtual void setCellFontSize(double points) = 0;
};

} // namespace ambrelle
