#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace ambrelle::testing {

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
