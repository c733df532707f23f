// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/servers/HostileCase.h"
#include "tests/support/IcecastServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace ambrelle;
using namespace ambrelle::testing;

using Behaviour = HostileServer::Behaviour;

namespace {

// Both the encoding of tone_ and each case given to PlayAgainst take their frequency from here, so
// the two cannot drift apart.
constexpr int Tone = 440;

} // namespace

// Servers that go quiet, or answer but not as a radio server should: the player
// must notice by itself, say so plainly and let go.
class HostileServersTest : public QObject
{
    Q_OBJECT

private:
    // Encoded once and then shared, unchanged, by the data-driven cases and the silent-station
    // test.
    QByteArray tone_;
    // Holds the .pcm files of the cases; the folder is removed with its contents when the test
    // object goes.
    QTemporaryDir pcmDir_;
    // Qt Test runs the rows on one test object, so this counts on from row to row. It is raised
    // before use: the first row run gets case1.pcm, the second case2.pcm, whichever rows were
    // chosen.
    int caseNumber_ = 0;

private slots:
    // Qt Test runs this before the other slots and skips them if a check here fails, so no case is
    // played with an empty tone.
    void initTestCase()
    {
        tone_ = EncodeTone(Tone, 10, ToneCodec::Mp3);
        QVERIFY(!tone_.isEmpty());
    }

    void the_player_stays_plain_and_lets_go_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("watchMs");
        QTest::addColumn<int>("mostConnections");
        QTest::addColumn<bool>("realTime");
        // The watch goes on 6 s past the player's own limit for getting no audio, so that limit
        // can run out while the case still looks.
        QTest::newRow("never answers") << Behaviour::NeverAnswers << Outcome::Fails
                                       << WM::NoAudioTimeoutMs + 6000 << 3 << false;
        QTest::newRow("stalls after 2 s of audio")
            << Behaviour::StallsAfterAudio << Outcome::LeavesPlaying << 12000 << 3 << true;
        QTest::newRow("garbage as audio/mpeg")
            << Behaviour::Garbage << Outcome::Fails << WM::NoAudioTimeoutMs + 6000 << 3 << false;
        QTest::newRow("closes every connection at once")
            << Behaviour::ClosesAtOnce << Outcome::FailsOrRetries << 16000 << 8 << false;
        QTest::newRow("plays 3 s, then closes every connection at once")
            << Behaviour::PlaysThenClosesAtOnce << Outcome::FailsOrRetries << 20000 << 24 << false;
        QTest::newRow("redirect loop")
            << Behaviour::RedirectLoop << Outcome::Fails << 10000 << 30 << false;
        // Oversized metadata is no reason to give up: this row and the next expect playing.
        QTest::newRow("10 MB ICY title")
            << Behaviour::HugeIcyTitle << Outcome::Plays << 5000 << 3 << false;
        QTest::newRow("10 MB icy-name header")
            << Behaviour::HugeIcyName << Outcome::Plays << 5000 << 3 << false;
    }
    void the_player_stays_plain_and_lets_go()
    {
        QFETCH(Behaviour, behaviour);
        QFETCH(Outcome, outcome);
        QFETCH(int, watchMs);
        QFETCH(int, mostConnections);
        QFETCH(bool, realTime);
        // The braces fill the case by position. Swapping watchMs and mostConnections would still
        // compile, as both are ints.
        PlayAgainst({behaviour, outcome, watchMs, mostConnections, realTime, Tone, tone_,
                     pcmDir_.filePath(QStringLiteral("case%1.pcm").arg(++caseNumber_))});
    }

    // A station that stops sending while its connection stays open: once the
    // network's time is out, the player opens it again, and lets go of the
    // silent connection first, so the server never has two of its listeners.
    void a_silent_station_is_opened_again_after_its_connection_is_let_go()
    {
        HostileServer server(Behaviour::StallsAfterAudio, tone_);
        QVERIFY(server.start());
        WM player(MpvEngineFactory(AudioOutput::discard()));
        player.show();
        int starts = 0;
        // Connected before setURL, so that the first start is counted too.
        connect(&player, &WM::audioStarted, this, [&] { ++starts; });
        QElapsedTimer clock;
        clock.start();
        player.setURL(server.url());
        // The first start is the sound before the silence; only a second one shows that the
        // station was opened again.
        const bool playedAgain = QTest::qWaitFor([&] { return starts == 2; }, 40000);
        qInfo("outcome: \"%s\", sound %d times in %.1f s; %d connections at %s s, at most %d at "
              "once",
              qPrintable(player.stateText()), starts, clock.elapsed() / 1000.0,
              server.connections(), qPrintable(SecondsList(server.connectionTimes())),
              server.mostHeldAtOnce());
        // Checked before the connection count: a player that never came back would also have held
        // just one connection.
        QVERIFY2(playedAgain, qPrintable(player.stateText()));
        // The highest count over the whole run, not the count now: opening the new connection
        // before closing the old one would make it 2.
        QCOMPARE(server.mostHeldAtOnce(), 1);
    }
};

QTEST_MAIN(HostileServersTest)
#include "tst_hostile_servers.moc"
