// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStyledItemDelegate>

namespace ambrelle {

// Draws the grid's cells. Their colours are fixed while the text colour follows
// the colour scheme, so text and pictures take ink that reads on each cell's own
// colour (ReadableInk); selected cells keep the scheme's highlight pair.
// Cells asking for the "Webdings" symbol font get pictures of our own where the
// font is not installed, so that the two station type glyphs stay distinct.
class GlyphDelegate : public QStyledItemDelegate
{
public:
    explicit GlyphDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    static void PaintGlyph(QPainter& painter, const QRectF& box, QChar glyph, const QColor& ink);
    // What a type glyph's cell shows, in words ("Radio mast", "Globe"); empty
    // for any other cell.
    static QString PictureName(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    bool symbolFontInstalled_;
};

} // namespace ambrelle
