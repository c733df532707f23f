// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/FlexGrid.h"
#include "catalogue/StationTable.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace ambrelle;

namespace {

// Drives the station grid with mouse, keyboard and accessibility calls and checks which row is
// selected and which signal follows. Each test builds its own view, fills it through the cell
// model's cursor and waits until it is on screen before sending input. Handlers note the selected
// row at the moment a signal arrives, which proves that the selection was made first. Station rows
// start at 1 and their addresses end in the row number, so an address read back tells which row it
// came from.
FlexGridDesign SixColumns()
{
    FlexGridDesign design;
    // Row 0 is kept for the header; stations are appended below it.
    design.rows = 1;
    design.cols = StationColumnCount;
    return design;
}

// Text is written at the model's current cell, so row and column are set before each setText. The
// cursor is left on the last station's address, and tests that need another start must move it.
void AddStations(FlexGrid& view, int count, const QString& name)
{
    FlexGridModel& grid = view.cells();
    for (int i = 0; i < count; ++i) {
        grid.addItem(QString());
        // The new item is the last row: in a grid with the header alone, three stations become
        // rows 1, 2 and 3.
        grid.setRow(grid.rows() - 1);
        grid.setCol(NameColumn);
        grid.setText(name + QString::number(i + 1));
        grid.setCol(AddressColumn);
        grid.setText("http://127.0.0.1/" + QString::number(i + 1));
    }
    grid.publish();
}

// A grid with the header row and the given stations, on screen at its size on
// the main window.
bool ShowWithStations(FlexGrid& view, int count)
{
    SetupGridHeader(view.cells());
    AddStations(view, count, "Station ");
    view.resize(436, 86);
    view.show();
    // False if the view is not exposed in time; callers have to check it, since cell positions and
    // input depend on a view on screen.
    return QTest::qWaitForWindowExposed(&view);
}

// The point is in viewport coordinates, so mouse events must be sent to the viewport and not to
// the view. The cell has to be in a visible column.
QPoint CellCentre(FlexGrid& view, int row, int col)
{
    return view.visualRect(view.cells().index(row, col)).center();
}

} // namespace

class FlexGridTest : public QObject
{
    Q_OBJECT

private slots:
    void clickSelectsTheWholeRow_data();
    void clickSelectsTheWholeRow();
    void doubleClickComesAfterTheSelection();
    void hiddenColumnStaysReadable();
    void enterActivatesTheCurrentRow_data();
    void enterActivatesTheCurrentRow();
    void otherKeysDoNotActivate_data();
    void otherKeysDoNotActivate();
    void aCellsPressActionActivatesItsRow();
    void aCellsToggleActionOnlySelects();
    void scrollsOnlyVertically();
    void followsTheCurrentCellSetInCode();
};

void FlexGridTest::clickSelectsTheWholeRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    // The casts are needed because QFETCH accepts only the exact type the column was declared
    // with, and the column constants are not declared as int here.
    QTest::newRow("header row") << 0 << int(NameColumn);
    QTest::newRow("station row, first column") << 2 << int(NumberColumn);
    QTest::newRow("station row, glyph column") << 3 << int(GlyphColumn);
}

void FlexGridTest::clickSelectsTheWholeRow()
{
    QFETCH(int, row);
    QFETCH(int, col);
    // A parent window is needed so that a second widget can take the focus. The view is declared
    // after it and is destroyed first, so the parent does not delete it again.
    QWidget window;
    FlexGrid view(SixColumns(), &window);
    SetupGridHeader(view.cells());
    AddStations(view, 3, "Station ");
    view.setGeometry(0, 0, 436, 86);
    QLineEdit elsewhere(&window);
    elsewhere.move(0, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(&view, &FlexGrid::Click);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(view, row, col));
    QCOMPARE(clicks.count(), 1);
    // The selected row and the cursor's row are kept apart in the model, and a click has to move
    // both.
    QCOMPARE(view.cells().rowSel(), row);
    QCOMPARE(view.cells().row(), row);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view.selectionModel()->selectedRows().front().row(), row);

    // Many styles grey out a selection that has lost the focus. The row must stay selected here
    // and keep its active highlight colour.
    elsewhere.setFocus();
    QVERIFY(!view.hasFocus());
    QVERIFY(view.selectionModel()->isRowSelected(row));
    QCOMPARE(view.palette().color(QPalette::Inactive, QPalette::Highlight),
             view.palette().color(QPalette::Active, QPalette::Highlight));
}

