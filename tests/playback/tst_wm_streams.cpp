// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/PlaybackControl.h"
#include "catalogue/FlexGridModel.h"
#include "catalogue/StationTable.h"
#include "playback/engine/MpvEngine.h"
#include "playback/session/PlaylistFetcher.h"
#include "playback/view/WM.h"
#include "tests/support/Connections.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PlaylistText.h"
#include "tests/support/TestShares.h"
#include "tests/support/ToneAnalysis.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// These cases play stations through the real player widget and mpv, and judge the result by the
// sound written out, the player's own state and what the servers saw. An Icecast server and a
// small HTTP server start once and serve the whole run, so a case that changes a title or stops a
// source has to put it back. A typical case builds a station table, double-clicks a row, then
// polls until the expected tone, state or listener count appears. The player is new for each case
// and writes raw sound to a file of its own, which the tone checks read while it grows.
constexpr int Mp3Tone = 440;
constexpr int AacTone = 660;
constexpr int OpusTone = 880;
// Sound from the plain HTTP server has a pitch that none of the Icecast mounts uses, so the tone
// found in the output tells which source was heard.
constexpr int FileTone = 550;
// An upper bound for polling, not a delay: the QTRY macros return as soon as their condition
// holds.
constexpr int WaitMs = 15000;

const QString Mp3Mount = QStringLiteral("/tone.mp3");
const QString AacMount = QStringLiteral("/tone.aac");
const QString OpusMount = QStringLiteral("/tone.opus");

// A station table as the loader leaves it: the header row and one row per address.
std::unique_ptr<FlexGridModel> StationGrid(const QStringList& addresses)
{
    // The model starts with the header as row 0, so addresses[i] lands in row i + 1, and the
    // second address is the one DoubleClick reaches with row 2.
    auto grid = std::make_unique<FlexGridModel>(1, StationColumnCount);
    SetupGridHeader(*grid);
    for (int i = 0; i < addresses.size(); ++i) {
        grid->addItem(QStringLiteral("%1\tStation %1\tHere\tInternet\t").arg(i + 1));
        // setText writes to the current cell, so row and column are set first. The address stays
        // out of the tab-separated text above because some cases use addresses that contain tabs
        // and line breaks themselves.
        grid->setRow(grid->rows() - 1);
        grid->setCol(AddressColumn);
        grid->setText(addresses[i]);
    }
    return grid;
}

// What the user does: the click selects the row, the double-click plays it.
void DoubleClick(FlexGridModel& grid, WM& player, int row)
{
    // PlaySelectedStation is given no row, so the selection has to move before the call.
    grid.moveCurrentByUser(row, NameColumn);
    PlaySelectedStation(grid, player);
}

} // namespace

// Qt Test runs initTestCase once, and init and cleanup around each case and each data row. Members
// are destroyed in reverse order, so a player still alive at the end goes before the sound folder
// and the servers it uses.
class WmStreamsTest : public QObject
{
    Q_OBJECT

private:
    IcecastServer icecast_;
    LocalHttpServer http_;
    QTemporaryDir pcmDir_;
    // The file that the player made by init writes to, and the one the tone helpers read. A case
    // that installs a player with another output has to judge by state or titles instead.
    QString pcm_;
    std::unique_ptr<WM> player_;
    // Goes up with each data row too, so no row can find its tone in sound left by an earlier one.
    int caseNumber_ = 0;

