// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/FlexGridAccessible.h"

#include "catalogue/FlexGrid.h"
#include "catalogue/GlyphDelegate.h"
#include "desktop/PlainText.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <map>
#include <utility>

namespace ambrelle {

namespace {

// What every object inside the grid's table is: a leaf with the table as its
// parent, and no object of its own.
class GridLeaf : public QAccessibleInterface
{
public:
    explicit GridLeaf(FlexGrid* grid) : grid_(grid) {}

    QObject* object() const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        // A leaf can be held by a screen reader after the grid is gone; the lookup then gives no
        // parent instead of reaching a dead widget.
        return grid_ ? QAccessible::queryAccessibleInterface(grid_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

protected:
    // Clears itself when the grid is destroyed, which is how leaves that outlive it turn invalid.
    QPointer<FlexGrid> grid_;
};

class GridCell : public GridLeaf,
                 public QAccessibleTableCellInterface,
                 public QAccessibleActionInterface
{
public:
    GridCell(FlexGrid* grid, int row, int col) : GridLeaf(grid), row_(row), col_(col) {}

    bool isValid() const override
    {
        // The position is fixed at construction while the table can shrink afterwards, so it is
        // measured against the model's present counts each time. The methods below that use
        // index() rely on this check first.
        return grid_ && row_ < grid_->cells().rowCount() && col_ < grid_->cells().columnCount();
    }
    QWindow* window() const override
    {
        QAccessibleInterface* table = parent();
        return table ? table->window() : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        // Only the name is answered, and an invalid cell has none; index() would otherwise go
        // through a grid pointer that may be null.
        if (t != QAccessible::Name || !isValid())
            return {};
        const QModelIndex cell = index();
        // A type glyph is read as the picture it shows, not as its character.
        if (const QString picture = GlyphDelegate::PictureName(cell); !picture.isEmpty())
            return picture;
        // The model answers this role with the whole stored text but cuts the display text to 1000
        // characters, so a long field is still heard in full.
        const QString name = cell.data(Qt::AccessibleTextRole).toString();
        return SpacedControls(name.isEmpty() ? cell.data(Qt::DisplayRole).toString() : name);
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect works in viewport coordinates, whereas accessibility expects screen
        // coordinates. A null rectangle is returned untouched, since moving it would give an empty
        // area a position on screen.
        QRect area = grid_->visualRect(index());
        if (area.isNull())
            return area;
        return area.translated(grid_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        // A cell in a hidden column has an empty rectangle and counts as invisible. One that is
        // merely scrolled out has a real rectangle outside the viewport, so it is offscreen and
        // can still take the focus.
        const QRect area = grid_->visualRect(index());
        if (area.isEmpty())
            st.invisible = true;
        else if (!grid_->viewport()->rect().intersects(area))
            st.offscreen = true;
        st.selectable = true;
        st.selected = isSelected();
        st.focusable = !st.invisible;
        // Compared with the heard cell rather than the current one: when the current cell lies in
        // a hidden column, the first shown cell of its row reports the focus. This agrees with
        // what GridTable::focusChild returns.
        st.focused = grid_->hasFocus() && grid_->heardCurrentIndex() == index();
        return st;
    }
    // The caller casts the void pointer straight back to the interface it asked for. With several
    // base classes those subobjects lie at different addresses, so each must be cast to its own
    // type before it becomes void.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && grid_->selectionModel()->isRowSelected(row_, {});
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return col_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Press first: it is the action a screen reader takes by default.
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == pressAction())
            return {QStringLiteral("Return")};
        return {};
    }
    // Press captures the row and column by value, so the queued call does not need this cell,
    // which the table may delete in the meantime. The grid is the call's context, so Qt drops the
    // call if the grid is destroyed first. Toggle runs at once and merely moves the current cell;
    // unknown action names do nothing.
    void doAction(const QString& actionName) override
    {
        // As for the mouse, a modal window over the grid's keeps it from input.
        const QWidget* modal = QApplication::activeModalWidget();
        if (!isValid() || (modal && modal != grid_->window()))
            return;
        // Queued: playing may end in a modal error report, and the screen
        // reader waits for its call to return.
        if (actionName == pressAction())
            QMetaObject::invokeMethod(
                grid_.data(),
                [grid = grid_.data(), row = row_, col = col_] { grid->activateCell(row, col); },
                Qt::QueuedConnection);
        else if (actionName == toggleAction())
            grid_->setCurrentIndex(index());
    }

private:
    // Call only after isValid() has held, as the grid pointer is used unchecked.
    QModelIndex index() const { return grid_->cells().index(row_, col_); }

    int row_;
    int col_;
};

// Where the view keeps its hidden header sections: the view counts them when it
// numbers its cells for a screen reader, so they are children here too, as Qt's
// own table has them, never shown.
class HiddenHeader : public GridLeaf
{
public:
    HiddenHeader(FlexGrid* grid, QAccessible::Role role) : GridLeaf(grid), role_(role) {}

