// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/session/SystemEvents.h"
#include "playback/view/WM.h"
#include "tests/support/FloodServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ToneAnalysis.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int BeforeTone = 550;
constexpr int AfterTone = 880;
// Far enough in that ffmpeg asks for a range rather than read on to it.
constexpr int BeforeSeconds = 20;
constexpr int BytesPerSecond = 16000; // 128 kbit/s
constexpr int WaitMs = 20000;
const QString Show = QStringLiteral("/show.mp3");

} // namespace

// A recording over http whose server goes away mid-way is a loss, not its
// end: the player reconnects, and asks for the rest with a byte range.
class WmRecordingsTest : public QObject
{
    Q_OBJECT

private:
    LocalHttpServer http_;
    QTemporaryDir pcmDir_;

    static qint64 sizeOf(const QString& pcm) { return QFile(pcm).size(); }
    // The `length` bytes of sound written after `offset` bytes hold the tone.
    bool holdsToneAt(const QString& pcm, qint64 offset, qint64 length, int frequency) const
    {
        QFile all(pcm);
        QFile tail(pcmDir_.filePath(QStringLiteral("tail.pcm")));
        if (!all.open(QIODevice::ReadOnly) || !all.seek(offset) ||
            !tail.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        tail.write(all.read(length));
        tail.close();
        return CheckTone(tail.fileName(), AudioOutput::PcmSampleRate, frequency).holdsTone();
    }

private slots:
    void initTestCase() { QVERIFY(http_.start()); }

    // A recording played up to a point, then sent at real time as a web server
    // sends it: when the network comes back, or after its server restarted
    // during a pause, it is asked for again near where it was, and what plays
    // is what comes there, at once rather than after reading up to it.
    void a_recording_goes_on_where_it_was_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("paused");
        QTest::newRow("the network's return at 25 s") << 25 << false;
        QTest::newRow("the network's return at 80 s") << 80 << false;
        QTest::newRow("a server restart in a pause at 25 s") << 25 << true;
        QTest::newRow("a server restart in a pause at 80 s") << 80 << true;
    }
    void a_recording_goes_on_where_it_was()
    {
        QFETCH(int, at);
        QFETCH(bool, paused);
        const QString path = QStringLiteral("/at%1%2.mp3").arg(at).arg(paused ? "p" : "");
        // One tone up to two seconds before the point, another from there on.
        const QByteArray before = EncodeMp3Tone(BeforeTone, at - 2, 128);
        const QByteArray after = EncodeMp3Tone(AfterTone, 20, 128);
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        LocalHttpServer::Stream quick;
        quick.audio = before + after;
        // Played faster than real time up to the point, to keep the test short.
        quick.bytesPerSecond = 16 * BytesPerSecond;
        http_.serveFile(path, quick);

        const QString pcm = pcmDir_.filePath(QStringLiteral("at%1%2.pcm").arg(at).arg(paused));
        SystemEvents system;
        SessionSetup setup;
        setup.system = &system;
        WM player(MpvEngineFactory(AudioOutput::toPcmFile(pcm)), NetworkTrust::system(), nullptr,
                  setup);
        player.show();
        player.setURL(http_.url(path));
        const qint64 second = 2 * AudioOutput::PcmSampleRate;
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(pcm) >= at * second, 2 * WaitMs);
        LocalHttpServer::Stream realTime = quick;
        realTime.bytesPerSecond = BytesPerSecond;
        const int served = http_.rangeStarts(path).size();
        if (paused) {
            player.pause();
            QTRY_COMPARE_WITH_TIMEOUT(player.state(), PlayerState::Paused, WaitMs);
            // The server goes away and comes back while the listener pauses.
            http_.serve(path, QByteArray(), "text/plain", 503);
            http_.resetConnections();
            http_.serveFile(path, realTime);
            player.play();
        } else {
            http_.serveFile(path, realTime);
            emit system.networkLost();
            emit system.networkReturned();
        }
        const qint64 soundAtReturn = sizeOf(pcm);
        const auto soundSinceReturn = [&] {
            return sizeOf(pcm) >= soundAtReturn ? soundAtReturn : 0;
        };
        // Sent at real time, reading up to the point would take as long as it played.
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(pcm) > soundSinceReturn() + 3 * second, 8000);
        QVERIFY(holdsToneAt(pcm, soundSinceReturn() + second, 2 * second, AfterTone));
        const QList<qint64> starts = http_.rangeStarts(path).mid(served);
        qInfo() << "at" << at << "s asked again from" << starts;
        // Where it was, at 128 kb/s, give or take what ffmpeg's guess from the
        // bit rate and the test's look at the sound leave open.
        const qint64 point = qint64(at) * BytesPerSecond;
        const bool nearThePoint = std::any_of(starts.cbegin(), starts.cend(), [&](qint64 start) {
            return std::abs(start - point) <= 3 * BytesPerSecond;
        });
        QVERIFY2(nearThePoint, "the recording was not asked for from where it was");
    }

    void a_recording_cut_mid_way_goes_on_after_the_cut_once_its_server_is_back()
    {
        const QByteArray before = EncodeMp3Tone(BeforeTone, BeforeSeconds, 128);
        const QByteArray after = EncodeMp3Tone(AfterTone, 10, 128);
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        LocalHttpServer::Stream cut;
        cut.audio = before + after;
        // Played faster than real time up to the cut, to keep the test short.
        cut.bytesPerSecond = 8 * BytesPerSecond;
        cut.closeAfterBytes = before.size();
        http_.serveFile(Show, cut);

        const QString pcm = pcmDir_.filePath(QStringLiteral("show.pcm"));
        WM player(MpvEngineFactory(AudioOutput::toPcmFile(pcm)), NetworkTrust::system());
        player.show();
        QSignalSpy states(&player, &WM::stateChanged);
        player.setURL(http_.url(Show));
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), PlayerState::Playing, WaitMs);
        // From now on the server answers nothing usable, until it serves the file again.
        http_.serve(Show, QByteArray(), "text/plain", 503);
        const int requestsAtCut = http_.requests(Show);
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), PlayerState::Reconnecting, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(http_.requests(Show) >= requestsAtCut + 2, WaitMs);

        LocalHttpServer::Stream whole;
        whole.audio = before + after;
        whole.bytesPerSecond = BytesPerSecond;
        const int servedBefore = http_.rangeStarts(Show).size();
        const qint64 soundAtReturn = sizeOf(pcm);
        http_.serveFile(Show, whole);
        // Sound is 16-bit mono: a second is twice the rate in bytes.
        const qint64 second = 2 * AudioOutput::PcmSampleRate;
        // The sound file starts anew when the engine opens its output again.
        const auto soundSinceReturn = [&] {
            return sizeOf(pcm) >= soundAtReturn ? soundAtReturn : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(pcm) > soundSinceReturn() + 2 * second, WaitMs);
        // What plays after the return is the part after the cut, not the start
        // again; the reopening may begin a moment before the cut.
        QVERIFY(holdsToneAt(pcm, soundSinceReturn() + second, second, AfterTone));
        for (const QList<QVariant>& change : states)
            QVERIFY(change.at(0).value<PlayerState>() != PlayerState::Stopped);
        // Asked again from where it was cut, or just before: not read on from its start.
        const QList<qint64> starts = http_.rangeStarts(Show).mid(servedBefore);
        qInfo() << "cut at byte" << before.size() << "asked again from" << starts;
        QVERIFY(!starts.isEmpty());
        const bool nearTheCut = std::any_of(starts.cbegin(), starts.cend(), [&](qint64 start) {
            return start <= before.size() && start >= before.size() - 3 * BytesPerSecond;
        });
        QVERIFY2(nearTheCut, "the recording was not asked for from where it was cut");
    }
};

QTEST_MAIN(WmRecordingsTest)
#include "tst_wm_recordings.moc"
