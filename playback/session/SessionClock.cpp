// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/SessionClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace ambrelle {

namespace {

// Takes the session's time from Qt: readings count milliseconds since the clock was built, so only
// the differences between them mean anything, and each timer needs the event loop of the thread
// that made it.
class QtTimer : public ClockTimer
{
public:
    explicit QtTimer(std::function<void()> due)
    {
        timer_.setSingleShot(true);
        // The connection itself holds the callback, so destroying the timer drops both and nothing
        // fires afterwards.
        QObject::connect(&timer_, &QTimer::timeout, [due = std::move(due)] { due(); });
    }
    void start(std::chrono::milliseconds wait) override { timer_.start(wait); }
    void stop() noexcept override { timer_.stop(); }
    bool active() const noexcept override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SteadyClock : public SessionClock
{
public:
    SteadyClock() { started_.start(); }
    std::chrono::milliseconds now() const override
    {
        return std::chrono::milliseconds(started_.elapsed());
    }
    std::unique_ptr<ClockTimer> timer(std::function<void()> due) override
    {
        return std::make_unique<QtTimer>(std::move(due));
    }

private:
    QElapsedTimer started_;
};

} // namespace

std::unique_ptr<SessionClock> SystemClock()
{
    return std::make_unique<SteadyClock>();
}

} // namespace ambrelle
