#pragma once

#include <QStyledItemDelegate>

namespace ambrelle {

// Cells asking for the "Webdings" symbol font get pictures of our own where the
// font is not installed, so that the two station type glyphs stay distinct.
class GlyphDelegate : public QStyledItemDelegate
{
public:
    explicit GlyphDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    static void PaintGlyph(QPainter& painter, const QRectF& box, QChar glyph, const QColor& ink);

private:
    bool symbolFontInstalled_;
};

} // namespace ambrelle
