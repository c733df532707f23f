// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/MprisService.h"
#include "playback/view/WM.h"
#include "tests/support/FakeMediaEngine.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MprisClient.h"

#include <QDBusConnection>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <optional>

// Plays a network recording, a station or a local file through a real player and its media
// controls, with a fake engine underneath and a D-Bus client on the other side. A test makes the
// engine emit what mpv would report, then reads properties or calls methods over the session bus,
// and checks the replies, the signals a watch has heard, or the calls the engine recorded. One
// player, service and engine serve the whole run: initTestCase() builds them, and init() closes
// the player and ends the last file before each test and data row. The engine's record of calls is
// not cleared there, so tests that compare it clear it themselves.
Q_DECLARE_METATYPE(ambrelle::StreamFacts)

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Bounds the wait for signals, which arrive after the call that caused them. The wait ends as soon
// as its condition holds, so only a failing check takes this long.
constexpr int WaitMs = 10000;
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Nothing has to answer at these addresses, since the test itself emits what the engine finds
// there. The two recordings differ so that one can leave a stale track behind for the other.
const QString Recording = QStringLiteral("http://127.0.0.1:1/show.mp3");
const QString OtherRecording = QStringLiteral("http://127.0.0.1:1/other-show.mp3");
const QString Station = QStringLiteral("http://127.0.0.1:1/live.mp3");
const QString LocalFile = QStringLiteral("/tmp/ambrelle-show.mp3");
// The player counts in seconds and MPRIS in microseconds, so this length reads as 60000000 on the
// bus. The boundary rows below are worked out from it and must change with it.
constexpr double RecordingSeconds = 60;

// Seekable and with a size in bytes: together with a duration, this is what makes CanSeek true in
// the tests below.
StreamFacts RecordingFacts()
{
    StreamFacts facts;
    facts.known = true;
    facts.viaNetwork = true;
    facts.seekable = true;
    facts.fileSize = 960000;
    return facts;
}

// Leaves seekable and fileSize at their defaults, which is all that sets a station apart from the
// recording above.
StreamFacts StationFacts()
{
    StreamFacts facts;
    facts.known = true;
    facts.viaNetwork = true;
    return facts;
}

// The same as the recording but for viaNetwork, left at its default, so the two should seek alike.
StreamFacts LocalFacts()
{
    StreamFacts facts;
    facts.known = true;
    facts.seekable = true;
    facts.fileSize = 960000;
    return facts;
}

