// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/PlaybackControl.h"
#include "catalogue/FlexGridModel.h"
#include "catalogue/StationTable.h"

#include <QTest>

#include <stdexcept>

using namespace ambrelle;

namespace {

// Remembers what the handler asked of the player, in order.
class RecordingPlayer : public MediaPlayer
{
public:
    // An address that was refused leaves no entry, so a list that ends in "close" shows that no
    // address was taken.
    QStringList calls;
    bool refuseAddress = false;

    void close() override { calls << QStringLiteral("close"); }
    void setURL(const QString& url) override
    {
        if (refuseAddress)
            throw std::runtime_error("The player refused the address");
        calls << QStringLiteral("URL=") + url;
        url_ = url;
    }
    QString URL() const override { return url_; }

private:
    QString url_;
};

// A station table of the given width; with too few columns, choosing the
// address column is refused.
std::unique_ptr<FlexGridModel> Grid(int cols, const QStringList& addresses)
{
    // The grid starts with the header row alone, so the first address goes to row 1.
    auto grid = std::make_unique<FlexGridModel>(1, cols);
    for (int i = 0; i < addresses.size(); ++i) {
        grid->addItem(QStringLiteral("%1\tStation %1").arg(i + 1));
        // In a narrower grid the addresses are not stored, because choosing the column would
        // already throw here, before the call under test.
        if (cols > AddressColumn) {
            grid->setRow(grid->rows() - 1);
            grid->setCol(AddressColumn);
            grid->setText(addresses[i]);
        }
    }
    // The cursor goes back to the first cell, so no test starts on the address column by accident.
    grid->setRow(0);
    grid->setCol(0);
    return grid;
}

} // namespace

class PlaybackControlTest : public QObject
{
    Q_OBJECT

private slots:
    void double_click_closes_then_plays_the_selected_rows_address_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("address");
        QTest::newRow("first station") << 1 << "http://one.example/live";
        // The line end has to reach the player unchanged; nothing may trim it.
        QTest::newRow("last station") << 3 << "http://three.example/live\r\n";
        // A row without an address is still played: the expected calls are "close" and then "URL="
        // with nothing after it.
        QTest::newRow("header row") << 0 << "";
        QTest::newRow("station without address") << 2 << "";
    }
    void double_click_closes_then_plays_the_selected_rows_address()
    {
        QFETCH(int, row);
        QFETCH(QString, address);
        auto grid = Grid(StationColumnCount,
                         {"http://one.example/live", "", "http://three.example/live\r\n"});
        // The cursor is put on the name column, so the address can only be found if the handler
        // changes the column itself.
        grid->moveCurrentByUser(row, NameColumn);
        RecordingPlayer player;

        PlaySelectedStation(*grid, player);

        QCOMPARE(player.calls, (QStringList{"close", "URL=" + address}));
        // The row stays as the user chose it, while the column is left on the address.
        QCOMPARE(grid->row(), row);
        QCOMPARE(grid->col(), int(AddressColumn));
    }

    void a_grid_refusal_reaches_the_caller_with_the_player_closed()
    {
        // Three columns are too few to hold the address column.
        auto grid = Grid(3, {"http://one.example/live"});
        grid->moveCurrentByUser(1, 1);
        RecordingPlayer player;
        // The player is closed before the grid is read, so a refusal by the grid still leaves
        // playback stopped.
        QVERIFY_THROWS_EXCEPTION(GridError, PlaySelectedStation(*grid, player));
        QCOMPARE(player.calls, QStringList{"close"});
    }

    void a_player_refusal_reaches_the_caller()
    {
        auto grid = Grid(StationColumnCount, {"http://one.example/live"});
        grid->moveCurrentByUser(1, 1);
        RecordingPlayer player;
        player.refuseAddress = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, PlaySelectedStation(*grid, player));
        // The calls are the same as after a grid refusal, but here the address had been read and
        // the exception came from setURL.
        QCOMPARE(player.calls, QStringList{"close"});
    }
};

QTEST_GUILESS_MAIN(PlaybackControlTest)
#include "tst_playback_control.moc"
