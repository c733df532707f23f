// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/WM.h"
#include "tests/support/AccessibleName.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ShownPlayer.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int WaitMs = 15000;

} // namespace

// The now-playing view: what it says of each kind of stream, as a screen reader
// reads it, against a real Icecast.
class NowPlayingTest : public QObject
{
    Q_OBJECT

private:
    IcecastServer icecast_;
    LocalHttpServer http_;
    std::unique_ptr<WM> player_;
    int unnamedCase_ = 0;

    QString spoken(const char* line) const
    {
        const auto* label = player_->findChild<QLabel*>(QString::fromLatin1(line));
        return label ? AccessibleName(label) : QStringLiteral("<no %1>").arg(QLatin1String(line));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(icecast_.start({{"/tone.mp3", ToneCodec::Mp3, 440, "Tone in MP3", {}, {}},
                                 {"/tone.aac", ToneCodec::Aac, 660, "Tone in AAC", {}, {}},
                                 {"/tone.opus", ToneCodec::Opus, 880, "Tone in Opus", "Sine at 880",
                                  "Test Rig"}},
                                &error),
                 qPrintable(error));
        QVERIFY(icecast_.setTitle("/tone.mp3", "Sine at 440"));
        QVERIFY(icecast_.setTitle("/tone.aac", "Sine at 660"));
        QVERIFY(http_.start());
    }

    void init()
    {
        // A real output keeps time, so titles and rates come as a listener hears them.
        player_ = ShowPlayer();
        QVERIFY(QTest::qWaitForWindowExposed(player_.get()));
    }
    void cleanup()
    {
        player_.reset();
        // Whatever a case did to the titles, the next one starts from the rig's own.
        QVERIFY(icecast_.setTitle("/tone.mp3", "Sine at 440"));
    }

