// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/session/SessionClock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ambrelle {

// The titles of what plays, told to a screen reader at a listener's pace: the
// first at once; after that, at most one every gap, and then the latest, so
// that a station that changes its title many times a second is not read out
// without end, nor left behind on a title long gone.
class SpokenTitles
{
public:
    // Long enough to hear a title of some words out before the next.
    static constexpr std::chrono::milliseconds DefaultGap{5000};

    SpokenTitles(SessionClock& clock, std::function<void(const QString&)> speak,
                 std::chrono::milliseconds gap = DefaultGap);

    // A new title; an empty one says that none plays now, and a title not yet
    // told is then forgotten.
    void offer(const QString& title);

private:
    void speak(const QString& title);
    void speakWaiting();

    SessionClock& clock_;
    std::function<void(const QString&)> speak_;
    std::chrono::milliseconds gap_;
    std::unique_ptr<ClockTimer> due_;
    bool spokeOnce_ = false;
    std::chrono::milliseconds spokenAt_{0};
    QString spoken_;
    QString waiting_;
};

} // namespace ambrelle
