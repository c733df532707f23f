// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/servers/HostileServer.h"
#include "tests/support/Heartbeat.h"
#include "tests/support/ToneAnalysis.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <memory>

namespace ambrelle::testing {

// Where the player may be once the server has done its worst.
enum class Outcome {
    Fails,          // a failure on the status line, and no more attempts
    FailsOrRetries, // a failure, or reconnecting with ever longer waits
    LeavesPlaying,  // it played, then says that it no longer does
    Plays,          // the hostile part did not stop the sound
};

// One row of a hostile-server table.
struct HostileCase {
    HostileServer::Behaviour behaviour;
    Outcome outcome;
    int watchMs;         // how long the server is given to do its worst
    int mostConnections; // more than this is a reconnect storm
    // mpv's pcm output runs ahead of the stream and never notices a stall;
    // where that matters the case plays through an output that keeps time.
    bool realTime;
    int tone;         // the frequency of `audio`
    QByteArray audio; // what the server's streams send
    QString pcmFile;
};

// Every connection the player held must be gone this soon after close().
inline constexpr int ReleaseMs = 3000;
// How long the server is watched after the player has settled.
inline constexpr int QuietMs = 2000;

// What the status line may say at all: the player's states and its plain
// reasons for a failure, never a message of mpv's or any text of the stream's.
inline bool IsPlainStateLine(const QString& line)
{
    static const QRegularExpression plain(QStringLiteral(
        "^(Connecting…|Buffering \\d{1,3}%|Playing|Reconnecting…|Stopped|Cannot connect|"
        "Not found( \\(\\d{3}\\))?|Refused by the server( \\(\\d{3}\\))?|"
        "Server error( \\(\\d{3}\\))?|No audio data|Cannot play this address)$"));
    return plain.match(line).hasMatch();
}

inline QString SecondsList(const QList<qint64>& times)
{
    QStringList list;
    for (qint64 time : times)
        list << QString::number(time / 1000.0, 'f', 1);
    return list.join(QLatin1Char(' '));
}

// The waits between the player's attempts. The network layer retries a
// connection that fails to open twice within a second by itself, so only the
// longer pauses are the player's; the first connection's time is the time it played.
inline QList<qint64> PlayerWaits(const QList<qint64>& times)
{
    QList<qint64> waits;
    for (qsizetype i = 2; i < times.size(); ++i)
        if (times[i] - times[i - 1] > 1500)
            waits << times[i] - times[i - 1];
    return waits;
}

// Plays the server's stream in a window of its own, waits for the case's
// outcome without asserting, prints what happened, then checks it all: a plain
// status line, a window that kept answering, no storm, nothing left open.
inline void PlayAgainst(const HostileCase& c)
{
    HostileServer server(c.behaviour, c.audio);
    QVERIFY(server.start());
    auto player =
        std::make_unique<WM>(c.realTime ? MpvEngineFactory(AudioOutput::discard())
                                        : MpvEngineFactory(AudioOutput::toPcmFile(c.pcmFile)));
    player->show();
    bool played = false;
    QObject::connect(player.get(), &WM::audioStarted, [&] { played = true; });
    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    QStringList history;
    QObject::connect(player.get(), &WM::stateChanged, [&] {
        history << QStringLiteral("%1 at %2")
                       .arg(player->stateText())
                       .arg(clock.elapsed() / 1000.0, 0, 'f', 1);
    });

    player->setURL(server.url());
    const auto failed = [&] { return player->state() == PlayerState::Failed; };
    bool reached = true;
    switch (c.outcome) {
    case Outcome::Fails:
        reached = QTest::qWaitFor(failed, c.watchMs);
        break;
    case Outcome::FailsOrRetries:
    case Outcome::Plays:
        // The whole time is watched, unless the player gives up sooner.
        static_cast<void>(QTest::qWaitFor(failed, c.watchMs));
        break;
    case Outcome::LeavesPlaying:
        reached =
            QTest::qWaitFor([&] { return played; }, 10000) &&
            QTest::qWaitFor([&] { return player->state() != PlayerState::Playing; }, c.watchMs);
        break;
    }
    const int connectionsAtEnd = server.connections();
    QTest::qWait(QuietMs);

    const qint64 watched = clock.elapsed();
    const PlayerState state = player->state();
    const QString line = player->stateText();
    const qsizetype nameSize = player->stationName().size();
    const qsizetype titleSize = player->nowPlaying().size();
    const QList<qint64> times = server.connectionTimes();

    QElapsedTimer closing;
    closing.start();
    player->close();
    const qint64 closeMs = closing.elapsed();
    const QString closedLine = player->stateText();
    const bool released = QTest::qWaitFor([&] { return server.openConnections() == 0; }, ReleaseMs);
    const qint64 gap = heartbeat.longestGapMs();
    const bool tone =
        !c.realTime && CheckTone(c.pcmFile, AudioOutput::PcmSampleRate, c.tone).holdsTone();

    qInfo("outcome: \"%s\" after %.1f s; sound: %s; %d connections at %s s, at most %d at once; "
          "longest GUI gap %lld ms; close() %lld ms; name %lld chars, title %lld chars; states: %s",
          qPrintable(line), watched / 1000.0,
          !played      ? "none"
          : c.realTime ? "decoded"
          : tone       ? "the tone"
                       : "not the tone",
          int(times.size()), qPrintable(SecondsList(times)), server.mostHeldAtOnce(), gap, closeMs,
          static_cast<long long>(nameSize), static_cast<long long>(titleSize),
          qPrintable(history.join(QStringLiteral(", "))));

    QVERIFY2(reached, qPrintable(line));
    QVERIFY2(IsPlainStateLine(line), qPrintable(line));
    QCOMPARE(closedLine, QStringLiteral("Stopped"));
    QVERIFY2(released,
             qPrintable(QStringLiteral("%1 connections left open").arg(server.openConnections())));
    QVERIFY2(gap <= LongestGapMs, qPrintable(QStringLiteral("%1 ms").arg(gap)));
    QVERIFY2(times.size() <= c.mostConnections, qPrintable(SecondsList(times)));
    QVERIFY2(
        server.mostHeldAtOnce() == 1,
        qPrintable(QStringLiteral("%1 connections held at once").arg(server.mostHeldAtOnce())));
    // A status line, not a dump of what the server sent; the network layer
    // itself keeps no more than 4 KiB of a header line.
    QVERIFY2(nameSize <= 4096, qPrintable(QString::number(nameSize)));
    QVERIFY2(titleSize <= 4096, qPrintable(QString::number(titleSize)));

    switch (c.outcome) {
    case Outcome::Fails:
        QCOMPARE(state, PlayerState::Failed);
        QCOMPARE(times.size(), connectionsAtEnd);
        break;
    case Outcome::FailsOrRetries: {
        QVERIFY2(state == PlayerState::Failed || state == PlayerState::Reconnecting,
                 qPrintable(line));
        if (state == PlayerState::Failed)
            QCOMPARE(times.size(), connectionsAtEnd);
        // The schedule's waits grow by a second from the first the server sees to
        // the longest, and never shrink. The server sees when attempts arrive, not
        // the player's clock, so half of that step is left for how late each comes:
        // a player that starts its schedule over still shrinks a wait by a whole step.
        constexpr qint64 HalfAStepMs = 500;
        const QList<qint64> waits = PlayerWaits(times);
        for (qsizetype i = 1; i < waits.size(); ++i)
            QVERIFY2(waits[i] + HalfAStepMs >= waits[i - 1], qPrintable(SecondsList(times)));
        if (state == PlayerState::Reconnecting)
            QVERIFY2(waits.size() >= 2 && waits.last() >= waits.first() + HalfAStepMs,
                     qPrintable(SecondsList(times)));
        break;
    }
    case Outcome::LeavesPlaying:
        QVERIFY(played);
        break;
    case Outcome::Plays:
        QVERIFY2(state == PlayerState::Playing, qPrintable(line));
        QVERIFY2(tone, "the tone was not decoded");
        break;
    }
}

} // namespace ambrelle::testing

Q_DECLARE_METATYPE(ambrelle::testing::HostileServer::Behaviour)
Q_DECLARE_METATYPE(ambrelle::testing::Outcome)
