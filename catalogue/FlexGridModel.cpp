// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/FlexGridModel.h"

#include "catalogue/ColorValue.h"
#include "desktop/PlainText.h"

#include <QGuiApplication>

#include <algorithm>
#include <limits>

namespace ambrelle {

namespace {

// A cell shows far fewer characters than this; laying out a field of megabytes
// on every repaint would stall the window.
constexpr qsizetype DisplayedCharacters = 1000;

QString OnOneLine(const QString& cellText)
{
    // Cutting comes before the control characters are replaced, so the work stays bounded however
    // long the field is.
    QString text = cellText.left(DisplayedCharacters);
    // A cut through a surrogate pair would leave half a character, so 999 units remain in that
    // case. The size comparison also ensures that the text is not empty when back() is read.
    if (text.size() < cellText.size() && text.back().isHighSurrogate())
        text.chop(1);
    // Line breaks and other control characters stay in the cell's text but are
    // drawn as spaces, so that every row keeps its single line and no box.
    return SpacedControls(text);
}

} // namespace

// The members are initialised in the order they are declared, which matters because cellIndex
// needs cols_. Here cellIndex(storedRows_, 0) is the number of cells: 3 rows of 4 columns give 12.
// Each starts with format 0, the empty one.
FlexGridModel::FlexGridModel(int rows, int cols, QObject* parent)
    : QAbstractTableModel(parent), cols_(std::max(cols, 1)), storedRows_(std::max(rows, 0)),
      announcedRows_(storedRows_), texts_(cellIndex(storedRows_, 0)),
      formatOfCell_(texts_.size(), 0),
      colWidths_(static_cast<std::size_t>(cols_), DefaultColWidthTwips)
{
}

void FlexGridModel::setCols(int cols)
{
    if (cols < 1)
        throw GridError("Invalid Col value");
    // Waiting rows are announced first, so the views enter the reset with the announced and stored
    // counts equal.
    publish();
    beginResetModel();
    std::vector<QString> texts(static_cast<std::size_t>(storedRows_) *
                               static_cast<std::size_t>(cols));
    std::vector<std::uint16_t> formats(texts.size(), 0);
    const int kept = std::min(cols, cols_);
    for (int r = 0; r < storedRows_; ++r) {
        for (int c = 0; c < kept; ++c) {
            // Rows lie end to end, so a new column count moves the cells: row 2, column 1 goes
            // from 2 * 3 + 1 = 7 to 2 * 5 + 1 = 11 when 3 columns become 5. cols_ must keep the
            // old count until the loop ends, as cellIndex reads it.
            const std::size_t to = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                   static_cast<std::size_t>(c);
            texts[to] = std::move(texts_[cellIndex(r, c)]);
            formats[to] = formatOfCell_[cellIndex(r, c)];
        }
    }
    cols_ = cols;
    texts_ = std::move(texts);
    formatOfCell_ = std::move(formats);
    colWidths_.resize(static_cast<std::size_t>(cols), DefaultColWidthTwips);
    col_ = std::min(col_, cols_ - 1);
    endResetModel();
}

void FlexGridModel::setRow(int row)
{
    // Checked against the stored rows, so a row just appended can be made current before the views
    // know of it.
    if (row < 0 || row >= storedRows_)
        throw GridError("Invalid Row value");
    row_ = row;
    rowSel_ = row;
    cursorMoved_ = true;
    schedulePublish();
}

void FlexGridModel::setCol(int col)
{
    if (col < 0 || col >= cols_)
        throw GridError("Invalid Col value");
    // Unlike setRow, this leaves the selected row as it is.
    col_ = col;
    cursorMoved_ = true;
    schedulePublish();
}

void FlexGridModel::setText(const QString& text)
{
    texts_[cellIndex(row_, col_)] = text;
    currentCellChangedAt({Qt::DisplayRole, Qt::EditRole, Qt::AccessibleTextRole});
}

QString FlexGridModel::text() const
{
    return texts_[cellIndex(row_, col_)];
}

void FlexGridModel::setColWidth(int col, int twips)
{
    if (col < 0 || col >= cols_)
        throw GridError("Invalid Col value");
    if (twips < 0)
        throw GridError("Invalid ColWidth value");
    colWidths_[static_cast<std::size_t>(col)] = twips;
    // Sent at once, unlike row and cursor changes, which wait for publish().
    emit colWidthChanged(col, twips);
}

int FlexGridModel::colWidth(int col) const
{
    if (col < 0 || col >= cols_)
        throw GridError("Invalid Col value");
    return colWidths_[static_cast<std::size_t>(col)];
}

void FlexGridModel::addItem(const QString& item)
{
    if (storedRows_ == std::numeric_limits<int>::max())
        throw GridError("Too many rows");
    texts_.resize(texts_.size() + static_cast<std::size_t>(cols_));
    formatOfCell_.resize(texts_.size(), 0);
    const int newRow = storedRows_++;
    if (!item.isEmpty()) {
        int c = 0;
        // Fields beyond the last column are dropped and missing ones stay empty: three fields put
        // into 2 columns keep the first two.
        for (const QString& cell : item.split(u'\t')) {
            if (c == cols_)
                break;
            texts_[cellIndex(newRow, c++)] = cell;
        }
    }
    schedulePublish();
}

// Cells share formats by number, so the change is made on a copy and an equal format is looked up
// before a new one is added; editing the shared entry would alter other cells. If the table is
// full, the exception leaves the cell's format as it was.
template <typename Change> void FlexGridModel::changeCurrentFormat(Change&& change)
{
    std::uint16_t& formatId = formatOfCell_[cellIndex(row_, col_)];
    CellFormat format = formats_[formatId];
    change(format);
    auto found = std::find(formats_.begin(), formats_.end(), format);
    if (found == formats_.end()) {
        // Ids run from 0 to 65535, so the table may hold 65536 formats and the next new one is
        // refused.
        if (formats_.size() > std::numeric_limits<std::uint16_t>::max())
            throw GridError("Too many cell formats");
        found = formats_.insert(formats_.end(), format);
    }
    formatId = static_cast<std::uint16_t>(found - formats_.begin());
}

void FlexGridModel::setCellBackColor(ColorValue color)
{
    changeCurrentFormat([color](CellFormat& f) { f.backColor = color; });
    currentCellChangedAt({Qt::BackgroundRole});
}

void FlexGridModel::setCellFontName(const QString& name)
{
    changeCurrentFormat([&name](CellFormat& f) { f.fontName = name; });
    currentCellChangedAt({Qt::FontRole});
}

void FlexGridModel::setCellFontBold(bool bold)
{
    changeCurrentFormat([bold](CellFormat& f) { f.bold = bold; });
    currentCellChangedAt({Qt::FontRole});
}

void FlexGridModel::setCellFontSize(double points)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(points > 0.0) || points > 2048.0)
        throw GridError("Invalid font size");
    changeCurrentFormat([points](CellFormat& f) { f.fontSize = points; });
    currentCellChangedAt({Qt::FontRole});
}

