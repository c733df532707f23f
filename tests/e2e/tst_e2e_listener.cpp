// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/FloodServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MockSystemBus.h"
#include "tests/support/MprisClient.h"
#include "tests/support/PlaylistText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ambrelle::testing;

namespace {

constexpr int BeforeTone = 440;
constexpr int AfterTone = 880;
constexpr int PlayTimeoutMs = 20000;
const QString Live = QStringLiteral("/live.mp3");
const QString Show = QStringLiteral("/show.mp3");
const QString Nested = QStringLiteral("/nested.pls");
// Playlists whose server takes its time to answer.
const QString SlowAsx = QStringLiteral("/slow.asx");
const QString SlowXspf = QStringLiteral("/slow.xspf");
const QString SlowPls = QStringLiteral("/slow.pls");
constexpr int SlowListMs = 3000;
// The recording's first tone lasts this long; the rest is the second.
constexpr int ShowOpeningSeconds = 6;

QByteArray StationLine(const char* name, const QString& address)
{
    return QByteArray(name) + "'#^#'Here'#^#'Music'#^#'RD'#^#'" + address.toUtf8();
}

} // namespace

// The installed program as a listener uses it, against local servers that act
// like real ones: what the listener asked for holds whatever the network does,
// a recording goes on where it was, a station's playlists are tried only so
// far, and a key held down is one press.
class ProgramListenerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(session_.start(&error), qPrintable(error));
        QVERIFY2(bus_.start({QStringLiteral("logind"), QStringLiteral("networkmanager")}, &error),
                 qPrintable(error));
        before_.audio = EncodeMp3Tone(BeforeTone, 10, 128);
        after_.audio = EncodeMp3Tone(AfterTone, 10, 128);
        show_.audio =
            EncodeMp3Tone(BeforeTone, ShowOpeningSeconds, 128) + EncodeMp3Tone(AfterTone, 40, 128);
        QVERIFY(!before_.audio.isEmpty() && !after_.audio.isEmpty());
        // Faster than it plays, as a web server sends a file.
        show_.bytesPerSecond = 64000;
        QVERIFY(radio_.start());
        QStringList entries;
        for (int i = 0; i < 20; ++i) {
            QStringList dead;
            for (int j = 0; j < 50; ++j)
                dead << radio_.url(QStringLiteral("/dead/%1/%2.mp3").arg(i).arg(j));
            const QString path = QStringLiteral("/inner/%1.pls").arg(i);
            radio_.serve(path, PlaylistText(PlaylistKind::Pls, dead), "audio/x-scpls");
            entries << radio_.url(path);
        }
        radio_.serve(Nested, PlaylistText(PlaylistKind::Pls, entries), "audio/x-scpls");
        radio_.serveFile(Show, show_);
        radio_.serveLater(SlowAsx, PlaylistText(PlaylistKind::Asx, {radio_.url(Live)}),
                          "video/x-ms-asf", SlowListMs);
        radio_.serveLater(SlowXspf, PlaylistText(PlaylistKind::Xspf, {radio_.url(Live)}),
                          "application/xspf+xml", SlowListMs);
        radio_.serveLater(SlowPls, PlaylistText(PlaylistKind::Pls, {radio_.url(Live)}),
                          "audio/x-scpls", SlowListMs);
        recording_ = std::make_unique<MonitorRecording>(session_);
        QVERIFY2(recording_->start(&error), qPrintable(error));
    }

    void init()
    {
        radio_.serveStream(Live, before_);
        QVERIFY(bus_.setNetwork(true));
        QProcessEnvironment environment = bus_.environment(session_.programEnvironment());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        mpris_ = std::make_unique<MprisClient>(QStringLiteral("ambrelle"), environment);
        QString error;
        program_ = std::make_unique<InstalledProgram>();
        window_ = StartProgramWithStationsDrawn(
            *program_, session_,
            StationLine("Live Station", radio_.url(Live)) + "$*^*$" +
                StationLine("Recorded Show", radio_.url(Show)) + "$*^*$" +
                StationLine("Nested Lists", radio_.url(Nested)),
            environment, &error);
        QVERIFY2(!window_.isEmpty(), qPrintable(error));
    }

    void cleanup()
    {
        program_.reset();
        mpris_.reset();
    }

    // The network goes and the station waits for data; the listener pauses
    // meanwhile. NetworkManager's "full" afterwards plays nothing until Play.
    void a_pause_while_buffering_holds_through_the_networks_return()
    {
        playRow(1, BeforeTone);
        radio_.silenceStreams();
        radio_.hang(Live);
        QVERIFY(bus_.setNetwork(false));
        QVERIFY2(QTest::qWaitFor([&] { return silent(); }, PlayTimeoutMs),
                 "the station never ran dry");
        QVERIFY(mpris_->tell({QStringLiteral("pause")}));
        QElapsedTimer paused;
        paused.start();
        QVERIFY(QTest::qWaitFor(
            [&] { return mpris_->ask({QStringLiteral("status")}) == QStringLiteral("Paused"); },
            5000));
        qInfo("the media controls said Paused %lld ms after the pause", paused.elapsed());
        radio_.serveStream(Live, after_);
        QVERIFY(bus_.setNetwork(true));
        // Nothing may play: a few seconds are more than a reopening takes.
        QVERIFY(recording_->recordOn(4));
        QVERIFY2(silent(), "the station played by itself after the network's return");
        QCOMPARE(mpris_->ask({QStringLiteral("status")}), QStringLiteral("Paused"));
        QVERIFY(mpris_->tell({QStringLiteral("play")}));
        QVERIFY2(QTest::qWaitFor([&] { return plays(AfterTone); }, PlayTimeoutMs),
                 "Play did not bring the live sound back");
    }

    // A finite file with its length and byte ranges, paused longer than the
    // cache holds a station, goes on where it was: not from its start.
    void a_recording_paused_for_15_s_goes_on_where_it_was()
    {
        playRow(2, BeforeTone);
        QVERIFY2(QTest::qWaitFor([&] { return plays(AfterTone); }, PlayTimeoutMs),
                 "the recording never reached its second part");
        QVERIFY(mpris_->tell({QStringLiteral("pause")}));
        QVERIFY(QTest::qWaitFor([&] { return silent(); }, 5000));
        QVERIFY(recording_->recordOn(15));
        const int requests = radio_.requests(Show);
        QElapsedTimer resumed;
        resumed.start();
        QVERIFY(mpris_->tell({QStringLiteral("play")}));
        bool opening = false;
        const bool back = QTest::qWaitFor(
            [&] {
                opening |= plays(BeforeTone);
                return opening || plays(AfterTone);
            },
            PlayTimeoutMs);
        qInfo("sound %lld ms after Play; %d more requests for the file", resumed.elapsed(),
              radio_.requests(Show) - requests);
        QVERIFY2(back && !opening, "the recording started again from its beginning");
        QVERIFY(recording_->recordOn(1));
        QVERIFY2(plays(AfterTone) && !plays(BeforeTone), "the recording did not go on");
    }

    // Twenty playlists of fifty dead addresses each: twenty addresses in all,
    // and the playlist itself.
    void nested_playlists_of_dead_entries_take_at_most_21_requests()
    {
        const int before = radio_.allRequests();
        QVERIFY(session_.click(window_, MainWindowShot::rowPoint(3), 2));
        // Done when the player gives its last word: tried, and stopped with a message.
        QVERIFY2(
            QTest::qWaitFor([&] { return mpris_->ask({QStringLiteral("status")}) == "Playing"; },
                            PlayTimeoutMs),
            "the station was not opened");
        QVERIFY2(QTest::qWaitFor(
                     [&] { return mpris_->ask({QStringLiteral("status")}) == "Stopped"; }, 60000),
                 "the player went on trying");
        const int requests = radio_.allRequests() - before;
        qInfo("%d requests", requests);
        QVERIFY2(requests >= 2, "the playlists were not read");
        QVERIFY2(requests <= 21, qPrintable(QString::number(requests)));
    }

    // A station whose playlist is answered after 3 s, and a wake, or a sleep
    // and a wake, 1 s into the wait: it plays as it does without them, and the
    // playlist is never handed to the engine (it would ask for it itself).
    void a_slow_playlist_plays_through_a_wake_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sleeps");
        QTest::newRow("asx, a wake") << SlowAsx << false;
        QTest::newRow("asx, a sleep and a wake") << SlowAsx << true;
        QTest::newRow("xspf, a wake") << SlowXspf << false;
        QTest::newRow("xspf, a sleep and a wake") << SlowXspf << true;
        QTest::newRow("pls, a wake") << SlowPls << false;
        QTest::newRow("pls, a sleep and a wake") << SlowPls << true;
    }
    void a_slow_playlist_plays_through_a_wake()
    {
        QFETCH(QString, path);
        QFETCH(bool, sleeps);
        restartWith(StationLine("Slow List", radio_.url(path)));
        const int asked = radio_.userAgents(path).size();
        QVERIFY(session_.click(window_, MainWindowShot::rowPoint(1), 2));
        // The machine sleeps or wakes while the server holds the list back.
        QVERIFY2(
            QTest::qWaitFor([&] { return radio_.userAgents(path).size() > asked; }, PlayTimeoutMs),
            "the list was never asked for");
        if (sleeps)
            QVERIFY(bus_.prepareForSleep(true));
        QVERIFY(bus_.prepareForSleep(false));
        QVERIFY2(QTest::qWaitFor([&] { return plays(BeforeTone); }, PlayTimeoutMs),
                 "the station did not play");
        const QList<QByteArray> agents = radio_.userAgents(path).mid(asked);
        qInfo() << "the playlist was asked for by" << agents;
        for (const QByteArray& agent : agents)
            QVERIFY2(!agent.contains("mpv") && !agent.contains("Lavf"), agent.constData());
    }

    // A playlist on this machine that names a stream over the network: what
    // the stream is comes from the entry, so while it connects the machine's
    // sleep waits until the engine has let go of it.
    void a_local_playlist_of_a_network_stream_holds_the_sleep_until_the_engine_lets_go()
    {
        const QString hanging = QStringLiteral("/hanging.mp3");
        radio_.hang(hanging);
        QTemporaryDir lists;
        QFile m3u(lists.filePath(QStringLiteral("station.m3u")));
        QVERIFY(m3u.open(QIODevice::WriteOnly));
        m3u.write(PlaylistText(PlaylistKind::M3u, {radio_.url(hanging)}));
        m3u.close();
        restartWith(StationLine("Local List", m3u.fileName()));
        QVERIFY2(QTest::qWaitFor([&] { return bus_.sleepDelays().contains("Ambrelle"); }, 5000),
                 "the program holds no delay lock on sleep");
        QVERIFY(session_.click(window_, MainWindowShot::rowPoint(1), 2));
        QVERIFY2(QTest::qWaitFor([&] { return radio_.openConnections() >= 1; }, PlayTimeoutMs),
                 "the stream was not asked for");
        QVERIFY(bus_.prepareForSleep(true));
        QVERIFY2(QTest::qWaitFor([&] { return bus_.sleepDelays().isEmpty(); }, 5000),
                 "the program never let the machine sleep");
        QVERIFY2(QTest::qWaitFor([&] { return radio_.openConnections() == 0; }, 2000),
                 "the stream's connection outlived the sleep's lock");
        QVERIFY(bus_.prepareForSleep(false));
    }

    // Schemes are the same in any case, as old hand-made lists write them.
    void an_address_with_an_upper_case_scheme_plays()
    {
        restartWith(StationLine("Upper Case", radio_.url(Live).replace(QStringLiteral("http://"),
                                                                       QStringLiteral("HTTP://"))));
        playRow(1, BeforeTone);
    }

    // The X server repeats a key held down; the station opens once.
    void return_held_for_2_s_opens_the_station_once()
    {
        const int before = radio_.requests(Live);
        QVERIFY(session_.click(window_, MainWindowShot::rowPoint(1)));
        QVERIFY(session_.holdKey(window_, QStringLiteral("Return"), 2000));
        QVERIFY2(QTest::qWaitFor([&] { return plays(BeforeTone); }, PlayTimeoutMs),
                 "Return did not play the station");
        QVERIFY(recording_->recordOn(1));
        qInfo("%d connections for the station", radio_.requests(Live) - before);
        QCOMPARE(radio_.requests(Live) - before, 1);
    }