    void theViewSaysWhatEachStreamIs_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("kilobits");
        QTest::addColumn<bool>("stated");
        // MP3 frames state their rate; the AAC and Opus rates are measured as they come.
        QTest::newRow("mp3") << "/tone.mp3"
                             << "Tone in MP3"
                             << "Sine at 440"
                             << "MP3" << 128 << true;
        QTest::newRow("aac") << "/tone.aac"
                             << "Tone in AAC"
                             << "Sine at 660"
                             << "AAC" << 96 << false;
        QTest::newRow("opus") << "/tone.opus"
                              << "Tone in Opus"
                              << "Test Rig – Sine at 880"
                              << "Opus" << 64 << false;
    }
    void theViewSaysWhatEachStreamIs()
    {
        QFETCH(QString, mount);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, codec);
        QFETCH(int, kilobits);
        QFETCH(bool, stated);
        player_->setURL(icecast_.url(mount));
        QTRY_COMPARE_WITH_TIMEOUT(spoken("stationName"), name, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(spoken("nowPlaying"), title, WaitMs);
        // The title can come before the last of the buffering is reported done.
        QTRY_COMPARE_WITH_TIMEOUT(spoken("state"), QStringLiteral("Playing"), WaitMs);

        // The rig encodes a 48 kHz mono tone at the rate asked of ffmpeg; a variable
        // rate measured on a pure tone strays from it, but not by kilo or half.
        const QRegularExpression facts(
            QStringLiteral("^%1 · (\\d+) kb/s · 48 kHz · mono$").arg(codec));
        const auto nearTheRate = [&] {
            const QRegularExpressionMatch said = facts.match(spoken("streamFacts"));
            const int shown = said.captured(1).toInt();
            return said.hasMatch() &&
                   (stated ? shown == kilobits : shown > kilobits / 2 && shown < kilobits * 2);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(nearTheRate(), qPrintable(spoken("streamFacts")), WaitMs);

        // Stopped, nothing is decoded: the facts go, the names stay.
        player_->stop();
        QTRY_COMPARE_WITH_TIMEOUT(spoken("streamFacts"), QString(), WaitMs);
        QCOMPARE(spoken("stationName"), name);
        QCOMPARE(spoken("state"), QStringLiteral("Stopped"));
    }

    // A station that turns from music to speech mid-way: the rate its first
    // frames stated no longer holds, and the line says what plays now.
    void theFactsFollowAStreamThatChangesItsSound()
    {
        const QByteArray music = EncodeTone(440, 3, ToneCodec::Mp3, {128, 2, 44100});
        const QByteArray talk = EncodeTone(440, 20, ToneCodec::Mp3, {64, 1, 22050});
        QVERIFY(!music.isEmpty() && !talk.isEmpty());
        LocalHttpServer::Stream stream;
        stream.audio = music + talk;
        http_.serveStream(QStringLiteral("/turns.mp3"), stream);
        player_->setURL(http_.url(QStringLiteral("/turns.mp3")));
        QTRY_COMPARE_WITH_TIMEOUT(spoken("streamFacts"),
                                  QStringLiteral("MP3 · 128 kb/s · 44.1 kHz · stereo"), WaitMs);
        // From the turn on, the rate is measured: near the new one, as the
        // line keeps a rate until it strays by a tenth.
        const QRegularExpression speech(QStringLiteral("^MP3 · (\\d+) kb/s · 22\\.1 kHz · mono$"));
        const auto nowSpeech = [&] {
            const QRegularExpressionMatch said = speech.match(spoken("streamFacts"));
            return said.hasMatch() && qAbs(said.captured(1).toInt() - 64) <= 64 / 10;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(nowSpeech(), qPrintable(spoken("streamFacts")), WaitMs);
    }

    // A server that names no station: the line says what the engine calls the
    // stream, which for an address without tags is its file name.
    void aStreamWithoutANameIsCalledByItsFileName_data()
    {
        QTest::addColumn<QByteArray>("sentName");
        QTest::addColumn<QByteArray>("sentTitle");
        QTest::newRow("no icy-name") << QByteArray() << QByteArray();
        QTest::newRow("empty icy-name") << QByteArray("") << QByteArray();
        QTest::newRow("icy-name of spaces") << QByteArray("   ") << QByteArray();
        QTest::newRow("no icy-name, a title") << QByteArray() << QByteArray("Sine without a name");
    }
    void aStreamWithoutANameIsCalledByItsFileName()
    {
        QFETCH(QByteArray, sentName);
        QFETCH(QByteArray, sentTitle);
        const QString file = QStringLiteral("unnamed-%1.mp3").arg(++unnamedCase_);
        LocalHttpServer::Stream stream;
        stream.audio = EncodeTone(440, 10, ToneCodec::Mp3);
        QVERIFY(!stream.audio.isEmpty());
        stream.icyName = sentName;
        stream.icyTitle = sentTitle;
        http_.serveStream(u'/' + file, stream);
        player_->setURL(http_.url(u'/' + file));
        QTRY_COMPARE_WITH_TIMEOUT(spoken("state"), QStringLiteral("Playing"), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(spoken("stationName"), file, WaitMs);
        if (!sentTitle.isEmpty()) {
            // The engine then calls the stream by its title; the line keeps the name.
            QTRY_COMPARE_WITH_TIMEOUT(spoken("nowPlaying"), QString::fromLatin1(sentTitle), WaitMs);
            QCOMPARE(spoken("stationName"), file);
        }
    }

    // The file name stands while the stream is reopened, and gives way to a
    // name that the new connection announces, never an empty line between.
    void theFileNameLastsUntilTheServerNamesTheStation_data()
    {
        QTest::addColumn<QByteArray>("laterName");
        QTest::newRow("reopened without a name") << QByteArray();
        QTest::newRow("reopened with a name") << QByteArray("Named at last");
    }
    void theFileNameLastsUntilTheServerNamesTheStation()
    {
        QFETCH(QByteArray, laterName);
        const QString file = QStringLiteral("unnamed-%1.mp3").arg(++unnamedCase_);
        const QString path = u'/' + file;
        LocalHttpServer::Stream stream;
        stream.audio = EncodeTone(440, 10, ToneCodec::Mp3);
        QVERIFY(!stream.audio.isEmpty());
        // The connection breaks off and the next two requests are refused, more
        // than the engine's own retry takes, so the player opens the stream again.
        stream.closeAfterBytes = 3 * stream.bytesPerSecond;
        stream.refusalsAfterEach = 2;
        http_.serveStream(path, stream);
        // Into a file as fast as it comes: with an output that keeps time, the
        // length in the tone's own header makes the break look like a file's end.
        QTemporaryDir folder;
        player_ = std::make_unique<WM>(
            MpvEngineFactory(AudioOutput::toPcmFile(folder.filePath(QStringLiteral("sound.pcm")))));
        QSignalSpy names(player_.get(), &WM::stationNameChanged);
        QSignalSpy states(player_.get(), &WM::stateChanged);
        player_->setURL(http_.url(path));
        QTRY_COMPARE_WITH_TIMEOUT(spoken("stationName"), file, WaitMs);

        // Broken off: what the server sends from now on reaches the reopened stream.
        QTRY_VERIFY_WITH_TIMEOUT(http_.requests(path) >= 2, 2 * WaitMs);
        stream.icyName = laterName;
        http_.serveStream(path, stream);
        QTRY_VERIFY_WITH_TIMEOUT(http_.requests(path) >= 4, 2 * WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(spoken("state"), QStringLiteral("Playing"), WaitMs);
        const bool reconnected =
            std::any_of(states.cbegin(), states.cend(), [](const auto& change) {
                return change.at(0).template value<PlayerState>() == PlayerState::Reconnecting;
            });
        QVERIFY(reconnected);
        const QString name = laterName.isNull() ? file : QString::fromLatin1(laterName);
        QTRY_COMPARE_WITH_TIMEOUT(spoken("stationName"), name, WaitMs);
        QCOMPARE(names.count(), laterName.isNull() ? 1 : 2);
        QCOMPARE(names.constLast().at(0).toString(), name);
    }

    void aLongTitleIsCutShortButSpokenWhole()
    {
        const QString title = QStringLiteral("A very long title ").repeated(12).trimmed();
        QVERIFY(icecast_.setTitle("/tone.mp3", title));
        player_->setURL(icecast_.url("/tone.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(spoken("nowPlaying"), title, WaitMs);
        const auto* label = player_->findChild<QLabel*>("nowPlaying");
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QCOMPARE(label->toolTip(), title);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <=
                label->contentsRect().width());
        QVERIFY(
            player_->rect().contains(QRect(label->mapTo(player_.get(), QPoint()), label->size())));
    }
};

QTEST_MAIN(NowPlayingTest)
#include "tst_now_playing.moc"
