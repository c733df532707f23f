// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/PlaylistText.h"

namespace ambrelle::testing {

// Builds the playlist by appending one UTF-8 piece per entry to a fixed header; PLS, ASX and XSPF
// then add a closing part. M3U and PLS take entries as they are, so a line break inside one would
// split its line. With no entries, the frame alone comes back.
QByteArray PlaylistText(PlaylistKind kind, const QStringList& entries)
{
    QByteArray text;
    switch (kind) {
    case PlaylistKind::M3u:
        text = "#EXTM3U\n";
        for (const QString& entry : entries)
            text += "#EXTINF:-1,Station\n" + entry.toUtf8() + "\n";
        return text;
    case PlaylistKind::Pls:
        text = "[playlist]\n";
        // PLS counts from 1: two entries give File1, File2 and NumberOfEntries=2.
        for (int i = 0; i < entries.size(); ++i)
            text += "File" + QByteArray::number(i + 1) + "=" + entries[i].toUtf8() + "\n";
        return text + "NumberOfEntries=" + QByteArray::number(entries.size()) + "\nVersion=2\n";
    case PlaylistKind::Asx:
        text = "<asx version=\"3.0\">";
        // Escaping keeps an ampersand or quote from breaking the XML.
        for (const QString& entry : entries)
            text += "<entry><ref href=\"" + entry.toHtmlEscaped().toUtf8() + "\"/></entry>";
        return text + "</asx>";
    case PlaylistKind::Xspf:
        text = "<?xml version=\"1.0\"?><playlist version=\"1\" "
               "xmlns=\"http://xspf.org/ns/0/\"><trackList>";
        for (const QString& entry : entries)
            text += "<track><location>" + entry.toHtmlEscaped().toUtf8() + "</location></track>";
        return text + "</trackList></playlist>";
    }
    return text;
}

} // namespace ambrelle::testing
