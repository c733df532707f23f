// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/FlexGridModel.h"
#include "catalogue/StationFile.h"
#include "catalogue/StationLoader.h"
#include "catalogue/StationTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;

using Rows = QList<QStringList>;
// Loads fixture files into a grid and compares the outcome, the cell texts, the formats and the
// header with what is expected. The grid starts with one row for the header; SetupGridHeader fills
// it, and LoadStationFile appends a numbered row below for each record it reaches. A load reports
// failure through its LoadResult, while the header set-up lets a GridError through to its caller.
// Both work through the grid's current cell, as the tests do, so each step may leave that cell
// somewhere else. The metatype declaration lets a LoadResult travel in the test tables.
Q_DECLARE_METATYPE(LoadResult)

namespace {

// Built from the loader's own constants, so the tables below say which glyph a type code gives
// without repeating the character.
const QString Radio(QChar{GlyphForRadio});
const QString Other(QChar{GlyphForOther});

QString Fixture(const char* name)
{
    return QString(AMBRELLE_TEST_DATA_DIR "/") + name;
}

// The station rows below the header, each as its six cells' texts.
Rows StationRows(FlexGridModel& grid)
{
    Rows rows;
    // text() reads the current cell, so the walk moves it and leaves it on the last cell visited.
    // Starting at row 1 makes a grid with only its header give an empty list.
    for (int r = 1; r < grid.rows(); ++r) {
        QStringList cells;
        grid.setRow(r);
        for (int c = 0; c < grid.cols(); ++c) {
            grid.setCol(c);
            cells << grid.text();
        }
        rows << cells;
    }
    return rows;
}

} // namespace

class StationLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsRowsAsTheFileHoldsThem_data();
    void loadsRowsAsTheFileHoldsThem();
    void typeGlyphHasItsOwnFont();
    void missingFileFailsAndAddsNothing();
    void failureKeepsTheHeaderAndTheRowsBefore();
    void headerRowIsSetUp();
    void headerFailureReachesTheCaller();
    void addressReadFollowsTheSelectedRow();
};

void StationLoaderTest::loadsRowsAsTheFileHoldsThem_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<LoadResult>("result");
    QTest::addColumn<Rows>("rows");

    const QStringList first{"1", "First Station", "Harbour Town", "Music", Radio, "stream-1"};
    QTest::newRow("two stations") << Fixture("two-stations.ini") << LoadResult::Loaded
                                  << Rows{first,
                                          {"2", "Second Station", "Valley City", "News", Other,
                                           "stream-2"}};
    // The separator at the end is followed by an empty third record, which still gets a row with
    // its number but no glyph.
    QTest::newRow("trailing record separator")
        << Fixture("trailing-record-separator.ini") << LoadResult::Loaded
        << Rows{first,
                {"2", "Second Station", "Valley City", "News", Other, "stream-2"},
                {"3", "", "", "", "", ""}};
    // Line breaks are not trimmed. One that follows a record separator belongs to the next
    // station's name, and one at the end of the file belongs to the last address.
    QTest::newRow("line break after a separator")
        << Fixture("line-break-after-separator.ini") << LoadResult::Loaded
        << Rows{first, {"2", "\r\nSecond Station", "Valley City", "News", Other, "stream-2"}};
    QTest::newRow("line break at the end")
        << Fixture("line-break-at-end.ini") << LoadResult::Loaded
        << Rows{first, {"2", "Second Station", "Valley City", "News", Other, "stream-2\r\n"}};
    // The number and five fields fill a row's six columns, so a sixth field has no cell. The load
    // fails there: row 2 keeps the five fields already written, and the third record adds no row.
    QTest::newRow("six fields in the second of three")
        << Fixture("six-fields-in-second.ini") << LoadResult::Failed
        << Rows{{"1", "One", "A", "B", Radio, "u1"}, {"2", "Two", "C", "D", Radio, "u2"}};
    // Cells past a record's last field stay empty. Without a fourth field there is no type code,
    // so even the glyph for other types is left out.
    QTest::newRow("two fields") << Fixture("two-fields.ini") << LoadResult::Loaded
                                << Rows{{"1", "Only Name", "Only Place", "", "", ""}};
    QTest::newRow("four fields") << Fixture("four-fields.ini") << LoadResult::Loaded
                                 << Rows{{"1", "Name", "Place", "Talk", Radio, ""}};
    // The first of these five codes gives the radio glyph; the other four all fall back to the
    // other glyph.
    QTest::newRow("type codes") << Fixture("type-codes.ini") << LoadResult::Loaded
                                << Rows{{"1", "a", "", "", Radio, "u"},
                                        {"2", "b", "", "", Other, "u"},
                                        {"3", "c", "", "", Other, "u"},
                                        {"4", "d", "", "", Other, "u"},
                                        {"5", "e", "", "", Other, "u"}};
    // The number counts records, empty ones too, so the station after the gap is 3 and not 2.
    QTest::newRow("empty record between two")
        << Fixture("empty-records-between.ini") << LoadResult::Loaded
        << Rows{{"1", "One", "A", "", "", ""},
                {"2", "", "", "", "", ""},
                {"3", "Two", "B", "", "", ""}};
    QTest::newRow("one record, no separator")
        << Fixture("one-record.ini") << LoadResult::Loaded
        << Rows{{"1", "Lonely Station", "Nowhere", "Jazz", Radio, "http://127.0.0.1/jazz"}};
    // An empty file holds no records and counts as loaded, whereas a missing file fails. Both
    // leave no station rows, so the result alone tells them apart.
    QTest::newRow("empty file") << Fixture("empty.ini") << LoadResult::Loaded << Rows{};
    QTest::newRow("missing file") << Fixture("no-such-file.ini") << LoadResult::Failed << Rows{};
}

