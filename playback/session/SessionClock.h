// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ambrelle {

// A single-shot wait of the session's, on its clock.
class ClockTimer
{
public:
    virtual ~ClockTimer() = default;
    // Restarts the wait; `due` is called once it has passed.
    virtual void start(std::chrono::milliseconds wait) = 0;
    virtual void stop() noexcept = 0;
    virtual bool active() const noexcept = 0;
};

// Where the session's time comes from: the machine's steady clock and event
// loop in the program, a clock that a test moves by hand in the session's tests.
class SessionClock
{
public:
    virtual ~SessionClock() = default;
    virtual std::chrono::milliseconds now() const = 0;
    virtual std::unique_ptr<ClockTimer> timer(std::function<void()> due) = 0;
};

// The machine's monotonic time, with Qt's timers on the calling thread.
std::unique_ptr<SessionClock> SystemClock();

} // namespace ambrelle
