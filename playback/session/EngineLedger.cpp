// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/EngineLedger.h"

#include <utility>

namespace ambrelle {

// Holds a load back until the engine's events show that it has no stream left, or the release time
// runs out. The events only update the ledger; a waiting load goes at drained(), after all queued
// events are counted. Entry numbers must not be 0, which stands for none.
EngineLedger::EngineLedger(SessionClock& clock, std::chrono::milliseconds releaseTime,
                           std::function<void()> loadNow)
    : loadNow_(std::move(loadNow)), releaseTime_(releaseTime), releaseTimer_(clock.timer([this] {
          open_.clear();
          unstarted_ = 0;
          release();
      }))
{
}

void EngineLedger::loadWhenFree()
{
    if (holdsStream()) {
        waiting_ = true;
        releaseTimer_->start(releaseTime_);
        return;
    }
    release();
}

void EngineLedger::cancel() noexcept
{
    waiting_ = false;
    releaseTimer_->stop();
}

void EngineLedger::release()
{
    // Cancelling first lets the callback ask for another load without having that wait wiped out.
    cancel();
    loadNow_();
}

void EngineLedger::loaded(qint64 entry)
{
    unstarted_ = entry;
}

void EngineLedger::started(qint64 entry)
{
    open_.insert(entry);
    if (entry == unstarted_)
        unstarted_ = 0;
}

void EngineLedger::ended(qint64 entry)
{
    open_.remove(entry);
    // An entry can end without ever having started.
    if (entry == unstarted_)
        unstarted_ = 0;
}

void EngineLedger::idle()
{
    open_.clear();
    unstarted_ = 0;
}

void EngineLedger::drained()
{
    if (waiting_ && !holdsStream())
        release();
}

} // namespace ambrelle
