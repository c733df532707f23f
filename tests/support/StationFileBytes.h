// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/StationFile.h"
#include "catalogue/StationLoader.h"
#include "catalogue/StationTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace ambrelle::testing {

// What loading a station file must give, read straight from its bytes. The
// separators are plain ASCII, which no UTF-8 sequence can swallow and which
// Windows-1252 reads alike, so the file can be divided as bytes and each field
// decoded on its own: a reading that shares no code with the loader's.
struct ExpectedLoad {
    bool fails = false;
    QList<QStringList> rows; // the station rows, six cells each
};

inline QList<QByteArray> SplitBytes(const QByteArray& bytes, const QByteArray& separator)
{
    QList<QByteArray> pieces;
    if (bytes.isEmpty())
        return pieces;
    qsizetype start = 0;
    for (qsizetype match = bytes.indexOf(separator); match >= 0;
         match = bytes.indexOf(separator, start)) {
        pieces << bytes.mid(start, match - start);
        start = match + separator.size();
    }
    pieces << bytes.mid(start);
    return pieces;
}

// A file is read as UTF-8 only when all of it is UTF-8: decoding it and encoding
// it again gives back the same bytes. fromUtf8 drops a leading byte-order mark,
// and then the next one, so every leading mark is set aside first.
inline bool WholeFileIsUtf8(const QByteArray& bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    QByteArray body = bytes;
    while (body.startsWith(bom))
        body.remove(0, bom.size());
    return QString::fromUtf8(body).toUtf8() == body;
}

// The station file keeps a leading byte-order mark as a character of its own.
// Any other file is Windows-1252, here by the system's own converter.
inline QString DecodeField(const QByteArray& bytes, bool utf8)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    if (!utf8)
        return QStringDecoder("windows-1252").decode(bytes);
    return bytes.startsWith(bom) ? QChar(0xFEFF) + DecodeField(bytes.mid(bom.size()), utf8)
                                 : QString::fromUtf8(bytes);
}

inline QString ExpectedGlyph(const QByteArray& typeCode)
{
    return QString(QChar{typeCode == "RD" ? GlyphForRadio : GlyphForOther});
}

inline ExpectedLoad ExpectedLoadOf(const QByteArray& bytes)
{
    ExpectedLoad expected;
    const bool utf8 = WholeFileIsUtf8(bytes);
    const QList<QByteArray> records = SplitBytes(bytes, QStringView(RecordSeparator).toUtf8());
    for (const QByteArray& record : records) {
        QStringList cells(StationColumnCount);
        cells[NumberColumn] = QString::number(expected.rows.size() + 1);
        const QList<QByteArray> fields = SplitBytes(record, QStringView(FieldSeparator).toUtf8());
        for (int field = 0; field < fields.size() && field + 1 < StationColumnCount; ++field) {
            const int col = field + 1;
            cells[col] = col == GlyphColumn ? ExpectedGlyph(fields[field])
                                            : DecodeField(fields[field], utf8);
        }
        expected.rows << cells;
        if (fields.size() >= StationColumnCount) {
            expected.fails = true;
            break;
        }
    }
    return expected;
}

} // namespace ambrelle::testing