void StationLoaderTest::loadsRowsAsTheFileHoldsThem()
{
    QFETCH(QString, file);
    QFETCH(LoadResult, result);
    QFETCH(Rows, rows);

    FlexGridModel grid(1, StationColumnCount);
    // The header goes in first and fills row 0, which stays in place while the load appends from
    // row 1.
    SetupGridHeader(grid);
    QCOMPARE(LoadStationFile(grid, file), result);
    QCOMPARE(StationRows(grid), rows);
}

void StationLoaderTest::typeGlyphHasItsOwnFont()
{
    FlexGridModel grid(1, StationColumnCount);
    QCOMPARE(LoadStationFile(grid, Fixture("type-codes.ini")), LoadResult::Loaded);
    // The fonts are read through index(), and appended rows are shown to views only after the
    // event loop has run or publish() was called.
    grid.publish();
    for (int r = 1; r < grid.rows(); ++r) {
        const QFont glyphFont = grid.index(r, GlyphColumn).data(Qt::FontRole).value<QFont>();
        QCOMPARE(glyphFont.families().value(0), QString("Webdings"));
        QCOMPARE(glyphFont.pointSizeF(), 14.0);
        QVERIFY(!glyphFont.bold());
        // Every other cell keeps the grid's own font.
        QVERIFY(!grid.index(r, BroadcastTypeColumn).data(Qt::FontRole).isValid());
        QVERIFY(!grid.index(r, AddressColumn).data(Qt::FontRole).isValid());
    }

    FlexGridModel shortRecord(1, StationColumnCount);
    QCOMPARE(LoadStationFile(shortRecord, Fixture("two-fields.ini")), LoadResult::Loaded);
    shortRecord.publish();
    // A record of two fields has no type, so its glyph cell is never given the glyph font.
    QVERIFY(!shortRecord.index(1, GlyphColumn).data(Qt::FontRole).isValid());
}

void StationLoaderTest::missingFileFailsAndAddsNothing()
{
    QTemporaryDir folder;
    FlexGridModel grid(1, StationColumnCount);
    QCOMPARE(LoadStationFile(grid, StationFilePath(folder.path())), LoadResult::Failed);
    QCOMPARE(grid.rows(), 1);
}

