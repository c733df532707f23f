// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/WM.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/ShownPlayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int WaitMs = 15000;
// Long enough for a clock that ticks once a second to tick three times.
constexpr int WatchMs = 3500;

// What reaches the GUI thread's objects: timers, and queued calls (each of the
// engine's wake-ups is one).
class EventCount : public QObject
{
public:
    int timers = 0;
    int queuedCalls = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        else if (event->type() == QEvent::MetaCall)
            ++queuedCalls;
        return QObject::eventFilter(watched, event);
    }
};

int Seconds(const QString& clock)
{
    const QStringList parts = clock.split(QLatin1Char(':'));
    int seconds = 0;
    for (const QString& part : parts)
        seconds = seconds * 60 + part.toInt();
    return seconds;
}

} // namespace

// A station that plays with nothing new to show leaves the GUI thread asleep
// but for its clock, against a real Icecast.
class PlayerWakeupsTest : public QObject
{
    Q_OBJECT

private:
    IcecastServer icecast_;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(
            icecast_.start({{"/tone.mp3", ToneCodec::Mp3, 440, "Steady tone", {}, {}}}, &error),
            qPrintable(error));
    }

    void a_playing_station_wakes_no_timer_and_its_clock_still_moves()
    {
        const std::unique_ptr<WM> player = ShowPlayer();
        QSignalSpy started(player.get(), &WM::audioStarted);
        player->setURL(icecast_.url("/tone.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, WaitMs);
        auto* clock = player->findChild<QLabel*>("elapsed");
        QVERIFY(clock);
        // The first second brings the stream's facts and its buffer's fill.
        QTRY_VERIFY_WITH_TIMEOUT(clock->isVisible() && Seconds(clock->text()) >= 1, WaitMs);
        const int before = Seconds(clock->text());

        EventCount count;
        QCoreApplication::instance()->installEventFilter(&count);
        QTest::qWait(WatchMs);
        QCoreApplication::instance()->removeEventFilter(&count);

        QCOMPARE(player->state(), PlayerState::Playing);
        QCOMPARE(count.timers, 0);
        QVERIFY2(Seconds(clock->text()) - before >= WatchMs / 1000,
                 qPrintable(clock->text() + " after " + QString::number(before)));
        // The clock's second, and seldom anything else: no more than two a second.
        QVERIFY2(count.queuedCalls <= 2 * WatchMs / 1000,
                 qPrintable(QString::number(count.queuedCalls)));
    }
};

QTEST_MAIN(PlayerWakeupsTest)
#include "tst_player_wakeups.moc"
