// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/PlainText.h"

namespace ambrelle {

// Makes outside text fit to show on one line or in a tool tip.
QString SpacedControls(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

QString PlainLine(const QString& text)
{
    // Without a NUL, indexOf gives -1 and left(-1) keeps the whole text. The cut comes first, as
    // SpacedControls would turn the NUL into a space.
    return SpacedControls(text.left(text.indexOf(QChar::Null)));
}

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>") + PlainLine(text).toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace ambrelle
