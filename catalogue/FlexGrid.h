// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/ColorValue.h"
#include "catalogue/FlexGridModel.h"

#include <QFont>
#include <QTableView>

namespace ambrelle {

// The settings a grid is created with.
struct FlexGridDesign {
    int rows = 1;
    int cols = 2;
    ColorValue backColor = White;                                     // cells
    ColorValue foreColor = SystemColorValue(SystemColor::WindowText); // cell text
    ColorValue backColorSel = SystemColorValue(SystemColor::Highlight);
    ColorValue foreColorSel = SystemColorValue(SystemColor::HighlightText);
    ColorValue backColorBkg = Grey; // the area beyond the last row and column
    ColorValue gridColor = LightGrey;
    QFont font;
};

// The station table's grid: a view over FlexGridModel that selects whole rows,
// keeps the selection shown without focus, scrolls only vertically, lets nobody
// resize or edit, and keeps every cell on one line. It follows the model's
// current cell and raises Click and DblClick for the window's handlers, and
// Activate when a row is played from the keyboard (Return, the keypad's Enter)
// or a screen reader's press action on one of its cells.
class FlexGrid : public QTableView
{
    Q_OBJECT

public:
    explicit FlexGrid(const FlexGridDesign& design, QWidget* parent = nullptr);

    // Selects the row, as a click in that cell does, then raises Activate.
    void activateCell(int row, int col);

    // The current cell as a screen reader hears of it: a cell of a hidden
    // column is never spoken, so its row's first shown cell stands for it.
    QModelIndex heardCurrentIndex() const;

    // Scrolls only up and down: the hidden column may become current without
    // the view shifting sideways, and no column is ever cut at the left.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    FlexGridModel& cells() { return model_; }
    const FlexGridModel& cells() const { return model_; }

    // Default height of a row, in twips.
    static constexpr int RowHeightTwips = 240;

signals:
    void Click();
    void DblClick();
    void Activate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void applyColors();
    void applyColWidth(int col, int twips);
    void showCurrentCell(int row, int col, int rowSel);

    FlexGridDesign design_;
    FlexGridModel model_;
    bool followingModel_ = false;
    bool applyingColors_ = false;
    // When Return or Enter last went up: X11 repeats a held key as a release
    // and a press of the same time, which Qt does not always mark as a repeat.
    quint64 enterReleasedAt_ = 0;
    class GridLineStyle;
    GridLineStyle* gridLines_;
};

} // namespace ambrelle