// Sends no signal, as the view that reports the move already shows it. A position outside the
// table is ignored, not thrown.
void FlexGridModel::moveCurrentByUser(int row, int col)
{
    if (row < 0 || row >= storedRows_ || col < 0 || col >= cols_)
        return;
    row_ = row;
    col_ = col;
    rowSel_ = row;
}

void FlexGridModel::setBackColor(ColorValue color)
{
    backColor_ = color;
    // Without rows there is no last cell to name. Cells with a colour of their own keep it,
    // because data() prefers it.
    if (announcedRows_ > 0)
        emit dataChanged(index(0, 0), index(announcedRows_ - 1, cols_ - 1), {Qt::BackgroundRole});
}

void FlexGridModel::setBaseFont(const QFont& font)
{
    baseFont_ = font;
    if (announcedRows_ > 0)
        emit dataChanged(index(0, 0), index(announcedRows_ - 1, cols_ - 1), {Qt::FontRole});
}

void FlexGridModel::currentCellChangedAt(const QList<int>& roles)
{
    // Cells of rows not yet announced are read fresh when their rows arrive.
    if (row_ < announcedRows_) {
        const QModelIndex cell = index(row_, col_);
        emit dataChanged(cell, cell, roles);
    }
}

void FlexGridModel::schedulePublish()
{
    // One queued call serves all changes made before it runs, so a thousand addItem calls post a
    // single publish().
    if (publishPending_)
        return;
    publishPending_ = true;
    QMetaObject::invokeMethod(this, &FlexGridModel::publish, Qt::QueuedConnection);
}

void FlexGridModel::publish()
{
    // Cleared before the signals go out, so that a change made by a receiver schedules a fresh
    // publish().
    publishPending_ = false;
    if (announcedRows_ < storedRows_) {
        // The count must rise between the begin and end calls. With 10 rows announced and 25
        // stored, rows 10 to 24 are inserted.
        beginInsertRows({}, announcedRows_, storedRows_ - 1);
        announcedRows_ = storedRows_;
        endInsertRows();
    }
    // Comes after the insertion, so that the current row already exists for the receivers.
    if (cursorMoved_) {
        cursorMoved_ = false;
        emit currentCellChanged(row_, col_, rowSel_);
    }
}

int FlexGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : announcedRows_;
}

int FlexGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cols_;
}

QVariant FlexGridModel::data(const QModelIndex& index, int role) const
{
    // Bounded by the announced rows, so views cannot read a row before its insertion is signalled.
    if (!index.isValid() || index.row() >= announcedRows_ || index.column() >= cols_)
        return {};
    const std::size_t cell = cellIndex(index.row(), index.column());
    const CellFormat& format = formats_[formatOfCell_[cell]];
    switch (role) {
    case Qt::DisplayRole:
        return OnOneLine(texts_[cell]);
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return texts_[cell];
    case Qt::BackgroundRole:
        return ToQColor(format.backColor.value_or(backColor_), QGuiApplication::palette());
    case Qt::FontRole: {
        // An empty answer leaves the font to the view; otherwise only the attributes set on the
        // cell replace those of the base font.
        if (!format.hasFont())
            return {};
        QFont font = baseFont_;
        if (format.fontName)
            font.setFamilies({*format.fontName});
        if (format.bold)
            font.setBold(*format.bold);
        if (format.fontSize)
            font.setPointSizeF(*format.fontSize);
        return font;
    }
    default:
        return {};
    }
}

Qt::ItemFlags FlexGridModel::flags(const QModelIndex& index) const
{
    // No editable flag is given, so views do not open an editor on a cell.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

} // namespace ambrelle