private:
    // The program again, with only these stations.
    void restartWith(const QByteArray& stations)
    {
        program_.reset();
        QString error;
        program_ = std::make_unique<InstalledProgram>();
        window_ = StartProgramWithStationsDrawn(
            *program_, session_, stations, bus_.environment(session_.programEnvironment()), &error);
        QVERIFY2(!window_.isEmpty(), qPrintable(error));
    }
    void playRow(int row, int tone)
    {
        QVERIFY(session_.click(window_, MainWindowShot::rowPoint(row), 2));
        QVERIFY2(QTest::qWaitFor([&] { return plays(tone); }, PlayTimeoutMs),
                 "the station's tone never reached the sound server");
    }
    bool plays(int tone) const
    {
        const int other = tone == BeforeTone ? AfterTone : BeforeTone;
        return recording_->holdsTone(tone) && !recording_->holdsTone(other);
    }
    bool silent() const
    {
        return !recording_->holdsTone(BeforeTone) && !recording_->holdsTone(AfterTone);
    }

    DesktopSession session_;
    MockSystemBus bus_;
    LocalHttpServer radio_;
    LocalHttpServer::Stream before_;
    LocalHttpServer::Stream after_;
    LocalHttpServer::Stream show_;
    std::unique_ptr<MonitorRecording> recording_;
    std::unique_ptr<MprisClient> mpris_;
    std::unique_ptr<InstalledProgram> program_;
    QString window_;
};

QTEST_GUILESS_MAIN(ProgramListenerTest)
#include "tst_e2e_listener.moc"
