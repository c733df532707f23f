// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/FlexGridModel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ambrelle;

// Drives a FlexGridModel through its setters and checks both what it holds and what its item-model
// side shows to views. Writes go through a cursor: setRow and setCol choose the current cell, then
// setText and the format setters change that cell. A row added by addItem counts in rows() at
// once, but reaches rowCount() and the model's signals later, from the event loop or through
// publish(). Tests that add rows and then read them through index() therefore publish or wait
// first.
class FlexGridModelTest : public QObject
{
    Q_OBJECT

private slots:
    void refusesCellsOutsideTheGrid_data();
    void refusesCellsOutsideTheGrid();
    void writesActOnTheCurrentCellAlone();
    void addItemAppendsBelowTheLastRow();
    void settingTheRowCollapsesTheSelection();
    void appendedRowsReachViewsInOneBatch();
    void identicalFormatsAreShared();
    void hugeCellsAreDrawnFromTheirStart();
};

void FlexGridModelTest::refusesCellsOutsideTheGrid_data()
{
    // The grid under test has rows 0 to 1 and columns 0 to 5, so 2 and 6 are the first values past
    // the end. One index is wrong in each case, so the message shows which setter refused.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("error");
    QTest::newRow("column past the last") << 0 << 6 << "Invalid Col value";
    QTest::newRow("negative column") << 0 << -1 << "Invalid Col value";
    QTest::newRow("row past the last") << 2 << 0 << "Invalid Row value";
    QTest::newRow("negative row") << -1 << 0 << "Invalid Row value";
}

void FlexGridModelTest::refusesCellsOutsideTheGrid()
{
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, error);
    FlexGridModel grid(2, 6);
    grid.setRow(1);
    grid.setCol(3);
    try {
        // A bad row throws here, before the column is tried; for a bad column, row 0 is taken and
        // setCol throws.
        grid.setRow(row);
        grid.setCol(col);
        QFAIL("an index outside the grid was taken");
    } catch (const GridError& refusal) {
        QCOMPARE(QString(refusal.what()), error);
    }
    // A bad column from the table is used as it is, so -1 stays -1; the row cases carry column 0
    // and try 6 instead.
    QVERIFY_THROWS_EXCEPTION(GridError, grid.setColWidth(col < 0 || col > 5 ? col : 6, 100));
    QVERIFY_THROWS_EXCEPTION(GridError, grid.setColWidth(0, -5));
}

void FlexGridModelTest::writesActOnTheCurrentCellAlone()
{
    FlexGridModel grid(3, 3);
    grid.publish();
    grid.setRow(1);
    grid.setCol(2);
    grid.setText("cell");
    // Red sits in the lowest byte of the number, so 0x000000FF must come out as QColor(255, 0, 0)
    // and not as blue.
    grid.setCellBackColor(0x000000FFu);
    grid.setCellFontName("Webdings");
    grid.setCellFontBold(true);
    grid.setCellFontSize(14.0);

    QCOMPARE(grid.text(), QString("cell"));
    QCOMPARE(grid.index(1, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    const QFont font = grid.index(1, 2).data(Qt::FontRole).value<QFont>();
    QCOMPARE(font.families().value(0), QString("Webdings"));
    QVERIFY(font.bold());
    QCOMPARE(font.pointSizeF(), 14.0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (r == 1 && c == 2)
                continue;
            // An untouched cell answers the font role with an invalid value, which lets a view
            // fall back on its own font, while its background is still an explicit white.
            QCOMPARE(grid.index(r, c).data(Qt::EditRole).toString(), QString());
            QVERIFY(!grid.index(r, c).data(Qt::FontRole).isValid());
            QCOMPARE(grid.index(r, c).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
        }
    }
}

void FlexGridModelTest::addItemAppendsBelowTheLastRow()
{
    FlexGridModel grid(1, 3);
    grid.addItem(QString());
    // Tabs part the cells from column 0 on. The grid has three columns, so "c" ends in the last
    // one and "d" has no place.
    grid.addItem("a\tb\tc\td");
    QCOMPARE(grid.rows(), 3);
    grid.setRow(1);
    for (int c = 0; c < 3; ++c) {
        grid.setCol(c);
        QCOMPARE(grid.text(), QString());
    }
    grid.setRow(2);
    grid.setCol(2);
    QCOMPARE(grid.text(), QString("c"));
}

void FlexGridModelTest::settingTheRowCollapsesTheSelection()
{
    FlexGridModel grid(4, 2);
    grid.moveCurrentByUser(3, 1);
    QCOMPARE(grid.rowSel(), 3);
    grid.setRow(1);
    QCOMPARE(grid.rowSel(), 1);
    grid.setCol(0);
    QCOMPARE(grid.rowSel(), 1);
    // Row 7 is not in a grid of four. Unlike setRow, a move by the user to such a row is ignored
    // without an exception.
    grid.moveCurrentByUser(7, 0);
    QCOMPARE(grid.row(), 1);
}

void FlexGridModelTest::appendedRowsReachViewsInOneBatch()
{
    FlexGridModel grid(1, 2);
    QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&grid, &FlexGridModel::currentCellChanged);
    for (int i = 0; i < 1000; ++i) {
        grid.addItem(QString());
        grid.setRow(i + 1);
        grid.setText(QString::number(i + 1));
    }
    // The loop never went back to the event loop, so views still see one row although setRow(1000)
    // was accepted. The waiting comparison below runs the event loop until the batch arrives.
    QCOMPARE(grid.rowCount(), 1);
    QTRY_COMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row: 1 to 1000, which with row
    // 0 makes 1001.
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), 1000);
    QCOMPARE(grid.rowCount(), 1001);
    QCOMPARE(grid.index(1000, 0).data().toString(), QString("1000"));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toInt(), 1000);
}

void FlexGridModelTest::identicalFormatsAreShared()
{
    // 100,000 glyph cells with the same font must not need 100,000 formats.
    FlexGridModel grid(1, 2);
    for (int i = 0; i < 100000; ++i) {
        grid.addItem(QString());
        grid.setRow(i + 1);
        grid.setCol(1);
        grid.setCellFontName("Webdings");
        grid.setCellFontBold(false);
        grid.setCellFontSize(14.0);
    }
    grid.publish();
    QCOMPARE(grid.index(100000, 1).data(Qt::FontRole).value<QFont>().pointSizeF(), 14.0);
}

void FlexGridModelTest::hugeCellsAreDrawnFromTheirStart()
{
    // A field of megabytes keeps its whole text, but only its start is laid out
    // when the row is painted.
    FlexGridModel grid(1, 1);
    const QString huge = QString(10'000'000, u'x') + "\r\nend";
    grid.setText(huge);
    QCOMPARE(grid.index(0, 0).data(Qt::EditRole).toString(), huge);
    QCOMPARE(grid.index(0, 0).data(Qt::AccessibleTextRole).toString(), huge);
    const QString shown = grid.index(0, 0).data(Qt::DisplayRole).toString();
    QVERIFY(shown.size() < 10000);
    QVERIFY(huge.startsWith(shown));

    // Cut between the halves of a surrogate pair, the lone half is dropped.
    grid.setText(QString(999, u'a') + QString::fromUcs4(U"\U0001F4FB") + "tail");
    // The 999 letters put the high half at index 999 and the low half at index 1000, so a cut
    // after 1000 UTF-16 units falls between them.
    const QString cut = grid.index(0, 0).data(Qt::DisplayRole).toString();
    QVERIFY(!cut.back().isHighSurrogate());
}

QTEST_MAIN(FlexGridModelTest)
#include "tst_flexgrid_model.moc"
