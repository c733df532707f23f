// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/StreamBuffer.h"
#include "playback/rules/StreamFailure.h"

#include <chrono>

namespace ambrelle {

class SessionClock;
class SystemEvents;

// How long the player session waits for what. The program keeps the defaults;
// tests of the session's orderings run on shorter ones.
struct SessionTimings {
    static constexpr std::chrono::milliseconds DefaultNoAudio{15000};

    // An address that brings no decodable sound within this time is given up;
    // each address of a station has its own.
    std::chrono::milliseconds noAudio = DefaultNoAudio;
    // The next stream waits for the engine to let go of the last one, so that
    // two are never open at once; an engine that says nothing is believed after this.
    std::chrono::milliseconds release{1000};
    // What the engine's cache holds of a live stream: a pause longer than this
    // would resume into the past, so the stream is let go and play() opens it afresh.
    std::chrono::milliseconds longPause = std::chrono::seconds(StreamBuffer::DefaultAheadSeconds);
    ReopenPace reopen;
};

// What the session is given besides its engine: the machine's events, when the
// program listens to them, its timings, and the clock they run on (the
// machine's when none is given; it outlives the session).
struct SessionSetup {
    SystemEvents* system = nullptr;
    SessionTimings timings;
    SessionClock* clock = nullptr;
};

} // namespace ambrelle
