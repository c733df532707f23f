// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/session/SessionClock.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace ambrelle::testing {

// A clock that moves only when the test moves it: the session's timers fire
// in the order of their times, each at its exact time, with the events it
// queued handled before the next. It outlives the timers made from it.
class ManualClock : public SessionClock
{
public:
    std::chrono::milliseconds now() const override { return now_; }

    std::unique_ptr<ClockTimer> timer(std::function<void()> due) override
    {
        return std::make_unique<Timer>(*this, std::move(due));
    }

    // Moves to `to`, firing what falls due on the way.
    void advanceTo(std::chrono::milliseconds to)
    {
        for (Timer* next = nextDue(to); next; next = nextDue(to)) {
            now_ = next->dueAt_;
            next->active_ = false;
            next->due_();
            QCoreApplication::processEvents();
        }
        now_ = std::max(now_, to);
        QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by) { advanceTo(now_ + by); }
    // Moves to the next timer's time and fires it; false when none is waiting.
    bool fireNext()
    {
        Timer* next = nextDue(std::chrono::milliseconds::max());
        if (!next)
            return false;
        advanceTo(next->dueAt_);
        return true;
    }

private:
    class Timer : public ClockTimer
    {
    public:
        Timer(ManualClock& clock, std::function<void()> due) : clock_(clock), due_(std::move(due))
        {
            clock_.timers_.push_back(this);
        }
        ~Timer() override
        {
            auto& timers = clock_.timers_;
            timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        }
        void start(std::chrono::milliseconds wait) override
        {
            active_ = true;
            dueAt_ = clock_.now_ + wait;
            order_ = ++clock_.started_;
        }
        void stop() noexcept override { active_ = false; }
        bool active() const noexcept override { return active_; }

        ManualClock& clock_;
        std::function<void()> due_;
        bool active_ = false;
        std::chrono::milliseconds dueAt_{0};
        // Of two due at once, the one started first fires first, as Qt's do.
        unsigned long long order_ = 0;
    };

    Timer* nextDue(std::chrono::milliseconds to) const
    {
        Timer* next = nullptr;
        for (Timer* timer : timers_)
            if (timer->active_ && timer->dueAt_ <= to &&
                (!next || timer->dueAt_ < next->dueAt_ ||
                 (timer->dueAt_ == next->dueAt_ && timer->order_ < next->order_)))
                next = timer;
        return next;
    }

    std::chrono::milliseconds now_{0};
    unsigned long long started_ = 0;
    std::vector<Timer*> timers_;
};

} // namespace ambrelle::testing
