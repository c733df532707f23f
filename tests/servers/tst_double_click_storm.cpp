// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/FrmFM.h"
#include "catalogue/FlexGrid.h"
#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/Connections.h"
#include "tests/support/GridInput.h"
#include "tests/support/Heartbeat.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StationList.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Double-clicks two stations in turn, as fast as a hasty user might, in the full main window
// against a local Icecast server. The window must keep answering, hold one stream at a time and
// end on the station clicked last. Streams are counted from both ends: by the server, whose figure
// lags, and by looking at this process's own connections. Both stations play once before memory is
// first measured, and all figures are gathered and printed before any of them is checked.
constexpr qint64 MiB = 1024 * 1024;

constexpr int WaitMs = 15000;

// The most listeners the server counted, and the most streams this process
// held open to it, since the last reset. The server notices a listener that
// went away only on its next write, so its count may lag behind.
class ListenerWatch
{
public:
    // Keeps a reference, so the server must outlive the watch. Both timers start at once, but they
    // fire only while an event loop runs, as it does inside QTest::qWait().
    explicit ListenerWatch(const IcecastServer& icecast)
        : mostOwn(icecast.port()), icecast_(icecast)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            // Each question runs an event loop of its own, in which the timer fires again.
            if (asking_)
                return;
            asking_ = true;
            mostListeners = std::max(mostListeners, icecast_.listeners());
            asking_ = false;
        });
        // The server's count comes over a connection of this process too: none is
        // counted while a question is out, and each is closed before it returns.
        QObject::connect(&own_, &QTimer::timeout, [this] {
            if (!asking_)
                mostOwn.look();
        });
        // Own connections are looked at four times as often as the server is asked, since two
        // streams may overlap only briefly.
        poll_.start(20);
        own_.start(5);
    }

    // Starts both maxima afresh while the timers keep running.
    void reset()
    {
        mostListeners = 0;
        mostOwn.reset();
    }

    int mostListeners = 0;
    MostOwnConnections mostOwn;

private:
    const IcecastServer& icecast_;
    QTimer poll_;
    QTimer own_;
    bool asking_ = false;
};

} // namespace