void StationLoaderTest::failureKeepsTheHeaderAndTheRowsBefore()
{
    // The file's handle must be gone after a failure: the file can be removed
    // and a fresh one written in its place and read back.
    QTemporaryDir folder;
    // The test works on a copy in a temporary folder, because the file is removed and replaced
    // further down.
    const QString path = StationFilePath(folder.path());
    QVERIFY(QFile::copy(Fixture("six-fields-in-second.ini"), path));
    FlexGridModel grid(1, StationColumnCount);
    SetupGridHeader(grid);
    QCOMPARE(LoadStationFile(grid, path), LoadResult::Failed);
    // The header, the complete first station and the row of the failing second record make three.
    QCOMPARE(grid.rows(), 3);
    grid.setRow(0);
    grid.setCol(NameColumn);
    QCOMPARE(grid.text(), QString("Station Name"));
    // A system that locks open files refuses this removal while a handle is left. The copy that
    // follows needs the name free, as QFile::copy does not overwrite.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::copy(Fixture("one-record.ini"), path));
    // The grid is not cleared between the loads, so a failed load must leave it fit to take more
    // rows.
    QCOMPARE(LoadStationFile(grid, path), LoadResult::Loaded);
}

void StationLoaderTest::headerRowIsSetUp()
{
    FlexGridModel grid(1, StationColumnCount);
    SetupGridHeader(grid);
    grid.publish();
    const QStringList headers{"No", "Station Name", "Location", "Broadcast Type", "", ""};
    const QList<int> widths{500, 2000, 1500, 1745, 750, 0};
    const QColor mint(112, 241, 183);
    for (int c = 0; c < StationColumnCount; ++c) {
        QCOMPARE(grid.index(0, c).data(Qt::EditRole).toString(), headers[c]);
        QCOMPARE(grid.colWidth(c), widths[c]);
        const QColor background = grid.index(0, c).data(Qt::BackgroundRole).value<QColor>();
        // Two truths are compared: the first five columns must be mint, and the address column,
        // whose width is 0, must not be.
        QCOMPARE(background == mint, c != AddressColumn);
    }
    // Set-up leaves the current cell on the last one it visited, so callers that need another cell
    // must choose it themselves.
    QCOMPARE(grid.row(), 0);
    QCOMPARE(grid.col(), AddressColumn);
}

void StationLoaderTest::headerFailureReachesTheCaller()
{
    // A grid one column short refuses the sixth column; the cells set before stay.
    FlexGridModel grid(1, StationColumnCount - 1);
    try {
        SetupGridHeader(grid);
        QFAIL("the header set-up went past a missing column");
    } catch (const GridError& refusal) {
        QCOMPARE(QString(refusal.what()), QString("Invalid Col value"));
    }
    grid.setRow(0);
    grid.setCol(BroadcastTypeColumn);
    QCOMPARE(grid.text(), QString("Broadcast Type"));
    // The glyph column is the last that this grid has; its width shows that set-up got as far as
    // the refused column.
    QCOMPARE(grid.colWidth(GlyphColumn), 750);
}

void StationLoaderTest::addressReadFollowsTheSelectedRow()
{
    FlexGridModel grid(1, StationColumnCount);
    SetupGridHeader(grid);
    QCOMPARE(LoadStationFile(grid, Fixture("line-break-at-end.ini")), LoadResult::Loaded);

    grid.moveCurrentByUser(2, NameColumn);
    // The name cell is selected, yet the address comes back, with its line break kept. Reading
    // moves the current cell to the address column and leaves the row alone, as the next two
    // checks show.
    QCOMPARE(ReadSelectedAddress(grid), QString("stream-2\r\n"));
    QCOMPARE(grid.row(), 2);
    QCOMPARE(grid.col(), AddressColumn);

    grid.moveCurrentByUser(0, NumberColumn);
    // The header row has an empty address cell, so selecting it gives an empty string and no
    // error.
    QCOMPARE(ReadSelectedAddress(grid), QString());
}

QTEST_MAIN(StationLoaderTest)
#include "tst_station_loader.moc"