    bool holdsTone(int frequency) const
    {
        // Analyses the file as it stands at this moment, while the player may still be writing, so
        // the answer can change between two calls.
        return CheckTone(pcm_, AudioOutput::PcmSampleRate, frequency).holdsTone();
    }
    void waitForTone(int frequency)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(holdsTone(frequency), qPrintable(player_->stateText()), WaitMs);
    }
    // Sound written after `offset` bytes of the file, a second of it, holds the tone.
    void waitForFreshTone(qint64 offset, int frequency, int timeoutMs)
    {
        // Two bytes for each sample period make one second of sound: a rate of 48000 would give
        // 96000 bytes.
        const qint64 second = 2 * AudioOutput::PcmSampleRate;
        // The growth comes first. Without it, sound from before the interruption could satisfy the
        // tone check although nothing new had been played.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile(pcm_).size() > offset + second,
                                  qPrintable(player_->stateText()), timeoutMs);
        waitForState(PlayerState::Playing);
        waitForTone(frequency);
    }
    void waitForState(PlayerState state)
    {
        // Polling can miss a state that lasts a moment, so cases that care about passing states
        // record stateChanged with a QSignalSpy.
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), state, WaitMs);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The Opus source gets its title and artist here, while the MP3 and AAC mounts get their
        // titles through setTitle once the server is up.
        QVERIFY2(icecast_.start({{Mp3Mount, ToneCodec::Mp3, Mp3Tone, "Tone in MP3", {}, {}},
                                 {AacMount, ToneCodec::Aac, AacTone, "Tone in AAC", {}, {}},
                                 {OpusMount, ToneCodec::Opus, OpusTone, "Tone in Opus",
                                  "Sine at 880", "Test Rig"}},
                                &error),
                 qPrintable(error));
        // The dash and the accented letter lie outside ASCII, so comparing this title also checks
        // its encoding on the way from server to player.
        QVERIFY(icecast_.setTitle(Mp3Mount, QStringLiteral("Sine at 440 — café")));
        QVERIFY(icecast_.setTitle(AacMount, QStringLiteral("Sine at 660")));
        QVERIFY(http_.start());

        const QByteArray fileTone = EncodeTone(FileTone, 10, ToneCodec::Mp3);
        // An encoder that yields nothing is reported here, rather than as time-outs in the cases
        // that play these streams.
        QVERIFY(!fileTone.isEmpty());
        LocalHttpServer::Stream breaking;
        breaking.audio = fileTone;
        // The connection ends after three seconds' worth of bytes; at 16000 bytes per second that
        // would be 48000. The player thus has sound to play before the break.
        breaking.closeAfterBytes = 3 * breaking.bytesPerSecond;
        http_.serveStream("/breaks-off.mp3", breaking);
        // With two refusals after a break, a returning player is served again on its fourth
        // request: one played, two refused, one played.
        breaking.refusalsAfterEach = 2;
        http_.serveStream("/breaks-off-then-refuses.mp3", breaking);

        LocalHttpServer::Stream latin1;
        latin1.audio = fileTone;
        // The byte E9 is é in Latin-1, but before a space it is not valid UTF-8. The space also
        // ends the hex escape, which would otherwise take in any hex digits that follow.
        latin1.icyTitle = "Caf\xe9 Noir";
        http_.serveStream("/latin1.mp3", latin1);
        LocalHttpServer::Stream utf8 = latin1;
        utf8.icyTitle = "Caf\xc3\xa9 Noir";
        http_.serveStream("/utf8.mp3", utf8);

        LocalHttpServer::Stream garbage;
        // The bytes come from a formula, so each run serves the same ones: i = 1 gives 7919, whose
        // low eight bits are 239, and i = 2 gives 222. Adding i / 13 keeps the pattern from
        // repeating every 256 bytes. The largest product, 65535 times 7919, still fits in an int.
        for (int i = 0; i < 64 * 1024; ++i)
            garbage.audio += char((i * 7919 + i / 13) & 0xff);
        garbage.contentType = "application/octet-stream";
        http_.serveStream("/garbage", garbage);
        http_.hang("/hangs.mp3");
        const QString mp3 = icecast_.url(Mp3Mount);
        // Enough copies for the addresses alone to come to about twice the limit, before any
        // markup. With a limit of 1,000,000 and an address of 30 characters, that is 66,666
        // entries.
        const QStringList hugeEntries(2 * PlaylistFetcher::MaxBytes / mp3.size(), mp3);
        http_.serve("/huge.asx", PlaylistText(PlaylistKind::Asx, hugeEntries), "video/x-ms-asf");

        // The playlists from here on all contain the MP3 mount, so one expected tone serves for
        // every format.
        http_.serve("/station.pls", PlaylistText(PlaylistKind::Pls, {mp3}), "audio/x-scpls");
        http_.serve("/station.m3u", mp3.toUtf8() + "\n", "audio/x-mpegurl");
        http_.serve("/extended.m3u", "#EXTM3U\n#EXTINF:-1,Tone\n" + mp3.toUtf8() + "\n",
                    "audio/x-mpegurl");
        // Tag and attribute names vary in case on purpose of the test data, and the first entry
        // points to a path that is not served, so the player has to move on to the second.
        http_.serve("/station.asx",
                    "<ASX version=\"3.0\"><Entry><Ref HREF=\"" + http_.url("/gone.mp3").toUtf8() +
                        "\"/><Ref href=\"" + mp3.toUtf8() + "\"/></Entry></ASX>",
                    "video/x-ms-asf");
        // If the first entry were played, it would sound at 1000 Hz, which the playlist case
        // checks for.
        http_.serve("/station.xspf",
                    PlaylistText(PlaylistKind::Xspf, {"av://lavfi:sine=frequency=1000", mp3}),
                    "application/xspf+xml");
        http_.serve("/dead-first.pls",
                    PlaylistText(PlaylistKind::Pls, {http_.url("/gone.mp3"), mp3}),
                    "audio/x-scpls");
    }

    void init()
    {
        pcm_ = pcmDir_.filePath(QStringLiteral("case%1.pcm").arg(++caseNumber_));
        player_ = std::make_unique<WM>(MpvEngineFactory(AudioOutput::toPcmFile(pcm_)));
        player_->show();
    }

    void cleanup()
    {
        player_.reset();
        // Icecast may count a departed listener for a while. Waiting for zero keeps the next
        // case's listener counts exact, and shows that a destroyed player leaves no connection
        // behind.
        QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 0, WaitMs);
    }

    void double_click_plays_the_rows_tone_and_shows_its_titles_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("mp3") << Mp3Mount << Mp3Tone << "Tone in MP3"
                             << "Sine at 440 — café";
        QTest::newRow("aac") << AacMount << AacTone << "Tone in AAC"
                             << "Sine at 660";
        // Artist and title are expected as one text, joined by an en dash.
        QTest::newRow("opus") << OpusMount << OpusTone << "Tone in Opus"
                              << "Test Rig – Sine at 880";
    }
    void double_click_plays_the_rows_tone_and_shows_its_titles()
    {
        QFETCH(QString, mount);
        QFETCH(int, tone);
        QFETCH(QString, name);
        QFETCH(QString, title);
        // The MP3 mount fills row 1 and the click goes to row 2, so in the AAC and Opus rows a
        // player that took the first station would give the wrong tone.
        auto grid = StationGrid({icecast_.url(Mp3Mount), icecast_.url(mount)});
        DoubleClick(*grid, *player_, 2);

        waitForTone(tone);
        waitForState(PlayerState::Playing);
        QCOMPARE(player_->stateText(), QStringLiteral("Playing"));
        // Title and station name can arrive later than the first sound, so they are polled, while
        // the state text is compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(player_->nowPlaying(), title, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(player_->stationName(), name, WaitMs);
        QCOMPARE(icecast_.listeners(), 1);
    }

    void a_new_title_arrives_while_playing()
    {
        // Written to a file, sound runs ahead of real time, and mpv then often
        // misses a title change; a real output keeps time, as this one does.
        player_ = std::make_unique<WM>(MpvEngineFactory(AudioOutput::discard()));
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Playing);
        // The change comes after Playing is reached, so the new title has to arrive over the open
        // stream and not with its opening.
        QVERIFY(icecast_.setTitle(Mp3Mount, QStringLiteral("Second song")));
        QTRY_COMPARE_WITH_TIMEOUT(player_->nowPlaying(), QStringLiteral("Second song"), WaitMs);
        // The mount is shared, and other cases expect its original title.
        QVERIFY(icecast_.setTitle(Mp3Mount, QStringLiteral("Sine at 440 — café")));
    }

    void a_second_double_click_replaces_the_first()
    {
        auto grid = StationGrid({icecast_.url(Mp3Mount), icecast_.url(AacMount)});
        DoubleClick(*grid, *player_, 1);
        // The first station must be heard before the second click, or there would be no open
        // connection to replace.
        waitForTone(Mp3Tone);

        MostOwnConnections held(icecast_.port());
        QTimer watch;
        // The timer samples the connections while the waits below run the event loop. It is
        // declared after the counter and so destroyed before it, which keeps the captured
        // reference valid.
        connect(&watch, &QTimer::timeout, this, [&] { held.look(); });
        watch.start(5);
        DoubleClick(*grid, *player_, 2);
        waitForTone(AacTone);
        // Sampling goes on past the new tone, so a connection opened late is counted too.
        QTest::qWait(500);
        watch.stop();
        // A peak of one means the old connection was gone before the new one opened; an overlap
        // seen by the sampling would give two.
        QVERIFY2(held.most() == 1,
                 qPrintable(QStringLiteral("%1: %2").arg(held.most()).arg(held.seen())));
        // Icecast counts a listener that has gone until it next writes to it.
        QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 1, WaitMs);
        // The count has to stay at one, not just pass through it.
        QTest::qWait(1000);
        QCOMPARE(icecast_.listeners(), 1);
        QVERIFY(!holdsTone(Mp3Tone));
    }

    void double_clicking_the_playing_station_opens_it_afresh()
    {
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Playing);
        // The spy is created after the first start, so the single signal it expects belongs to the
        // second double-click.
        QSignalSpy started(player_.get(), &WM::audioStarted);
        DoubleClick(*grid, *player_, 1);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, WaitMs);
        QCOMPARE(icecast_.listeners(), 1);
    }

    void close_ends_playback_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("close") << false;
        QTest::newRow("player destroyed with its window") << true;
    }
    void close_ends_playback()
    {
        QFETCH(bool, destroy);
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Playing);
        // The listener must be counted before playback ends; otherwise the zero below could mean
        // that it had not yet been registered.
        QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 1, WaitMs);
        if (destroy) {
            player_.reset();
        } else {
            player_->close();
            QCOMPARE(player_->state(), PlayerState::Stopped);
        }
        QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 0, WaitMs);
    }

    void closing_while_connecting_returns_at_once_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("window closes the player, then goes") << true;
        QTest::newRow("player goes with its window") << false;
    }
    void closing_while_connecting_returns_at_once()
    {
        QFETCH(bool, closeFirst);
        auto grid = StationGrid({http_.url("/hangs.mp3")});
        // The server keeps its request count across data rows, so the case compares with the count
        // at its start: the second row begins at 1 and waits for 2.
        const int before = http_.requests("/hangs.mp3");
        DoubleClick(*grid, *player_, 1);
        // The request has to reach the server first, so that the close falls in the middle of
        // connecting.
        QTRY_COMPARE_WITH_TIMEOUT(http_.requests("/hangs.mp3"), before + 1, WaitMs);
        QCOMPARE(player_->state(), PlayerState::Connecting);
        QElapsedTimer clock;
        clock.start();
        if (closeFirst)
            player_->close();
        player_.reset();
        // mpv would otherwise wait out its network timeout of 10 s.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    void no_address_leaves_the_player_idle_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("address");
        QTest::newRow("header row") << 0 << QString();
        QTest::newRow("empty address") << 1 << QString();
        QTest::newRow("white space only") << 1 << QStringLiteral(" \t\r\n");
    }
    void no_address_leaves_the_player_idle()
    {
        QFETCH(int, row);
        QFETCH(QString, address);
        auto grid = StationGrid({address});
        DoubleClick(*grid, *player_, row);
        // The header row hands over an empty address, while a station row hands over its text
        // unchanged, even if it is nothing but white space.
        QCOMPARE(player_->URL(), row == 0 ? QString() : address);
        QCOMPARE(player_->state(), PlayerState::Idle);
        QCOMPARE(player_->stateText(), QStringLiteral("No station address"));
        // Gives a delayed start time to show itself before state and listeners are checked.
        QTest::qWait(300);
        QCOMPARE(player_->state(), PlayerState::Idle);
        QCOMPARE(icecast_.listeners(), 0);
    }

    void white_space_around_the_address_is_dropped_data()
    {
        QTest::addColumn<QString>("around");
        QTest::newRow("final CR LF") << QStringLiteral("%1\r\n");
        QTest::newRow("final LF") << QStringLiteral("%1\n");
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t%1 \t");
    }
    void white_space_around_the_address_is_dropped()
    {
        QFETCH(QString, around);
        const QString address = around.arg(icecast_.url(Mp3Mount));
        auto grid = StationGrid({address});
        DoubleClick(*grid, *player_, 1);
        // URL() keeps the text as it stood in the table; currentAddress(), compared below, is the
        // trimmed address that was opened.
        QCOMPARE(player_->URL(), address);
        waitForTone(Mp3Tone);
        QCOMPARE(player_->currentAddress(), icecast_.url(Mp3Mount));
    }

    void pseudo_protocols_are_refused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("av") << QStringLiteral("av://lavfi:sine=frequency=440");
        QTest::newRow("lavfi") << QStringLiteral("lavfi://sine=frequency=440");
        QTest::newRow("fd") << QStringLiteral("fd://0");
        // This is the port of the running Icecast server, so a refusal cannot be mistaken for a
        // failed connection.
        QTest::newRow("tcp") << QStringLiteral("tcp://127.0.0.1:%1").arg(icecast_.port());
        QTest::newRow("unix") << QStringLiteral("unix:///tmp/socket");
        QTest::newRow("upper case") << QStringLiteral("AV://lavfi:sine=frequency=440");
        QTest::newRow("standard input") << QStringLiteral("-");
    }
    void pseudo_protocols_are_refused()
    {
        QFETCH(QString, address);
        auto grid = StationGrid({address});
        DoubleClick(*grid, *player_, 1);
        // Compared without waiting: the refusal has to be decided within the double-click itself.
        QCOMPARE(player_->state(), PlayerState::Failed);
        QCOMPARE(player_->stateText(), QStringLiteral("Unsupported address"));
        QTest::qWait(500);
        // Either a missing file or an empty one shows that no sound came out.
        QVERIFY(!QFile::exists(pcm_) || QFile(pcm_).size() == 0);
    }

    void unplayable_addresses_say_why_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("icecast 404") << icecast_.url("/no-such-mount.mp3") << "Not found (404)";
        QTest::newRow("web server 404") << http_.url("/gone.mp3") << "Not found (404)";
        QTest::newRow("nothing listening")
            << QStringLiteral("http://127.0.0.1:%1/x.mp3").arg(FreeLoopbackPort())
            << "Cannot connect";
        QTest::newRow("missing local file") << pcmDir_.filePath("absent.mp3") << "Not found";
        QTest::newRow("asx playlist 404") << http_.url("/gone.asx") << "Not found (404)";
        QTest::newRow("asx playlist too large")
            << http_.url("/huge.asx") << "Cannot play this address";
    }
    void unplayable_addresses_say_why()
    {
        QFETCH(QString, address);
        QFETCH(QString, text);
        auto grid = StationGrid({address});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Failed);
        QCOMPARE(player_->stateText(), text);
        // The one top-level widget is the player, so a failure may not open a message window.
        QVERIFY(QApplication::topLevelWidgets().size() == 1);
    }

    void a_missing_audio_device_is_named()
    {
        // The folder in this path does not exist, so the sound file cannot be created and the
        // audio output fails to open.
        player_ = std::make_unique<WM>(
            MpvEngineFactory(AudioOutput::toPcmFile(pcmDir_.filePath("no/such/dir.pcm"))));
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Failed);
        QCOMPARE(player_->stateText(), QStringLiteral("No audio device"));
    }

    void a_stream_without_audio_is_given_up()
    {
        auto grid = StationGrid({http_.url("/garbage")});
        DoubleClick(*grid, *player_, 1);
        // The wait follows the player's own limit for streams without sound, plus five seconds of
        // margin, so it keeps pace if that limit changes.
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Failed,
                                  WM::NoAudioTimeoutMs + 5000);
        QCOMPARE(player_->stateText(), QStringLiteral("No audio data"));
        QTRY_COMPARE_WITH_TIMEOUT(http_.openConnections(), 0, WaitMs);
    }

    void a_stream_that_breaks_off_plays_on_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("requests");
        // The player reopens the stream at once, after the old connection is gone.
        QTest::newRow("server takes the listener back") << "/breaks-off.mp3" << 2;
        // The server refuses for a while: the player reopens the stream later.
        QTest::newRow("server refuses for a while") << "/breaks-off-then-refuses.mp3" << 4;
    }
    void a_stream_that_breaks_off_plays_on()
    {
        QFETCH(QString, path);
        QFETCH(int, requests);
        auto grid = StationGrid({http_.url(path)});
        const int before = http_.requests(path);
        QSignalSpy states(player_.get(), &WM::stateChanged);
        DoubleClick(*grid, *player_, 1);
        waitForTone(FileTone);
        // At least, not exactly: the stream breaks off again after each reopening, so the count
        // keeps growing.
        QTRY_VERIFY_WITH_TIMEOUT(http_.requests(path) >= before + requests, 2 * WaitMs);
        waitForState(PlayerState::Playing);
        bool reconnected = false;
        // Reconnecting may come and go between two polls, so the recorded changes are searched
        // instead of the current state.
        for (const QList<QVariant>& change : states)
            reconnected |= change.at(0).value<PlayerState>() == PlayerState::Reconnecting;
        QVERIFY(reconnected);
        const qint64 written = QFile(pcm_).size();
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pcm_).size() > written, WaitMs);
        waitForTone(FileTone);
    }

    // A station that played is reopened through the 404 of its missing mount
    // until the mount is back; one that never played gives up at once (above).
    void a_vanished_mount_is_retried_until_it_returns()
    {
        auto grid = StationGrid({icecast_.url(AacMount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Playing);
        QSignalSpy states(player_.get(), &WM::stateChanged);
        const int refusedBefore = icecast_.notFoundRequests(AacMount);
        icecast_.stopSource(AacMount);
        waitForState(PlayerState::Reconnecting);
        // Two reopenings meet the missing mount, and neither gives the station up.
        QTRY_VERIFY_WITH_TIMEOUT(icecast_.notFoundRequests(AacMount) >= refusedBefore + 2,
                                 2 * WaitMs);
        QCOMPARE(player_->state(), PlayerState::Reconnecting);
        // Taken while the player is still without its stream, so sound beyond this size comes from
        // the reopened mount.
        const qint64 dropped = QFile(pcm_).size();
        QString error;
        QVERIFY2(icecast_.startSource(AacMount, &error), qPrintable(error));
        waitForFreshTone(dropped, AacTone, 2 * WaitMs);
        for (const QList<QVariant>& change : states)
            QVERIFY(change.at(0).value<PlayerState>() != PlayerState::Failed);
    }

    void a_server_restart_is_ridden_out()
    {
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForTone(Mp3Tone);
        QSignalSpy states(player_.get(), &WM::stateChanged);
        icecast_.stopServer();
        waitForState(PlayerState::Reconnecting);
        const qint64 dropped = QFile(pcm_).size();
        QString error;
        QVERIFY2(icecast_.restartServer(&error), qPrintable(error));
        // Sources reconnect a few seconds after their server; meanwhile the
        // mount answers 404, and the player tries it again.
        const int refusedBefore = icecast_.notFoundRequests(Mp3Mount);
        QTRY_VERIFY_WITH_TIMEOUT(icecast_.notFoundRequests(Mp3Mount) > refusedBefore, 2 * WaitMs);
        QCOMPARE(player_->state(), PlayerState::Reconnecting);
        // The other mounts come back too, since later cases share this server. Titles are set
        // again afterwards, because the mounts must exist first.
        for (const QString& mount : {Mp3Mount, AacMount, OpusMount})
            QVERIFY2(icecast_.startSource(mount, &error), qPrintable(error));
        QVERIFY(icecast_.setTitle(Mp3Mount, QStringLiteral("Sine at 440 — café")));
        QVERIFY(icecast_.setTitle(AacMount, QStringLiteral("Sine at 660")));
        // The next reopening comes at most half a minute after the last.
        waitForFreshTone(dropped, Mp3Tone, 40000);
        for (const QList<QVariant>& change : states)
            QVERIFY(change.at(0).value<PlayerState>() != PlayerState::Failed);
    }

    void playlists_play_their_first_working_entry_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("pls") << "/station.pls";
        QTest::newRow("m3u") << "/station.m3u";
        QTest::newRow("extended m3u") << "/extended.m3u";
        QTest::newRow("asx, first entry gone") << "/station.asx";
        QTest::newRow("xspf, pseudo-protocol entry dropped") << "/station.xspf";
        QTest::newRow("pls, first entry gone") << "/dead-first.pls";
    }
    void playlists_play_their_first_working_entry()
    {
        QFETCH(QString, path);
        auto grid = StationGrid({http_.url(path)});
        DoubleClick(*grid, *player_, 1);
        waitForTone(Mp3Tone);
        // A tone at 1000 Hz would mean that the pseudo-protocol entry of the XSPF playlist had
        // been played.
        QVERIFY(!holdsTone(1000));
        QCOMPARE(icecast_.listeners(), 1);
    }

    void icy_titles_read_in_either_encoding_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("latin-1") << "/latin1.mp3";
        QTest::newRow("utf-8") << "/utf8.mp3";
    }
    void icy_titles_read_in_either_encoding()
    {
        QFETCH(QString, path);
        auto grid = StationGrid({http_.url(path)});
        DoubleClick(*grid, *player_, 1);
        QTRY_COMPARE_WITH_TIMEOUT(player_->nowPlaying(), QStringLiteral("Café Noir"), WaitMs);
    }

    void space_pauses_and_resumes()
    {
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Playing);
        player_->setFocus();
        QTest::keyClick(player_.get(), Qt::Key_Space);
        // The wait separates the two presses, since Space toggles and the second one has to meet a
        // paused player.
        waitForState(PlayerState::Paused);
        QTest::keyClick(player_.get(), Qt::Key_Space);
        waitForState(PlayerState::Playing);
    }

    // Each key does what the desktop's media controls ask for: the keyboard's
    // play/pause key (Key_MediaPlay, as X11 and Wayland name it) plays or
    // pauses, Pause only pauses, and a modifier a keymap adds changes nothing.
    void media_keys_do_what_the_media_controls_do()
    {
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Playing);
        player_->setFocus();
        // Media keys have no text: sent as they come, not through QTest's letters.
        const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::sendKeyEvent(QTest::Click, player_.get(), key, QString(), modifiers);
        };
        press(Qt::Key_MediaPlay);
        waitForState(PlayerState::Paused);
        press(Qt::Key_MediaPlay);
        waitForState(PlayerState::Playing);
        press(Qt::Key_MediaPause, Qt::ShiftModifier);
        waitForState(PlayerState::Paused);
        // A repeated Pause must leave the player paused, which tells this key from the two that
        // toggle.
        press(Qt::Key_MediaPause);
        QCOMPARE(player_->state(), PlayerState::Paused);
        press(Qt::Key_MediaTogglePlayPause);
        waitForState(PlayerState::Playing);
        press(Qt::Key_MediaStop);
        waitForState(PlayerState::Stopped);
        // From Stopped, the play key has to start the station again without another double-click.
        press(Qt::Key_MediaPlay);
        waitForState(PlayerState::Playing);

        const int volume = player_->volume();
        press(Qt::Key_VolumeUp);
        QCOMPARE(player_->volume(), volume + 1);
        press(Qt::Key_VolumeDown, Qt::ControlModifier);
        QCOMPARE(player_->volume(), volume);
        press(Qt::Key_VolumeMute);
        QVERIFY(player_->mute());
        press(Qt::Key_VolumeMute);
        QVERIFY(!player_->mute());
    }

    void mute_and_volume_reach_the_sound()
    {
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForTone(Mp3Tone);
        // The level at the starting volume is the yardstick, so no absolute loudness is needed: a
        // reading of 2 has to rise above 8 at full volume.
        const double atHalf = CheckTone(pcm_, AudioOutput::PcmSampleRate, Mp3Tone).tone;

        player_->setVolume(100);
        QTRY_VERIFY_WITH_TIMEOUT(
            CheckTone(pcm_, AudioOutput::PcmSampleRate, Mp3Tone).tone > 4 * atHalf, WaitMs);
        player_->setMute(true);
        QTRY_VERIFY_WITH_TIMEOUT(CheckTone(pcm_, AudioOutput::PcmSampleRate, Mp3Tone).tone < 1e6,
                                 WaitMs);
        player_->setMute(false);
        waitForTone(Mp3Tone);
    }

    void without_automatic_start_the_address_waits_for_play()
    {
        // Has to come before the double-click, which would otherwise start playback as soon as it
        // hands over the address.
        player_->setAutoStart(false);
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        QCOMPARE(player_->state(), PlayerState::Idle);
        QTest::qWait(1000);
        QCOMPARE(icecast_.listeners(), 0);
        player_->togglePlayPause();
        waitForTone(Mp3Tone);
    }

    void stop_then_play_opens_the_station_again()
    {
        auto grid = StationGrid({icecast_.url(Mp3Mount)});
        DoubleClick(*grid, *player_, 1);
        waitForState(PlayerState::Playing);
        player_->stop();
        QCOMPARE(player_->stateText(), QStringLiteral("Stopped"));
        // Unlike a pause, a stop has to end the connection. Waiting for zero also ensures that the
        // listener counted at the end is a new one.
        QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 0, WaitMs);
        player_->togglePlayPause();
        waitForState(PlayerState::Playing);
        QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 1, WaitMs);
    }
};

AMBRELLE_TEST_MAIN_IN_SHARES(WmStreamsTest)
#include "tst_wm_streams.moc"