class DoubleClickStormTest : public QObject
{
    Q_OBJECT

private:
    IcecastServer icecast_;
    QTemporaryDir folder_;
    RecordingMessageBox messages_;
    RecordingOpener opener_;
    // Built late, because its station list needs the server's addresses. As the last member it is
    // also destroyed before the objects it was built from.
    std::optional<FrmFM> window_;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(icecast_.start({{"/a.mp3", ToneCodec::Mp3, 440, "Station A", {}, {}},
                                 {"/b.mp3", ToneCodec::Mp3, 660, "Station B", {}, {}}},
                                &error),
                 qPrintable(error));
        // Each station has five fields parted by '#^#', the address last; $*^*$ stands between the
        // two stations.
        QVERIFY(WriteStationList(
            folder_.path(),
            ("Station A'#^#'Here'#^#'Music'#^#'RD'#^#'" + icecast_.url("/a.mp3") +
             "$*^*$Station B'#^#'There'#^#'News'#^#'RD'#^#'" + icecast_.url("/b.mp3"))
                .toUtf8()));
        window_.emplace(FrmFMServices{messages_, opener_, folder_.path(),
                                      "https://download.example", "www.maker.example",
                                      MpvEngineFactory(AudioOutput::discard())});
        messages_.mainWindow = &*window_;
        window_->Open();
        QVERIFY(QTest::qWaitForWindowExposed(&*window_));
        // The stations are rows 1 and 2, the numbers clicked below; row 0 is not a station.
        QCOMPARE(window_->mfg1().cells().rows(), 3);
    }

    void cleanupTestCase()
    {
        // The window goes first, and its player with it; the server must then count down to no
        // listeners, which may take until its next write.
        window_.reset();
        QTRY_COMPARE_WITH_TIMEOUT(icecast_.listeners(), 0, WaitMs);
    }

    void the_window_answers_and_one_station_plays_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("withinMs");
        // 19000 ms for 200 clicks is one every 95 ms. The check further down allows 1000 ms more,
        // which makes the 20 s of the row's name.
        QTest::newRow("200 double-clicks on alternating rows within 20 s") << 200 << 19000;
    }
    void the_window_answers_and_one_station_plays()
    {
        QFETCH(int, clicks);
        QFETCH(int, withinMs);
        FlexGrid& table = window_->mfg1();
        WM& player = window_->player();
        const auto playing = [&] { return player.state() == PlayerState::Playing; };

        // Both stations once, so that what playing costs at all is in the baseline.
        for (int row : {1, 2}) {
            DoubleClickRow(table, row);
            QVERIFY2(QTest::qWaitFor(playing, WaitMs), qPrintable(player.stateText()));
        }
        // Lets the second station settle, so that memory still being taken up at its start is part
        // of the baseline.
        QTest::qWait(3000);
        const qint64 before = ResidentBytes();

        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        // Created after both stations have played, so the change between those two is not in its
        // figures.
        ListenerWatch watch(icecast_);
        int lastRow = 2;
        for (int i = 0; i < clicks; ++i) {
            lastRow = 1 + i % 2;
            DoubleClickRow(table, lastRow);
            // Each click has a fixed time counted from the start: 95 ms for the first, 9500 for
            // the hundredth, 19000 for the last. A slow click shortens the waits after it instead
            // of delaying the whole storm, and a late one waits 0 ms.
            const qint64 due = static_cast<qint64>(i + 1) * withinMs / clicks;
            QTest::qWait(static_cast<int>(std::max<qint64>(0, due - clock.elapsed())));
        }
        const qint64 stormMs = clock.elapsed();
        const qint64 gap = heartbeat.longestGapMs();
        // Copied here, because the watch keeps counting during the waits that follow.
        const MostOwnConnections mostOwn = watch.mostOwn;
        const int mostDuringStorm = watch.mostListeners;

        const bool playsLast = QTest::qWaitFor(playing, WaitMs);
        const QString lastAddress = player.currentAddress();
        // Until the server has noticed every listener that left; then it is
        // watched for a while, as nothing more may come.
        const bool settled = QTest::qWaitFor([&] { return icecast_.listeners() == 1; }, WaitMs);
        // From here the maximum covers the quiet time alone. Without the reset it would still hold
        // listeners the server had been slow to notice during the storm.
        watch.reset();
        QTest::qWait(4000);
        const qint64 after = ResidentBytes();
        const int mostSettled = watch.mostListeners;
        const int listeners = icecast_.listeners();

        qInfo(
            "outcome: %d double-clicks in %.1f s; longest GUI gap %lld ms; most streams open here "
            "%d; server's most listeners %d (it counts late), %d once settled, "
            "%d at the end; "
            "resident %.1f MiB before, %.1f MiB after (%+.1f MiB); status \"%s\"; %d message boxes",
            clicks, stormMs / 1000.0, gap, mostOwn.most(), mostDuringStorm, mostSettled, listeners,
            before / double(MiB), after / double(MiB), (after - before) / double(MiB),
            qPrintable(player.stateText()), int(messages_.shown.size()));

        // Pace and memory growth are checked only where this constant allows it; the other checks
        // apply regardless.
        if (PaceAndMemoryMeasurable)
            QVERIFY2(stormMs <= withinMs + 1000, qPrintable(QString::number(stormMs)));
        QVERIFY2(gap <= LongestGapMs, qPrintable(QStringLiteral("%1 ms").arg(gap)));
        // Exactly one is required: none would mean the watch saw no stream, and two that a new
        // stream was opened before the last was closed. The server's own maximum during the storm
        // is printed but not checked, because it counts late.
        QVERIFY2(mostOwn.most() == 1,
                 qPrintable(QStringLiteral("%1: %2").arg(mostOwn.most()).arg(mostOwn.seen())));
        QVERIFY2(settled, "the server still counts a listener that left");
        QVERIFY2(mostSettled == 1, qPrintable(QString::number(mostSettled)));
        QVERIFY2(playsLast, qPrintable(player.stateText()));
        // With 200 clicks the last index is 199, so the row is 1 + 199 % 2 = 2 and the address
        // must be that of /b.mp3.
        QCOMPARE(lastAddress, icecast_.url(lastRow == 1 ? "/a.mp3" : "/b.mp3"));
        QCOMPARE(listeners, 1);
        // A reading of zero on either side would make the growth below meaningless.
        QVERIFY(before > 0 && after > 0);
        if (PaceAndMemoryMeasurable)
            QVERIFY2(after - before <= 10 * MiB,
                     qPrintable(QStringLiteral("%1 bytes more").arg(after - before)));
        QVERIFY(messages_.shown.isEmpty());
    }
};

QTEST_MAIN(DoubleClickStormTest)
#include "tst_double_click_storm.moc"
