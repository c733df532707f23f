// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/StationLoader.h"

#include "catalogue/StationFile.h"
#include "catalogue/StationTable.h"

namespace ambrelle {

namespace {

// Turns the station file's text into grid rows while scanning it, without building a list of
// records. For each record LoadStationFile appends a row, makes it current and writes its number;
// each field then selects its column and writes its text, except that WriteGlyphCell replaces the
// type code with a glyph.
void WriteGlyphCell(GridControl& grid, QStringView typeCode, const QString& radioGlyph,
                    const QString& otherGlyph)
{
    grid.setCellFontName(QString::fromUtf16(GlyphFontName));
    grid.setCellFontBold(false);
    grid.setCellFontSize(GlyphFontSize);
    grid.setText(typeCode == QStringView(RadioTypeCode) ? radioGlyph : otherGlyph);
}

} // namespace

QString LoaderFailureText(const QString& downloadPageAddress)
{
    return QStringLiteral("Error reading ini file.\r\nGet the latest from ") + downloadPageAddress;
}

LoadResult LoadStationFile(GridControl& grid, const QString& stationFilePath) noexcept
{
    const QString radioGlyph(QChar{GlyphForRadio});
    const QString otherGlyph(QChar{GlyphForOther});
    try {
        const QString content = ReadStationFile(stationFilePath);
        int record = 0;
        ForEachPiece(content, RecordSeparator, [&](QStringView recordText) {
            grid.addItem(QString());
            // The count starts at 1 whatever the grid holds, so it matches the appended row only
            // if the header row alone was there before.
            const int row = ++record;
            grid.setRow(row);
            grid.setCol(NumberColumn);
            grid.setText(QString::number(row));
            int field = 0;
            ForEachPiece(recordText, FieldSeparator, [&](QStringView fieldText) {
                // Column 0 holds the number, so the first field goes to column 1 and the fourth,
                // the type code, to GlyphColumn.
                const int column = ++field;
                grid.setCol(column);
                if (column == GlyphColumn)
                    WriteGlyphCell(grid, fieldText, radioGlyph, otherGlyph);
                else
                    grid.setText(fieldText.toString());
            });
        });
        return LoadResult::Loaded;
    } catch (...) {
        // Every failure, from a missing file to exhausted memory, gets the same message.
        return LoadResult::Failed;
    }
}

} // namespace ambrelle
