// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/SpokenTitles.h"
#include "tests/support/ManualClock.h"

#include <QTest>

#include <chrono>
#include <utility>
#include <vector>

using namespace ambrelle;
using namespace ambrelle::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds Gap = SpokenTitles::DefaultGap;

} // namespace

// The pace of the titles told to a screen reader, on a clock the test moves.
class SpokenTitlesTest : public QObject
{
    Q_OBJECT

private:
    struct Told {
        std::chrono::milliseconds at;
        QString title;
    };
    ManualClock clock_;
    std::vector<Told> told_;

    SpokenTitles titles()
    {
        return SpokenTitles(clock_, [this](const QString& title) {
            told_.push_back({clock_.now(), title});
        });
    }

private slots:
    void init() { told_.clear(); }

    void the_first_title_is_told_at_once_and_once()
    {
        SpokenTitles pace = titles();
        clock_.advance(1234ms);
        pace.offer(QStringLiteral("First"));
        QCOMPARE(told_.size(), size_t{1});
        QCOMPARE(told_[0].at, clock_.now());
        QCOMPARE(told_[0].title, QStringLiteral("First"));
        clock_.advance(10 * Gap);
        QCOMPARE(told_.size(), size_t{1});
    }

    // A hundred titles a second for ten seconds: one told at once, then the
    // latest at each gap's end, never two within a gap, and the last one told.
    void a_flood_of_titles_is_told_once_a_gap_the_latest()
    {
        SpokenTitles pace = titles();
        const std::chrono::milliseconds start = clock_.now();
        QString last;
        for (int i = 1; i <= 1000; ++i) {
            last = QStringLiteral("Title %1").arg(i);
            pace.offer(last);
            clock_.advance(10ms);
        }
        clock_.advance(Gap);
        QVERIFY(told_.size() >= 2);
        QCOMPARE(told_.front().title, QStringLiteral("Title 1"));
        QCOMPARE(told_.front().at, start);
        for (size_t i = 1; i < told_.size(); ++i) {
            QCOMPARE(told_[i].at - told_[i - 1].at, Gap);
            // The one offered last before the gap ended.
            const auto offeredLast = (told_[i].at - start) / 10ms;
            QCOMPARE(told_[i].title, QStringLiteral("Title %1").arg(offeredLast));
        }
        QCOMPARE(told_.back().title, last);
        QCOMPARE(told_.size(), size_t{1 + 10000ms / Gap});
    }

    void a_title_after_a_quiet_gap_is_told_at_once()
    {
        SpokenTitles pace = titles();
        pace.offer(QStringLiteral("One"));
        clock_.advance(Gap + 1ms);
        pace.offer(QStringLiteral("Two"));
        QCOMPARE(told_.size(), size_t{2});
        QCOMPARE(told_[1].title, QStringLiteral("Two"));
        QCOMPARE(told_[1].at, clock_.now());
    }

    // The station stopped, or another began before a title of its own came:
    // the title waiting is of nothing that plays any more.
    void a_waiting_title_is_forgotten_when_none_plays()
    {
        SpokenTitles pace = titles();
        pace.offer(QStringLiteral("One"));
        clock_.advance(100ms);
        pace.offer(QStringLiteral("Two"));
        pace.offer(QString());
        clock_.advance(10 * Gap);
        QCOMPARE(told_.size(), size_t{1});
    }

    void a_title_back_to_the_one_told_is_not_told_again()
    {
        SpokenTitles pace = titles();
        pace.offer(QStringLiteral("One"));
        clock_.advance(100ms);
        pace.offer(QStringLiteral("Two"));
        pace.offer(QStringLiteral("One"));
        clock_.advance(10 * Gap);
        QCOMPARE(told_.size(), size_t{1});
    }
};

QTEST_GUILESS_MAIN(SpokenTitlesTest)
#include "tst_spoken_titles.moc"
