// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/StreamFacts.h"

namespace ambrelle {

// What the listener last asked for. A pause stays a pause and a stop a stop
// until the listener says otherwise; nothing the machine or the stream does
// turns either into playing.
enum class Listener { Play, Pause, Stop };

// What the stream is, from what the engine reports of it, never from how long
// it has played.
enum class StreamKind {
    // Over the network, with no length from the server and no seeking: a station.
    Live,
    // Over the network with a length or seeking: a recording, which ends.
    NetworkFile,
    // Read from the machine itself: no network event concerns it.
    LocalFile,
};

// What is happening to the station now.
enum class Phase {
    // Nothing is open: stopped, ended or failed.
    Idle,
    // A try at the station's addresses; nothing has been heard of it yet.
    Connecting,
    // It sounds, or the engine holds it for the listener's pause.
    Playing,
    // It sounds from a connection made before the network went.
    Adrift,
    // It played and waits for data.
    Waiting,
    // It played; a try to open it again is due or under way.
    Reconnecting,
    // It played and was let go while the listener pauses.
    LetGo,
};

enum class Event {
    // The listener's.
    Play,
    Pause,
    Stop,
    Switch,
    // The stream's.
    Started,
    Stalled,
    Ended,
    // It failed: for a reason that may pass (no connection, no sound in time,
    // a server's error), as a restarting server does (not found), as the server
    // or the address says for good (refused, untrusted, unsupported), or
    // because of this machine (no sound output, the engine itself).
    FailedTransient,
    FailedNotFound,
    FailedRefused,
    FailedHere,
    // The machine's.
    NetworkLost,
    NetworkBack,
    Sleep,
    Wake,
    // The session's own clocks.
    PauseOutlivedCache,
    ReopenDue,
};

enum class Action {
    Nothing,
    // Pause the engine where it is.
    Hold,
    // Go on from what the engine holds.
    Unpause,
    // Drop what the engine holds and open the station again at once.
    ReopenNow,
    // Drop what the engine holds; the next try comes after the schedule's wait.
    ReopenOnSchedule,
    // Open the file again where it was.
    ResumeAtPosition,
    // This address gave nothing: the next one, or the end with a message when none is left.
    NextAddress,
    // Let go of the stream and keep the listener's pause.
    LetGo,
    // Stop, as a file that ends does.
    End,
    EndWithMessage,
};

// The one answer to every event of a station, for what the listener wants,
// what the stream is and what is happening now.
Action decide(Listener wants, StreamKind kind, Phase now, Event event) noexcept;

StreamKind KindOf(const StreamFacts& facts) noexcept;

} // namespace ambrelle