void FlexGridTest::doubleClickComesAfterTheSelection()
{
    FlexGrid view(SixColumns());
    QVERIFY(ShowWithStations(view, 3));
    // No row has the number -1, so a signal that never comes fails the comparison.
    int selectedAtDoubleClick = -1;
    connect(&view, &FlexGrid::DblClick, this,
            [&] { selectedAtDoubleClick = view.cells().rowSel(); });

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, CellCentre(view, 2, LocationColumn));
    QCOMPARE(selectedAtDoubleClick, 2);
    // The click was on the location column, yet the address is read from the selected row's own
    // address column.
    QCOMPARE(ReadSelectedAddress(view.cells()), QString("http://127.0.0.1/2"));
}

void FlexGridTest::hiddenColumnStaysReadable()
{
    FlexGrid view(SixColumns());
    QVERIFY(ShowWithStations(view, 2));

    // The column is hidden from sight only: assistive technology must still find its cell and read
    // the full address.
    QVERIFY(view.isColumnHidden(AddressColumn));
    QCOMPARE(view.columnWidth(NameColumn), 133);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(table && table->tableInterface());
    QAccessibleInterface* nameCell = table->tableInterface()->cellAt(1, NameColumn);
    QVERIFY(nameCell);
    QCOMPARE(nameCell->text(QAccessible::Name), QString("Station 1"));
    QAccessibleInterface* addressCell = table->tableInterface()->cellAt(2, AddressColumn);
    QVERIFY(addressCell);
    QCOMPARE(addressCell->text(QAccessible::Name), QString("http://127.0.0.1/2"));
}

void FlexGridTest::enterActivatesTheCurrentRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    // The keypad's Enter comes with a modifier of its own, which must not count as a held key such
    // as Ctrl or Alt.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void FlexGridTest::enterActivatesTheCurrentRow()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    FlexGrid view(SixColumns());
    QVERIFY(ShowWithStations(view, 3));
    int selectedAtActivation = -1;
    connect(&view, &FlexGrid::Activate, this,
            [&] { selectedAtActivation = view.cells().rowSel(); });
    QSignalSpy activations(&view, &FlexGrid::Activate);
    QSignalSpy doubleClicks(&view, &FlexGrid::DblClick);

    view.setFocus();
    // Filling the grid left the cursor on the last row. Ctrl+Home goes to the first cell in row 0,
    // and two steps down reach row 2.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    // Moving the selection must not start a station.
    QCOMPARE(activations.size(), 0);
    QTest::keyClick(&view, Qt::Key(key), modifiers);
    QCOMPARE(activations.size(), 1);
    QCOMPARE(selectedAtActivation, 2);
    QCOMPARE(ReadSelectedAddress(view.cells()), QString("http://127.0.0.1/2"));
    // Enter has its own signal; a listener to both signals would otherwise act twice.
    QCOMPARE(doubleClicks.size(), 0);
}

void FlexGridTest::otherKeysDoNotActivate_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier);
    // The keypad modifier is allowed, so it must be Alt that stops the activation here.
    QTest::newRow("Alt+Enter") << int(Qt::Key_Enter)
                               << Qt::KeyboardModifiers(Qt::AltModifier | Qt::KeypadModifier);
}

void FlexGridTest::otherKeysDoNotActivate()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    FlexGrid view(SixColumns());
    QVERIFY(ShowWithStations(view, 2));
    QSignalSpy activations(&view, &FlexGrid::Activate);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key(key), modifiers);
    QCOMPARE(activations.size(), 0);
}

