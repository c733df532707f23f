// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/FlexGrid.h"

#include "catalogue/ColorValue.h"
#include "catalogue/FlexGridAccessible.h"
#include "catalogue/GlyphDelegate.h"
#include "catalogue/Twips.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QScrollBar>

namespace ambrelle {

// The grid lines' colour comes through the style rather than a style sheet: a
// widget with a style sheet no longer hears of changes of the colour scheme.
class FlexGrid::GridLineStyle : public QProxyStyle
{
public:
    void setColor(const QColor& color) { color_ = color.rgba(); }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_Table_GridLineColor)
            return static_cast<int>(color_);
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    QRgb color_ = 0;
};

FlexGrid::FlexGrid(const FlexGridDesign& design, QWidget* parent)
    : QTableView(parent), design_(design), model_(design.rows, design.cols),
      gridLines_(new GridLineStyle)
{
    // Qt's own table cells offer a screen reader only to select; the grid's
    // cells can also be pressed.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&FlexGridAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // As a child of the grid, the style goes only after the grid itself is torn down.
    gridLines_->setParent(this);
    setStyle(gridLines_);
    model_.setBackColor(design.backColor);
    setFont(design.font);
    model_.setBaseFont(design.font);
    setModel(&model_);
    setItemDelegate(new GlyphDelegate(this));

    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Fixed sections: no user resizing, and no measuring of rows, however many.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(TwipsToPixels(RowHeightTwips, logicalDpiY()));
    for (int c = 0; c < model_.cols(); ++c)
        applyColWidth(c, model_.colWidth(c));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setTabKeyNavigation(false);
    setCursor(Qt::ArrowCursor);
    applyColors();

    connect(&model_, &FlexGridModel::colWidthChanged, this, &FlexGrid::applyColWidth);
    connect(&model_, &FlexGridModel::currentCellChanged, this, &FlexGrid::showCurrentCell);
}

void FlexGrid::applyColors()
{
    const QScopedValueRollback applying(applyingColors_, true);
    const QPalette system = QGuiApplication::palette();
    // Only the grid's own colours are set and no style sheet is used, so that
    // the rest is inherited and the grid hears of every change of the scheme.
    QPalette colors;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colors.setColor(group, QPalette::Base, ToQColor(design_.backColorBkg, system));
        colors.setColor(group, QPalette::Text, ToQColor(design_.foreColor, system));
        // The same colours with and without focus: the selection stays visible.
        colors.setColor(group, QPalette::Highlight, ToQColor(design_.backColorSel, system));
        colors.setColor(group, QPalette::HighlightedText, ToQColor(design_.foreColorSel, system));
        // The scroll bar keeps the scheme's own look, not the window's colour.
        colors.setColor(group, QPalette::Window, system.color(group, QPalette::Window));
    }
    setPalette(colors);
    gridLines_->setColor(ToQColor(design_.gridColor, system));
    viewport()->update();
}

void FlexGrid::applyColWidth(int col, int twips)
{
    setColumnWidth(col, TwipsToPixels(twips, logicalDpiX()));
    setColumnHidden(col, twips == 0);
}

void FlexGrid::showCurrentCell(int row, int col, int rowSel)
{
    if (row >= model_.rowCount())
        return;
    followingModel_ = true;
    const QModelIndex current = model_.index(row, col);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(model_.index(std::min(row, rowSel), 0),
                                            model_.index(std::max(row, rowSel), model_.cols() - 1)),
                             QItemSelectionModel::ClearAndSelect);
    followingModel_ = false;
}

QModelIndex FlexGrid::heardCurrentIndex() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !isColumnHidden(current.column()))
        return current;
    for (int col = 0; col < model_.cols(); ++col) {
        if (!isColumnHidden(col))
            return model_.index(current.row(), col);
    }
    return {};
}

void FlexGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int across = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
}

void FlexGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The view tells a screen reader of the cell it is handed: the one heard.
    // Playing a row makes its hidden address cell current: the reader stays on
    // the row it has read and is told nothing, or it reads the row again.
    const QModelIndex heard = current.isValid() ? heardCurrentIndex() : current;
    const bool hiddenInRowHeard = current.isValid() && previous.isValid() &&
                                  current.row() == previous.row() &&
                                  isColumnHidden(current.column());
    if (hiddenInRowHeard)
        QAbstractItemView::currentChanged(heard, previous);
    else
        QTableView::currentChanged(heard, previous);
    if (!followingModel_ && current.isValid())
        model_.moveCurrentByUser(current.row(), current.column());
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit Click();
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void FlexGrid::activateCell(int row, int col)
{
    const QModelIndex cell = model_.index(row, col);
    if (!cell.isValid())
        return;
    setCurrentIndex(cell);
    model_.moveCurrentByUser(row, col);
    emit Activate();
}

void FlexGrid::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter play the current row, as a list view's
    // activation does; the view itself would also hand them on to the window.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        event->accept();
        // A key held down is one press: its repeats would open the row again and again.
        const bool repeat = event->isAutoRepeat() ||
                            (enterReleasedAt_ != 0 && event->timestamp() == enterReleasedAt_);
        if (currentIndex().isValid() && !repeat)
            emit Activate();
        return;
    }
    QTableView::keyPressEvent(event);
}

void FlexGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // A screen reader hears of the table's focus, and says nothing of a table;
    // the cell it stands on is what the listener wants to hear. Queued: Qt
    // tells of the table's focus only after this returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QModelIndex heard = heardCurrentIndex();
            if (!hasFocus() || !QAccessible::isActive() || !heard.isValid())
                return;
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild((heard.row() + 1) * (model_.cols() + 1) + heard.column() + 1);
            QAccessible::updateAccessibility(&focus);
        },
        Qt::QueuedConnection);
}

void FlexGrid::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        enterReleasedAt_ = event->timestamp();
    QTableView::keyReleaseEvent(event);
}

void FlexGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // A new colour scheme reaches a child as a change of the palette it inherits.
    if (event->type() == QEvent::PaletteChange && !applyingColors_)
        applyColors();
}

} // namespace ambrelle