    // Depends on the grid alone, not on the row or column count; a change of those makes the table
    // delete its headers instead.
    bool isValid() const override { return grid_; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return role_; }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        st.invisible = true;
        return st;
    }

private:
    QAccessible::Role role_;
};

class GridTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridTable(FlexGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    // The cells and headers are registered with QAccessible, which would keep them after the table
    // is gone, so they are removed here.
    ~GridTable() override { forgetCells(); }

    // Numbered as the view numbers them in its focus events: by row, then
    // column, with a header row and a header column first.
    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // With 3 columns each line has 4 slots: index 6 gives row 6 / 4 - 1 = 0 and column 6 % 4 -
        // 1 = 1, and index 0 gives the corner at -1, -1.
        const int row = index / (columnCount() + 1) - 1;
        const int col = index % (columnCount() + 1) - 1;
        return row >= 0 && col >= 0 ? cellAt(row, col) : header(row, col);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Leaves find their parent through QAccessible's lookup by grid, so a leaf of this table
        // yields this very object and a leaf of another grid is turned away.
        if (!child || child->parent() != this)
            return -1;
        auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        // The inverse of child(): with 3 columns, row 0 and column 1 give (0 + 1) * 4 + 1 + 1 = 6.
        // Both formulas must change together with childCount().
        if (cell)
            return (cell->rowIndex() + 1) * (columnCount() + 1) + cell->columnIndex() + 1;
        // A header does not know its own place, so it is found by comparing it with each one
        // handed out so far; the key then gives the row and column, one of them -1.
        for (const auto& [key, id] : headers_) {
            if (QAccessible::accessibleInterface(id) == child)
                return (key.first + 1) * (columnCount() + 1) + key.second + 1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // indexAt expects viewport coordinates, while the point arrives in screen coordinates.
        // Where no cell lies, such as beyond the last row, the ordinary widget lookup answers.
        const QPoint inView = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex cell = grid()->indexAt(inView);
        if (!cell.isValid())
            return QAccessibleWidget::childAt(x, y);
        return cellAt(cell.row(), cell.column());
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = grid()->heardCurrentIndex();
        return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        // Refusing positions outside the table also keeps them from being registered and stored in
        // the map.
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        const auto key = std::make_pair(row, column);
        // The same position must give the same object until forgetCells runs, so that identity and
        // ids stay stable for the screen reader. A cell is therefore made on first request and
        // found by its id afterwards.
        if (const auto known = cells_.find(key); known != cells_.end())
            return QAccessible::accessibleInterface(known->second);
        auto* cell = new GridCell(grid(), row, column);
        cells_.emplace(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    // Selection goes by whole rows, so 2 selected rows of 5 columns make 10 cells, hidden columns
    // included.
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> selected;
        for (int row : selectedRows()) {
            for (int col = 0; col < columnCount(); ++col)
                selected << cellAt(row, col);
        }
        return selected;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override { return grid()->cells().columnCount(); }
    int rowCount() const override { return grid()->cells().rowCount(); }
    // Columns cannot be selected on their own, so the column queries report none and the column
    // requests are refused.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QModelIndex& row : grid()->selectionModel()->selectedRows())
            rows << row.row();
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return grid()->selectionModel()->isRowSelected(row, {});
    }
    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        // Selecting comes from making a cell of the row current, in the column that is current
        // already; nothing is played. The lower bound of 0 keeps a negative column from producing
        // an invalid index.
        grid()->setCurrentIndex(grid()->cells().index(row, std::max(grid()->cells().col(), 0)));
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // Cells are kept by row and column, so rows appended by the loader leave
    // them right; any other change of rows or columns makes them again.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        // The row count already includes the new rows here. Growing from 10 to 15 rows at the end
        // gives a last row of 14, and 14 + 1 reaches 15, so the cells stay; 5 rows inserted at row
        // 2 end at 6, and 7 falls short. Changed data needs nothing, as cells read their text when
        // asked.
        const auto change = event->modelChangeType();
        const bool appended = change == QAccessibleTableModelChangeEvent::RowsInserted &&
                              event->lastRow() + 1 >= rowCount();
        if (change != QAccessibleTableModelChangeEvent::DataChanged && !appended)
            forgetCells();
    }

private:
    // The cast holds because the constructor accepts nothing but a FlexGrid.
    FlexGrid* grid() const { return static_cast<FlexGrid*>(widget()); }

    // Row -1 is the header row, column -1 the header column.
    QAccessibleInterface* header(int row, int col) const
    {
        // Made on request and kept like the cells, so indexOfChild can recognise a header by its
        // registered id.
        const auto key = std::make_pair(row, col);
        if (const auto known = headers_.find(key); known != headers_.end())
            return QAccessible::accessibleInterface(known->second);
        const QAccessible::Role role = row < 0 && col < 0 ? QAccessible::Button
                                       : row < 0          ? QAccessible::ColumnHeader
                                                          : QAccessible::RowHeader;
        auto* slot = new HiddenHeader(grid(), role);
        headers_.emplace(key, QAccessible::registerAccessibleInterface(slot));
        return slot;
    }

    // Deleting by id both removes the interface from QAccessible's cache and destroys it, so
    // pointers handed out before become invalid. The maps are emptied too, or a later lookup would
    // use dead ids.
    void forgetCells()
    {
        for (auto* known : {&cells_, &headers_}) {
            for (const auto& [key, id] : *known)
                QAccessible::deleteAccessibleInterface(id);
            known->clear();
        }
    }

    // Both maps hold ids, while QAccessible owns the objects. They are mutable because const
    // queries fill them on demand.
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
    mutable std::map<std::pair<int, int>, QAccessible::Id> headers_;
};

} // namespace

// Goes by the object's type and ignores the class name. Null for any other object lets QAccessible
// go on to its other factories.
QAccessibleInterface* FlexGridAccessibleFactory(const QString&, QObject* object)
{
    if (auto* grid = qobject_cast<FlexGrid*>(object))
        return new GridTable(grid);
    return nullptr;
}

} // namespace ambrelle