void FlexGridTest::aCellsPressActionActivatesItsRow()
{
    FlexGrid view(SixColumns());
    QVERIFY(ShowWithStations(view, 3));
    int selectedAtActivation = -1;
    connect(&view, &FlexGrid::Activate, this,
            [&] { selectedAtActivation = view.cells().rowSel(); });
    QSignalSpy activations(&view, &FlexGrid::Activate);

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(table && table->tableInterface());
    QAccessibleInterface* cell = table->tableInterface()->cellAt(3, LocationColumn);
    QVERIFY(cell && cell->actionInterface());
    QCOMPARE(cell->role(), QAccessible::Cell);
    // Numbered as the view numbers cells in its focus events, its hidden header
    // row and column first.
    const int index = (3 + 1) * (StationColumnCount + 1) + LocationColumn + 1;
    // Row 3 has four full rows before it, the hidden header row and rows 0 to 2, each one cell
    // wider than the grid for the hidden header column. The final + 1 skips that column in the
    // cell's own row.
    QCOMPARE(table->indexOfChild(cell), index);
    QCOMPARE(table->child(index), cell);
    // Three stations and the header row make 4, and the view's hidden header row is added to them.
    QCOMPARE(table->childCount(), (4 + 1) * (StationColumnCount + 1));
    // This child lies in the hidden header row. It still takes up a number, so it has to be
    // reported as invisible.
    QVERIFY(table->child(LocationColumn + 1)->state().invisible);
    const QStringList actions = cell->actionInterface()->actionNames();
    QCOMPARE(actions.value(0), QAccessibleActionInterface::pressAction());
    QVERIFY(actions.contains(QAccessibleActionInterface::toggleAction()));

    // The screen reader's call returns first; the row plays after it.
    cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The count must still be 0 right after the call, because the activation is queued;
    // QTRY_COMPARE then runs the event loop until it arrives.
    QCOMPARE(activations.size(), 0);
    QTRY_COMPARE(activations.size(), 1);
    QCOMPARE(selectedAtActivation, 3);
    QVERIFY(view.selectionModel()->isRowSelected(3, {}));
    QCOMPARE(ReadSelectedAddress(view.cells()), QString("http://127.0.0.1/3"));
}

void FlexGridTest::aCellsToggleActionOnlySelects()
{
    FlexGrid view(SixColumns());
    QVERIFY(ShowWithStations(view, 3));
    QSignalSpy activations(&view, &FlexGrid::Activate);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* cell = table->tableInterface()->cellAt(1, NameColumn);
    QVERIFY(cell && cell->actionInterface());
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(view.selectionModel()->isRowSelected(1, {}));
    QVERIFY(cell->tableCellInterface()->isSelected());
    QCOMPARE(view.cells().rowSel(), 1);
    // A queued activation would be delivered here, so the zero below means that none was requested
    // and not that one is still waiting.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(activations.size(), 0);
}

void FlexGridTest::scrollsOnlyVertically()
{
    FlexGrid view(SixColumns());
    SetupGridHeader(view.cells());
    // A very wide column and texts of 300 letters would bring up a horizontal scroll bar if the
    // view allowed one.
    view.cells().setColWidth(NameColumn, 60000);
    AddStations(view, 200, QString(300, u'W'));
    view.resize(436, 86);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.verticalScrollBar()->isVisible());
    QVERIFY(!view.horizontalScrollBar()->isVisible());

    view.scrollToBottom();
    // The 200 stations do not fit into the height, so once scrolled down the topmost visible row
    // can no longer be row 0.
    QVERIFY(view.rowAt(0) > 0);
}

void FlexGridTest::followsTheCurrentCellSetInCode()
{
    FlexGrid view(SixColumns());
    AddStations(view, 4, "Station ");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Only the model is changed, with no input event. The view may follow a little later, so the
    // selection is waited for.
    view.cells().setRow(3);
    view.cells().setCol(AddressColumn);
    QTRY_VERIFY(view.selectionModel()->isRowSelected(3));
    // The current cell must match in its column too, not just in the selected row.
    QCOMPARE(view.currentIndex(), view.cells().index(3, AddressColumn));
}

QTEST_MAIN(FlexGridTest)
#include "tst_flexgrid.moc"
