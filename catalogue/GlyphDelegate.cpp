// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/GlyphDelegate.h"

#include "catalogue/StationLoader.h"
#include "desktop/ReadableInk.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ambrelle {

namespace {

// Draws the grid's cells with readable ink, and paints the two type glyphs as line pictures when
// the symbol font is absent. A cell counts as a type glyph only when its text is one of the two
// glyph characters and its font role asks for the symbol font; paint and PictureName apply the
// same two tests. Other cells go to the base class, which calls back into initStyleOption for the
// adjusted text colour. For a picture cell the style draws the empty cell first, and PaintGlyph
// lays the picture on top.
bool IsTypeGlyph(const QString& text)
{
    return text.size() == 1 &&
           (text.front() == QChar(GlyphForRadio) || text.front() == QChar(GlyphForOther));
}

bool AsksForSymbolFont(const QModelIndex& index)
{
    const QVariant font = index.data(Qt::FontRole);
    // A font may list no families; value(0) then gives an empty string instead of reading past the
    // end, and the comparison fails.
    return font.isValid() &&
           font.value<QFont>().families().value(0) == QString::fromUtf16(GlyphFontName);
}

QColor CellColor(const QStyleOptionViewItem& option)
{
    // A brush without a style still carries a colour, but nothing is filled with it, so the view's
    // base colour is the one to judge ink against.
    if (option.backgroundBrush.style() != Qt::NoBrush)
        return option.backgroundBrush.color();
    return option.palette.color(QPalette::Base);
}

// A radio mast sending waves to both sides.
void PaintRadioMast(QPainter& painter, const QRectF& box)
{
    const QPointF top(box.center().x(), box.top() + box.height() * 0.25);
    QPainterPath mast;
    mast.moveTo(top);
    mast.lineTo(box.center().x() - box.width() * 0.18, box.bottom());
    mast.moveTo(top);
    mast.lineTo(box.center().x() + box.width() * 0.18, box.bottom());
    mast.moveTo(box.center().x() - box.width() * 0.12, box.top() + box.height() * 0.7);
    mast.lineTo(box.center().x() + box.width() * 0.12, box.top() + box.height() * 0.7);
    painter.drawPath(mast);
    for (double reach : {0.22, 0.38}) {
        const QRectF wave(top.x() - box.width() * reach, top.y() - box.height() * reach,
                          box.width() * reach * 2, box.height() * reach * 2);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: 135 to 225
        // degrees opens to the left, -45 to 45 to the right.
        painter.drawArc(wave, 135 * 16, 90 * 16);
        painter.drawArc(wave, -45 * 16, 90 * 16);
    }
}

// A globe: a stream reached over the internet.
void PaintGlobe(QPainter& painter, const QRectF& box)
{
    const QRectF globe = box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1,
                                      -box.height() * 0.1);
    painter.drawEllipse(globe);
    // An inset of 30% on each side leaves an ellipse 40% as wide as the globe, which reads as a
    // pair of meridians.
    painter.drawEllipse(globe.adjusted(globe.width() * 0.3, 0, -globe.width() * 0.3, 0));
    painter.drawLine(QPointF(globe.center().x(), globe.top()),
                     QPointF(globe.center().x(), globe.bottom()));
    painter.drawLine(QPointF(globe.left(), globe.center().y()),
                     QPointF(globe.right(), globe.center().y()));
}

} // namespace

GlyphDelegate::GlyphDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      symbolFontInstalled_(QFontDatabase::hasFamily(QString::fromUtf16(GlyphFontName)))
{
}

void GlyphDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base class must run first: it fills in the background brush and font from the index, and
    // CellColor reads that brush.
    QStyledItemDelegate::initStyleOption(option, index);
    const QColor cell = CellColor(*option);
    // The style picks a colour group by the view's state, so all three are adjusted;
    // HighlightedText is left alone for selected cells.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        option->palette.setColor(
            group, QPalette::Text,
            ReadableInk(option->palette.color(group, QPalette::Text), cell, InkUse::Text));
    }
}

void GlyphDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (symbolFontInstalled_ || !IsTypeGlyph(text) || !AsksForSymbolFont(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text gone the style draws only background, selection and focus; otherwise the raw
    // character would show beneath the picture.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // A picture needs less contrast than text; the scheme's text colour is judged anew.
    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = selected ? option.palette.color(QPalette::HighlightedText)
                                : ReadableInk(option.palette.color(QPalette::Text),
                                              CellColor(background), InkUse::Graphics);
    // A cell 50 wide and 30 high gives a side of 28. The added 0.5 below moves the integer centre
    // to the middle of its pixel.
    const double side = std::min<double>(option.rect.height() - 2, option.rect.width() - 2);
    const QRectF box(option.rect.left() + 2, option.rect.center().y() - side / 2 + 0.5, side, side);
    PaintGlyph(*painter, box, text.front(), ink);
}

QString GlyphDelegate::PictureName(const QModelIndex& index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!IsTypeGlyph(text) || !AsksForSymbolFont(index))
        return {};
    return text.front() == QChar(GlyphForRadio) ? QStringLiteral("Radio mast")
                                                : QStringLiteral("Globe");
}

void GlyphDelegate::PaintGlyph(QPainter& painter, const QRectF& box, QChar glyph, const QColor& ink)
{
    // The painter is shared with the cells drawn after this one, so its pen, brush and hints are
    // put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The line grows with the picture, about 2.3 at a height of 28, and stays at 1 for heights up
    // to 12.
    painter.setPen(QPen(ink, std::max(1.0, box.height() / 12)));
    painter.setBrush(Qt::NoBrush);
    if (glyph == QChar(GlyphForRadio))
        PaintRadioMast(painter, box);
    else
        PaintGlobe(painter, box);
    painter.restore();
}

} // namespace ambrelle
