// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/FloodServer.h"
#include "tests/support/ProcessMemory.h"

#include <QElapsedTimer>
#include <QTest>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr int Kbps = 320;
constexpr qint64 BytesPerSecond = Kbps * 1000 / 8;
constexpr int SettleMs = 10000;
constexpr int WatchMs = 20000;

} // namespace

// A server that sends a live stream as fast as the line takes it, as a server
// with an endless burst would: the player takes only what it is about to play,
// and its memory stays flat.
class FloodServerTest : public QObject
{
    Q_OBJECT

private slots:
    void memory_stays_flat_at_line_speed_data()
    {
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::newRow("320 kb/s MP3 at line speed") << FloodServer::LineSpeed;
    }
    void memory_stays_flat_at_line_speed()
    {
        QFETCH(qint64, bytesPerSecond);
        FloodServer server(EncodeMp3Tone(440, 30, Kbps), bytesPerSecond);
        QVERIFY(server.start());
        const QString path = QStringLiteral("/flood.mp3");
        WM player(MpvEngineFactory(AudioOutput::discard()));
        player.show();

        QElapsedTimer clock;
        bool started = false;
        connect(&player, &WM::audioStarted, this, [&] {
            started = true;
            clock.start();
        });
        player.setURL(server.url(path));
        QVERIFY2(QTest::qWaitFor([&] { return started; }, 15000), qPrintable(player.stateText()));
        QTest::qWait(SettleMs);
        const qint64 settledRss = ResidentBytes();
        QTest::qWait(WatchMs);
        const qint64 endRss = ResidentBytes();
        const qint64 sent = server.bytesSent(path);
        const qint64 played = clock.elapsed() * BytesPerSecond / 1000;

        qInfo("outcome: \"%s\"; resident %.1f MiB after %d s, %.1f MiB %d s later (%+.1f MiB); "
              "the server sent %.1f MiB while %.1f MiB played; %d connections",
              qPrintable(player.stateText()), settledRss / double(MiB), SettleMs / 1000,
              endRss / double(MiB), WatchMs / 1000, (endRss - settledRss) / double(MiB),
              sent / double(MiB), played / double(MiB), server.connections(path));

        QCOMPARE(player.state(), PlayerState::Playing);
        QCOMPARE(server.connections(path), 1);
        QVERIFY(settledRss > 0 && endRss > 0);
        // A few seconds ahead, and what the system's socket buffers hold.
        QVERIFY2(sent <= played + 16 * MiB, qPrintable(QStringLiteral("%1 bytes sent").arg(sent)));
        if (PaceAndMemoryMeasurable)
            QVERIFY2(endRss - settledRss <= 5 * MiB,
                     qPrintable(QStringLiteral("%1 bytes more").arg(endRss - settledRss)));
        player.close();
    }
};

QTEST_MAIN(FloodServerTest)
#include "tst_flood_server.moc"
