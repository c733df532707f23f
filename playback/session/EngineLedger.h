// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/session/SessionClock.h"

#include <QSet>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace ambrelle {

// What the engine holds, whoever asked for it: the entries that began and have
// not ended, and the last one loaded that has not begun yet. A load waits here
// until the engine has let go of the last stream, so that two are never open
// at once; an engine that says nothing is believed after the release time.
class EngineLedger
{
public:
    EngineLedger(SessionClock& clock, std::chrono::milliseconds releaseTime,
                 std::function<void()> loadNow);

    bool holdsStream() const noexcept { return !open_.isEmpty() || unstarted_ != 0; }
    // A load is waiting for the engine to let go.
    bool waiting() const noexcept { return waiting_; }

    // Loads at once when nothing is held, or else once it has gone.
    void loadWhenFree();
    void cancel() noexcept;

    void loaded(qint64 entry);
    void started(qint64 entry);
    void ended(qint64 entry);
    // The engine has let go of every stream.
    void idle();
    // Everything the engine had queued is in: a load waiting for it goes now.
    void drained();

private:
    void release();

    std::function<void()> loadNow_;
    std::chrono::milliseconds releaseTime_;
    std::unique_ptr<ClockTimer> releaseTimer_;
    QSet<qint64> open_;
    qint64 unstarted_ = 0;
    bool waiting_ = false;
};

} // namespace ambrelle
