// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/ColorValue.h"
#include "catalogue/GridControl.h"

#include <QAbstractTableModel>
#include <QFont>

#include <cstdint>
#include <optional>
#include <vector>

namespace ambrelle {

// The grid's cells and its current cell, without any window: the loader and the
// header set-up write through it, and FlexGrid shows it.
//
// Appended rows reach attached views in one batch once control returns to the
// event loop, so that loading many stations costs one insertion, not one each.
class FlexGridModel : public QAbstractTableModel, public GridControl
{
    Q_OBJECT

public:
    static constexpr int DefaultColWidthTwips = 960;

    FlexGridModel(int rows, int cols, QObject* parent = nullptr);

    int rows() const override { return storedRows_; }
    int cols() const override { return cols_; }
    void setCols(int cols);

    void setRow(int row) override;
    int row() const override { return row_; }
    void setCol(int col) override;
    int col() const override { return col_; }
    int rowSel() const override { return rowSel_; }

    void setText(const QString& text) override;
    QString text() const override;

    void setColWidth(int col, int twips) override;
    int colWidth(int col) const override;

    void addItem(const QString& item) override;

    void setCellBackColor(ColorValue color) override;
    void setCellFontName(const QString& name) override;
    void setCellFontBold(bool bold) override;
    void setCellFontSize(double points) override;

    // What a click does: the clicked cell becomes current and the selection
    // collapses onto its row.
    void moveCurrentByUser(int row, int col);

    // Grid-wide settings: the cells' background and the font cells start with.
    void setBackColor(ColorValue color);
    ColorValue backColor() const { return backColor_; }
    void setBaseFont(const QFont& font);

    // Hands appended rows and the moved current cell to the views now rather
    // than on the next pass of the event loop.
    void publish();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void currentCellChanged(int row, int col, int rowSel);
    void colWidthChanged(int col, int twips);

private:
    struct CellFormat {
        std::optional<ColorValue> backColor;
        std::optional<QString> fontName;
        std::optional<bool> bold;
        std::optional<double> fontSize;

        bool operator==(const CellFormat& other) const
        {
            return backColor == other.backColor && fontName == other.fontName &&
                   bold == other.bold && fontSize == other.fontSize;
        }
        bool hasFont() const { return fontName || bold || fontSize; }
    };

    std::size_t cellIndex(int row, int col) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(col);
    }
    template <typename Change> void changeCurrentFormat(Change&& change);
    void currentCellChangedAt(const QList<int>& roles);
    void schedulePublish();

    int cols_;
    int storedRows_;
    int announcedRows_;
    std::vector<QString> texts_;
    std::vector<std::uint16_t> formatOfCell_;
    std::vector<CellFormat> formats_{CellFormat{}};
    std::vector<int> colWidths_;
    int row_ = 0;
    int col_ = 0;
    int rowSel_ = 0;
    bool publishPending_ = false;
    bool cursorMoved_ = false;
    ColorValue backColor_ = White;
    QFont baseFont_;
};

} // namespace ambrelle
