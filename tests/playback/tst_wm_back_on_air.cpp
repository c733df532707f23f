// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/session/SystemEvents.h"
#include "playback/view/WM.h"
#include "tests/support/FloodServer.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ToneAnalysis.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;
using namespace std::chrono_literals;

namespace {

constexpr int MountTone = 440;
constexpr int BeforeTone = 550;
constexpr int AfterTone = 880;
constexpr int WaitMs = 15000;
const QString Mount = QStringLiteral("/tone.mp3");

// Stands for the engine's ten seconds of cache, so that a long pause takes
// seconds here; the rule is the same.
constexpr auto CacheHolds = 1500ms;

} // namespace

// A live station that was playing comes back on air quickly after its server's
// restart, and a pause longer than the cache resumes live, not in the past.
class WmBackOnAirTest : public QObject
{
    Q_OBJECT

private:
    IcecastServer icecast_;
    LocalHttpServer http_;
    LocalHttpServer::Stream before_;
    LocalHttpServer::Stream after_;
    QTemporaryDir pcmDir_;
    QString pcm_;
    SystemEvents system_;
    std::unique_ptr<WM> player_;
    int caseNumber_ = 0;

    bool holdsTone(int frequency) const
    {
        return CheckTone(pcm_, AudioOutput::PcmSampleRate, frequency).holdsTone();
    }
    qint64 pcmBytes() const { return QFile(pcm_).size(); }
    // A second of sound written after `offset` bytes, whose end holds the tone.
    bool freshTone(qint64 offset, int frequency) const
    {
        return pcmBytes() > offset + 2 * AudioOutput::PcmSampleRate && holdsTone(frequency);
    }
    // The first half second of sound after `offset` bytes holds the tone.
    bool startsWithTone(qint64 offset, int frequency) const
    {
        QFile all(pcm_);
        QFile head(pcmDir_.filePath(QStringLiteral("head.pcm")));
        if (!all.open(QIODevice::ReadOnly) || !all.seek(offset) ||
            !head.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        head.write(all.read(AudioOutput::PcmSampleRate));
        head.close();
        return CheckTone(head.fileName(), AudioOutput::PcmSampleRate, frequency).holdsTone();
    }
    // Milliseconds from now until sound comes after `offset` bytes; it must be
    // the tone from its start, and still once a second of it is in. -1 when
    // none comes, or another.
    qint64 msUntilSound(qint64 offset, int frequency)
    {
        QElapsedTimer clock;
        clock.start();
        if (!QTest::qWaitFor([&] { return pcmBytes() > offset; }, WaitMs))
            return -1;
        const qint64 sound = clock.elapsed();
        const bool tone = QTest::qWaitFor([&] { return freshTone(offset, frequency); }, WaitMs);
        return tone && startsWithTone(offset, frequency) ? sound : -1;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(icecast_.start({{Mount, ToneCodec::Mp3, MountTone, "Tone", {}, {}}}, &error),
                 qPrintable(error));
        QVERIFY(http_.start());
        before_.audio = EncodeMp3Tone(BeforeTone, 10, 128);
        after_.audio = EncodeMp3Tone(AfterTone, 10, 128);
        QVERIFY(!before_.audio.isEmpty() && !after_.audio.isEmpty());
    }

    void init()
    {
        pcm_ = pcmDir_.filePath(QStringLiteral("case%1.pcm").arg(++caseNumber_));
        SessionSetup setup;
        setup.timings.longPause = CacheHolds;
        setup.system = &system_;
        player_ = std::make_unique<WM>(MpvEngineFactory(AudioOutput::toPcmFile(pcm_)),
                                       NetworkTrust::system(), nullptr, setup);
        player_->show();
    }

    void cleanup() { player_.reset(); }

    void after_a_server_restart_the_tone_is_back_within_5_s()
    {
        player_->setURL(icecast_.url(Mount));
        QTRY_VERIFY_WITH_TIMEOUT(holdsTone(MountTone), WaitMs);
        icecast_.stopServer();
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Reconnecting, WaitMs);
        // Long enough for the tries to come as far apart as they do at first: 1, 2, 3 s.
        QTest::qWait(5000);
        QString error;
        QVERIFY2(icecast_.restartServer(&error), qPrintable(error));
        QTest::qWait(1000);
        QVERIFY2(icecast_.startSource(Mount, &error), qPrintable(error));
        const qint64 soundMs = msUntilSound(pcmBytes(), MountTone);
        qInfo("tone back %lld ms after the mount", soundMs);
        QVERIFY2(soundMs >= 0, qPrintable(player_->stateText()));
        QVERIFY2(soundMs <= 5000, qPrintable(QString::number(soundMs)));
    }

    // The server goes on to another tone as the pause starts: what follows the
    // pause tells the cache's sound from the live one.
    void a_pause_resumes_from_the_cache_or_live_by_its_length_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("tone");
        QTest::addColumn<int>("connections");
        QTest::newRow("shorter than the cache: the sound from before") << 300 << BeforeTone << 1;
        QTest::newRow("longer than the cache: live") << 2500 << AfterTone << 2;
    }
    void a_pause_resumes_from_the_cache_or_live_by_its_length()
    {
        QFETCH(int, pauseMs);
        QFETCH(int, tone);
        QFETCH(int, connections);
        const QString path = QStringLiteral("/live%1.mp3").arg(caseNumber_);
        http_.serveStream(path, before_);
        player_->setURL(http_.url(path));
        QTRY_VERIFY_WITH_TIMEOUT(holdsTone(BeforeTone), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Playing, WaitMs);
        player_->pause();
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Paused, WaitMs);
        http_.serveStream(path, after_);
        QTest::qWait(pauseMs);
        const qint64 paused = pcmBytes();
        player_->play();
        const qint64 soundMs = msUntilSound(paused, tone);
        qInfo("tone %d %lld ms after play", tone, soundMs);
        QVERIFY2(soundMs >= 0, qPrintable(player_->stateText()));
        QVERIFY2(soundMs <= 2000, qPrintable(QString::number(soundMs)));
        QCOMPARE(http_.requests(path), connections);
        QCOMPARE(player_->state(), PlayerState::Playing);
    }

    // A recording over http, with its length and byte ranges: when the network
    // comes back it is opened again where it was, not from its start.
    void a_file_over_the_network_goes_on_where_it_was_when_the_network_returns()
    {
        const QString path = QStringLiteral("/show%1.mp3").arg(caseNumber_);
        LocalHttpServer::Stream show;
        show.audio = EncodeMp3Tone(BeforeTone, 3, 128) + EncodeMp3Tone(AfterTone, 20, 128);
        http_.serveFile(path, show);
        player_->setURL(http_.url(path));
        QTRY_VERIFY_WITH_TIMEOUT(holdsTone(AfterTone), WaitMs);
        // mpv reads a file's end too, and ranges as it goes: only new ones count.
        const int requests = http_.requests(path);
        emit system_.networkLost();
        emit system_.networkReturned();
        const qint64 soundMs = msUntilSound(pcmBytes(), AfterTone);
        qInfo("the recording went on %lld ms after the network's return", soundMs);
        QVERIFY2(soundMs >= 0, "the recording started again from its beginning, or not at all");
        QVERIFY2(http_.requests(path) > requests, "the file was not opened again");
        QCOMPARE(player_->state(), PlayerState::Playing);
    }
};

QTEST_MAIN(WmBackOnAirTest)
#include "tst_wm_back_on_air.moc"
