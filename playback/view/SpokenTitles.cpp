// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/SpokenTitles.h"

namespace ambrelle {

// Paces spoken titles with a single timer. A title offered inside the gap replaces the one
// waiting, and the timer later speaks what waits; outside the gap it goes straight to the
// callback. The clock is held by reference and must outlive this object.
SpokenTitles::SpokenTitles(SessionClock& clock, std::function<void(const QString&)> speak,
                           std::chrono::milliseconds gap)
    : clock_(clock), speak_(std::move(speak)), gap_(gap),
      due_(clock_.timer([this] { speakWaiting(); }))
{
}

void SpokenTitles::offer(const QString& title)
{
    if (title.isEmpty()) {
        waiting_.clear();
        due_->stop();
        return;
    }
    if (due_->active()) {
        waiting_ = title;
        return;
    }
    const std::chrono::milliseconds now = clock_.now();
    if (spokeOnce_ && now - spokenAt_ < gap_) {
        waiting_ = title;
        // Only the rest of the gap is waited: spoken at 1000 ms, offered at 3000, due 3000 ms
        // later.
        due_->start(spokenAt_ + gap_ - now);
        return;
    }
    speak(title);
}

void SpokenTitles::speakWaiting()
{
    // Back where it was when last told: nothing new to hear.
    if (!waiting_.isEmpty() && waiting_ != spoken_)
        speak(waiting_);
    waiting_.clear();
}

void SpokenTitles::speak(const QString& title)
{
    spokeOnce_ = true;
    spokenAt_ = clock_.now();
    spoken_ = title;
    speak_(title);
}

} // namespace ambrelle
