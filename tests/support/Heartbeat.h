// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/support/ProcessMemory.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace ambrelle::testing {

// The window counts as answering while it is never kept from its events longer.
// Under a sanitizer every call is slow and the suites share the machine, so
// there only a GUI thread that stops for seconds, as a blocking call makes it,
// fails: a slow one says nothing about the program.
inline constexpr qint64 LongestGapMs = PaceAndMemoryMeasurable ? 250 : 2000;

// A timer on the GUI thread that measures the longest time it was kept from
// firing: how long the window would have stopped answering.
class Heartbeat
{
public:
    static constexpr int IntervalMs = 10;

    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(IntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
        clock_.start();
        timer_.start();
    }

    // The longest gap so far, counting the time since the last beat.
    qint64 longestGapMs() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    void beat()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace ambrelle::testing