// The number in a property as gdbus prints it: "<int64 26000000>".
qlonglong Int64Of(const QString& printed)
{
    // The pattern is anchored at both ends, so a value of another type, such as "<uint64 5>", or
    // an empty reply gives -1 and not a number picked out of it. No test here expects -1 as a real
    // value.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^<int64 (-?\\d+)>$")).match(printed);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

// The media controls of a player whose engine says only what the test makes it
// say: a recording's length, position and seeks as MPRIS writes them, a
// station that never seeks, and OpenUri taking only the schemes it announces.
class MprisSeekingTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the player, which is given its address, so that it is destroyed after it. No
    // test here moves it on.
    ManualClock clock_;
    // Not owned: the player holds the engine, and this pointer is set when the player asks for
    // one. It is valid only while player_ is.
    FakeMediaEngine* engine_ = nullptr;
    // Optional, so that it is built only once the session bus is known to be there, and taken down
    // in a chosen order.
    std::optional<WM> player_;
    QWidget window_;
    std::optional<MprisService> service_;
    MprisClient client_;

    // The engine lets go of the last file it was given, as mpv says once it
    // has stopped it.
    void endLast()
    {
        FileEnd end;
        // Entry 0 means that no file was loaded yet, as when init() runs before the first test.
        // There is then nothing to end.
        end.entry = engine_->lastEntry();
        if (end.entry == 0)
            return;
        // The end names its entry, then the engine goes idle, and drained() closes the batch, as
        // it does at the end of play().
        emit engine_->fileEnded(end);
        emit engine_->idleChanged(true);
        emit engine_->drained();
    }

    // The engine opens the address, once it has let go of the last one, says
    // what it is and how long, and plays it from its start.
    qint64 play(const QString& address, const StreamFacts& facts, double duration)
    {
        // An entry number that setURL() leaves unchanged means that the new file is not loaded
        // yet: the player is waiting for the old one to end. endLast() then reports that end and
        // lets the load go ahead.
        const qint64 before = engine_->lastEntry();
        player_->setURL(address);
        if (engine_->lastEntry() == before)
            endLast();
        // Read again only here, because the load may have come out of endLast(). The number from
        // before would tie the signals below to the old file.
        const qint64 entry = engine_->lastEntry();
        emit engine_->fileStarted(entry);
        emit engine_->fileLoaded(entry);
        emit engine_->streamFactsChanged(facts);
        // A negative duration stands for an engine that knows none, as in the rows with -1.
        emit engine_->durationChanged(duration);
        emit engine_->playbackRestarted(entry);
        emit engine_->positionChanged(0);
        emit engine_->drained();
        return entry;
    }
    qint64 playRecording() { return play(Recording, RecordingFacts(), RecordingSeconds); }

    QString property(const QString& name) const { return client_.property(Player, name); }
    QString trackId() const
    {
        // Gives an empty string when Metadata names no track, so callers check for that before
        // they compare ids.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("'mpris:trackid': <objectpath '([^']+)'>"))
                .match(property(QStringLiteral("Metadata")));
        return match.captured(1);
    }
    // True means that the call was answered without an error, not that anything moved: a position
    // past the end is answered too. Whether the player did seek shows only in seeks(). The
    // arguments are written as typed text, for instance "int64 40000000".
    bool setPosition(const QString& track, qlonglong microseconds) const
    {
        return client_.call(Player + QStringLiteral(".SetPosition"),
                            {QStringLiteral("objectpath '%1'").arg(track),
                             QStringLiteral("int64 %1").arg(microseconds)});
    }
    // Each entry reads "seek", the file's entry number and the target in seconds, for instance
    // "seek 3 40", and the list goes back to when the calls were last cleared.
    QStringList seeks() const { return engine_->callsOf(QStringLiteral("seek")); }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the tests that follow, so a missing bus shows as one
        // clear message and not as a string of timeouts.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "no session bus: run under dbus-run-session");
        player_.emplace(
            [this]() -> std::unique_ptr<MediaEngine> {
                auto fake = std::make_unique<FakeMediaEngine>();
                // The raw pointer is kept before ownership passes to the player, as the tests need
                // it to emit signals and read the recorded calls.
                engine_ = fake.get();
                return fake;
            },
            NetworkTrust::system(), nullptr, SessionSetup{nullptr, {}, &clock_});
        service_.emplace(*player_, window_, QDBusConnection::sessionBus());
        QVERIFY(service_->publish());
    }

    void cleanupTestCase()
    {
        // The service goes before the player it was built on. The engine goes with the player, so
        // engine_ must not be used after this.
        service_.reset();
        player_.reset();
    }

    void init()
    {
        // Closing alone does not finish the old file, since the engine still has to say that it
        // ended. Without endLast() the next load could be left waiting for that.
        player_->close();
        endLast();
    }

    // The desktop hears of the length and of CanSeek unasked, and reads the
    // position when it wants it: that one is never announced.
    void aRecordingHasItsLengthAndPosition()
    {
        // Started before the recording plays, so that the changes it brings are heard.
        PropertiesWatch watch(client_);
        QString error;
        QVERIFY2(watch.start(&error), qPrintable(error));
        playRecording();
        emit engine_->positionChanged(26);

        QCOMPARE(property(QStringLiteral("CanSeek")), QStringLiteral("<true>"));
        // 26 s from the engine become 26000000 microseconds on the bus.
        QCOMPARE(Int64Of(property(QStringLiteral("Position"))), 26'000'000);
        QVERIFY2(property(QStringLiteral("Metadata"))
                     .contains(QStringLiteral("'mpris:length': <int64 60000000>")),
                 qPrintable(property(QStringLiteral("Metadata"))));
        // The changes may come in one signal or in several, in either order, so the texts are
        // joined before both are looked for.
        QTRY_VERIFY2_WITH_TIMEOUT(
            watch.changes().join(u'\n').contains(QStringLiteral("'CanSeek': <true>")) &&
                watch.changes().join(u'\n').contains(
                    QStringLiteral("'mpris:length': <int64 60000000>")),
            qPrintable(watch.changes().join(u'\n')), WaitMs);
        // Looked at only after the wait above, when the changes that were expected have come in.
        // Earlier, a missing Position could just mean that nothing had arrived.
        QVERIFY2(!watch.changes().join(u'\n').contains(QStringLiteral("'Position'")),
                 qPrintable(watch.changes().join(u'\n')));

        // Stopped, there is nothing to seek, and the desktop hears of that too.
        watch.clear();
        QVERIFY(client_.call(Player + QStringLiteral(".Stop")));
        QCOMPARE(property(QStringLiteral("CanSeek")), QStringLiteral("<false>"));
        QCOMPARE(Int64Of(property(QStringLiteral("Position"))), 0);
        QVERIFY(!property(QStringLiteral("Metadata")).contains(QStringLiteral("mpris:length")));
        QTRY_VERIFY2_WITH_TIMEOUT(
            watch.changes().join(u'\n').contains(QStringLiteral("'CanSeek': <false>")),
            qPrintable(watch.changes().join(u'\n')), WaitMs);
    }

    // mpv refines a length as it reads the file: the desktop hears of it once
    // it moves by a second, not with every estimate.
    void aLengthIsAnnouncedAsItMovesByASecond()
    {
        playRecording();
        // Started once the recording plays, so its first length of 60 s is not among the changes
        // counted at the end.
        PropertiesWatch watch(client_);
        QString error;
        QVERIFY2(watch.start(&error), qPrintable(error));
        const auto length = [&] {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("'mpris:length': <int64 (\\d+)>"))
                    .match(property(QStringLiteral("Metadata")));
            return match.hasMatch() ? match.captured(1).toLongLong() : -1;
        };
        // Both estimates lie within a second of the announced 60 s, being 0.4 s over and 0.3 s
        // under. The property keeps the announced length too, so whoever reads it sees what the
        // signals said.
        emit engine_->durationChanged(60.4);
        emit engine_->durationChanged(59.7);
        QCOMPARE(length(), 60'000'000);
        // 1.5 s away from the announced length, so this one goes out, and with its exact value,
        // not rounded to a second.
        emit engine_->durationChanged(61.5);
        QCOMPARE(length(), 61'500'000);
        QTRY_VERIFY2_WITH_TIMEOUT(watch.changes().join(u'\n').contains(QStringLiteral("61500000")),
                                  qPrintable(watch.changes().join(u'\n')), WaitMs);
        // One change with a length, the 61.5 s: the two smaller moves must not have sent any.
        QCOMPARE(watch.changes().filter(QStringLiteral("mpris:length")).size(), 1);
    }

    // What seeks comes from what the stream is, never from a duration alone:
    // mpv guesses one for a live station too.
    void onlyAFileWithALengthSeeks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<StreamFacts>("facts");
        QTest::addColumn<double>("duration");
        // One flag decides the whole answer: CanSeek, a length in Metadata, a position other than
        // 0, and whether seeks reach the engine.
        QTest::addColumn<bool>("seekable");
        QTest::newRow("a recording over http") << Recording << RecordingFacts() << 60.0 << true;
        QTest::newRow("a file on this machine") << LocalFile << LocalFacts() << 60.0 << true;
        // The duration is there and long, yet nothing may seek, because the facts are those of a
        // station.
        QTest::newRow("a station with a guessed duration")
            << Station << StationFacts() << 3600.0 << false;
        QTest::newRow("a station with none") << Station << StationFacts() << -1.0 << false;
        QTest::newRow("a recording that says no length")
            << Recording << RecordingFacts() << -1.0 << false;
    }
    void onlyAFileWithALengthSeeks()
    {
        QFETCH(QString, address);
        QFETCH(StreamFacts, facts);
        QFETCH(double, duration);
        QFETCH(bool, seekable);
        play(address, facts, duration);
        emit engine_->positionChanged(26);
        QCOMPARE(property(QStringLiteral("CanSeek")),
                 seekable ? QStringLiteral("<true>") : QStringLiteral("<false>"));
        QCOMPARE(property(QStringLiteral("Metadata")).contains(QStringLiteral("mpris:length")),
                 seekable);
        QCOMPARE(Int64Of(property(QStringLiteral("Position"))), seekable ? 26'000'000 : 0);

        const QString track = trackId();
        QVERIFY(!track.isEmpty());
        // Both calls must succeed even where nothing can seek: they are ignored, not refused, so
        // only the engine's record tells the rows apart.
        QVERIFY(setPosition(track, 40'000'000));
        QVERIFY(client_.call(Player + QStringLiteral(".Seek"), {QStringLiteral("int64 5000000")}));
        const qint64 entry = engine_->lastEntry();
        // The second target is 26 + 5 = 31 and not 40 + 5, because the engine never reports the
        // first jump here. The player's position stays at 26 until the engine says otherwise.
        const QStringList expected{QStringLiteral("seek %1 40").arg(entry),
                                   QStringLiteral("seek %1 31").arg(entry)};
        QCOMPARE(seeks(), seekable ? expected : QStringList());
        // init() does not clear the record, so the seeks of this row would otherwise be counted in
        // the next.
        engine_->calls.clear();
    }

    // A position outside the track, or a call for a track that is no longer
    // the current one, moves nothing.
    void setPositionMovesOnlyTheCurrentTrackWithinIt_data()
    {
        QTest::addColumn<bool>("currentTrack");
        QTest::addColumn<qlonglong>("position");
        // The target in seconds as the engine records it; empty where no seek may reach the
        // engine.
        QTest::addColumn<QString>("seek");
        QTest::newRow("40 s") << true << 40'000'000LL << "40";
        QTest::newRow("the start") << true << 0LL << "0";
        // The end itself still belongs to the track. One microsecond more, as in the row for
        // 60000001, moves nothing.
        QTest::newRow("the end") << true << 60'000'000LL << "60";
        // The smallest step MPRIS can ask for is 0.000001 s, recorded as 1e-06. It would come out
        // as 0 if the position were rounded to milliseconds on the way.
        QTest::newRow("a microsecond") << true << 1LL << "1e-06";
        QTest::newRow("before the start") << true << -1LL << "";
        QTest::newRow("past the end") << true << 60'000'001LL << "";
        QTest::newRow("a stale track") << false << 40'000'000LL << "";
    }
    void setPositionMovesOnlyTheCurrentTrackWithinIt()
    {
        QFETCH(bool, currentTrack);
        QFETCH(qlonglong, position);
        QFETCH(QString, seek);
        // Another recording plays first, only to leave behind a track id that is no longer
        // current.
        play(OtherRecording, RecordingFacts(), RecordingSeconds);
        const QString stale = trackId();
        const qint64 entry = playRecording();
        QVERIFY(!stale.isEmpty());
        // If both recordings had the same id, the stale row would be calling for the current
        // track.
        QVERIFY2(trackId() != stale, qPrintable(stale));
        engine_->calls.clear();

        QVERIFY(setPosition(currentTrack ? trackId() : stale, position));
        const QStringList expected{QStringLiteral("seek %1 %2").arg(entry).arg(seek)};
        QCOMPARE(seeks(), seek.isEmpty() ? QStringList() : expected);
        // This is no valid D-Bus object path, so the call itself fails, unlike one with a position
        // out of range, which is answered and ignored.
        QVERIFY(!setPosition(QStringLiteral("not a path"), 40'000'000));
    }

    // Back past the start is the start; on past the end is Next, which has no
    // track to go to.
    void seekMovesByTheOffset_data()
    {
        // Offsets count from 26 s: 10 s back gives 16, 30 s back would give -4 and stops at 0, and
        // 34 s on lands exactly on 60.
        QTest::addColumn<qlonglong>("offset");
        QTest::addColumn<QString>("seek");
        QTest::newRow("10 s on") << 10'000'000LL << "36";
        QTest::newRow("10 s back") << -10'000'000LL << "16";
        QTest::newRow("back past the start") << -30'000'000LL << "0";
        QTest::newRow("to the end") << 34'000'000LL << "60";
        QTest::newRow("past the end") << 34'000'001LL << "";
    }
    void seekMovesByTheOffset()
    {
        QFETCH(qlonglong, offset);
        QFETCH(QString, seek);
        const qint64 entry = playRecording();
        emit engine_->positionChanged(26);
        engine_->calls.clear();
        QVERIFY(client_.call(Player + QStringLiteral(".Seek"),
                             {QStringLiteral("int64 %1").arg(offset)}));
        const QStringList expected{QStringLiteral("seek %1 %2").arg(entry).arg(seek)};
        QCOMPARE(seeks(), seek.isEmpty() ? QStringList() : expected);
        // Going past the end must not end the recording either: with no next track it plays on,
        // and the engine is never told to stop.
        QCOMPARE(player_->state(), PlayerState::Playing);
        QCOMPARE(engine_->callsOf(QStringLiteral("stop")), QStringList());
    }

    // Seeked carries where the recording went, whoever moved it; a jump of a
    // file that is not the one playing is not the recording's.
    void seekedTellsWhereTheRecordingWent()
    {
        const qint64 entry = playRecording();
        PropertiesWatch watch(client_);
        QString error;
        QVERIFY2(watch.start(&error), qPrintable(error));
        const QString seeked = Player + QStringLiteral(".Seeked");

        // The wrong entry goes first on purpose. Had it been taken for the recording's, its signal
        // would come before the right one and make two of them.
        emit engine_->positionJumped(entry + 1, 12.5);
        emit engine_->positionJumped(entry, 40.25);
        QTRY_VERIFY2_WITH_TIMEOUT(!watch.heard(seeked).isEmpty(),
                                  qPrintable(watch.heard(seeked).join(u'\n')), WaitMs);
        QCOMPARE(Int64Of(property(QStringLiteral("Position"))), 40'250'000);
        const QStringList heard = watch.heard(seeked);
        QCOMPARE(heard.size(), 1);
        QVERIFY2(heard.constFirst().contains(QStringLiteral("(int64 40250000,)")),
                 qPrintable(heard.constFirst()));

        // A station never seeks, so never says it did.
        watch.clear();
        // Two jumps follow, one of the station itself and one of the recording it replaced.
        // Neither may be announced.
        const qint64 station = play(Station, StationFacts(), 3600);
        emit engine_->positionJumped(station, 30);
        emit engine_->positionJumped(entry, 30);
        QCOMPARE(property(QStringLiteral("CanSeek")), QStringLiteral("<false>"));
        // What the bus delivers, it delivers in order: a call answered after
        // the jumps comes after any signal they sent.
        QVERIFY(client_.call(Player + QStringLiteral(".Play")));
        // Hearing a change that must come shows that the watch does receive signals, so the empty
        // list below means that no Seeked was sent.
        QTRY_VERIFY(watch.changes().join(u'\n').contains(QStringLiteral("'CanSeek': <false>")));
        QCOMPARE(watch.heard(seeked), QStringList());
    }

    // Every scheme it announces, in any case, and nothing else: a URI without
    // one, or with one that the player would read as a file's name, is refused
    // with an error, and the player is not touched.
    void openUriTakesOnlyTheAnnouncedSchemes_data()
    {
        QTest::addColumn<QString>("uri");
        // The address that the player should hold, with its scheme in lower case; empty where the
        // URI must be refused.
        QTest::addColumn<QString>("opened");
        const QString refused;
        QTest::newRow("http") << "http://127.0.0.1:1/a.mp3"
                              << "http://127.0.0.1:1/a.mp3";
        QTest::newRow("HTTP") << "HTTP://127.0.0.1:1/a.mp3"
                              << "http://127.0.0.1:1/a.mp3";
        QTest::newRow("Https") << "Https://127.0.0.1:1/a.mp3"
                               << "https://127.0.0.1:1/a.mp3";
        QTest::newRow("mms") << "mms://127.0.0.1:1/a"
                             << "mms://127.0.0.1:1/a";
        QTest::newRow("MMSH") << "MMSH://127.0.0.1:1/a"
                              << "mmsh://127.0.0.1:1/a";
        QTest::newRow("rtsp") << "rtsp://127.0.0.1:1/a"
                              << "rtsp://127.0.0.1:1/a";
        QTest::newRow("RtMp") << "RtMp://127.0.0.1:1/a"
                              << "rtmp://127.0.0.1:1/a";
        QTest::newRow("file") << "file:///tmp/a.mp3"
                              << "file:///tmp/a.mp3";
        QTest::newRow("FILE") << "FILE:///tmp/a.mp3"
                              << "file:///tmp/a.mp3";
        QTest::newRow("javascript") << "javascript:alert(1)" << refused;
        // Has the two slashes, so it is the scheme that gets it refused and not the form.
        QTest::newRow("JavaScript with slashes") << "JavaScript://%0Aalert(1)" << refused;
        QTest::newRow("data") << "data:audio/mpeg;base64,SUQzBAAAAAAAI1RTU0UAAAAPAAADTGF2Zg=="
                              << refused;
        QTest::newRow("DATA") << "DATA:audio/mpeg,abc" << refused;
        QTest::newRow("ftp") << "ftp://127.0.0.1:1/a.mp3" << refused;
        // A plus sign is legal in a scheme, so the name must be compared whole. Matching only its
        // beginning would take this for http.
        QTest::newRow("a scheme with a +") << "http+unix://127.0.0.1:1/a.mp3" << refused;
        QTest::newRow("a path") << "/tmp/a.mp3" << refused;
        QTest::newRow("an empty URI") << "" << refused;
        QTest::newRow("no name before the colon") << "://127.0.0.1:1/a.mp3" << refused;
        QTest::newRow("a digit first") << "1http://127.0.0.1:1/a.mp3" << refused;
        // The scheme is an announced one, but without "//" it is still refused.
        QTest::newRow("http without slashes") << "http:a.mp3" << refused;
        QTest::newRow("file without slashes") << "file:a.mp3" << refused;
        // The fourth letter only looks like a p. It must not pass for http.
        QTest::newRow("a non-ASCII letter")
            << QStringLiteral("httр://127.0.0.1:1/a.mp3") << refused;
    }
    void openUriTakesOnlyTheAnnouncedSchemes()
    {
        QFETCH(QString, uri);
        QFETCH(QString, opened);
        engine_->calls.clear();
        QString quoted = uri;
        // The argument is written as a quoted text, so a quote inside the URI has to be escaped or
        // it would end the string early.
        quoted.replace(u'\'', QStringLiteral("\\'"));
        const bool answered =
            client_.call(Player + QStringLiteral(".OpenUri"), {u'\'' + quoted + u'\''});
        QCOMPARE(answered, !opened.isEmpty());
        // Exactly one load, with the address already in its final form. It is there without any
        // help from endLast(), since init() has ended the last file.
        const QStringList loaded{QStringLiteral("load ") + opened};
        QCOMPARE(engine_->callsOf(QStringLiteral("load")),
                 opened.isEmpty() ? QStringList() : loaded);
        if (!opened.isEmpty())
            QCOMPARE(player_->URL(), opened);
    }

    // Clients may compare schemes letter by letter, so the list holds one form, though OpenUri
    // takes any case. The quotes around 'data' make the check look for the whole name.
    void theAnnouncedSchemesAreLowerCase()
    {
        const QString schemes = client_.property(Root, QStringLiteral("SupportedUriSchemes"));
        QCOMPARE(schemes, schemes.toLower());
        QVERIFY2(!schemes.contains(QStringLiteral("javascript")) &&
                     !schemes.contains(QStringLiteral("'data'")),
                 qPrintable(schemes));
    }
};

// Creates the application before the test object, which the QWidget member needs, and provides the
// event loop that the waits run.
QTEST_MAIN(MprisSeekingTest)
#include "tst_mpris_seeking.moc"
