// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/StreamFacts.h"

namespace ambrelle {

// What the listener last asked for. A pause stays a pause and a stop a stop
// until the listener says otherwise; nothing the machine or the stream does
// turns either into playing.
enum class Listener { Play, Pause, Stop };

// What the entry being tried is, from what the engine reports of it, never
// from the station's address or from how long it has played.
enum class StreamKind {
    // The engine has said nothing of it yet: it may be over the network.
    Unknown,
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
    // A playlist of the station's is being read: no entry of it is known yet.
    Resolving,
    // A try at an address is due or under way; nothing has been heard of it yet.
    Connecting,
    // It sounds, or the engine holds it for the listener's pause.
    Playing,
    // It sounds from a connection made before the network went.
    Adrift,
    // It played and waits for data.
    Waiting,
    // The sound output went away; the station waits for it.
    Silenced,
    // It was let go while the listener pauses.
    LetGo,
};

// Whether the station has sounded since it was opened.
enum class Heard { Never, Played };

// Whether another address of the station is there to try, within the station's count.
enum class Tries { Left, Spent };

// Everything the answer depends on.
struct Situation {
    Listener wants = Listener::Stop;
    StreamKind kind = StreamKind::Unknown;
    Phase now = Phase::Idle;
    Heard heard = Heard::Never;
    Tries tries = Tries::Spent;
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
    // It reached its end; a live stream's server closed it.
    Ended,
    // A file over the network ended short of its end: its connection was lost.
    EndedShort,
    // It failed: for a reason that may pass (no connection, no sound in time,
    // a server's error), as a restarting server does (not found), as the server
    // or the address says for good (refused, untrusted, unsupported), because
    // of the engine itself, or because the sound output went away.
    FailedTransient,
    FailedNotFound,
    FailedRefused,
    FailedHere,
    SoundLost,
    // The machine's.
    NetworkLost,
    NetworkBack,
    Sleep,
    Wake,
    SoundBack,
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
    // Open the station from its own address, its addresses counted anew.
    OpenAfresh,
    // Drop the try under way and make the same try again at once.
    RetryNow,
    // Drop the try under way; the same try comes on the wake, or after the
    // longest wait should the wake go unheard.
    RetryAfterWake,
    // This address gave nothing: try the next one.
    TryNextAddress,
    // Drop what the engine holds and open the address that played again, live.
    ReconnectNow,
    // Drop what the engine holds and open the file that played again where it was.
    ResumeAtPosition,
    // Drop what the engine holds; the reconnection comes after the schedule's wait.
    ReconnectOnSchedule,
    // Drop what the engine holds; the reconnection comes on the wake, or after
    // the longest wait should the wake go unheard.
    ReconnectAfterWake,
    // Drop what the engine holds and wait for the sound output to come back.
    WaitForSound,
    // Let go of the stream and keep the listener's pause.
    LetGo,
    // Stop, as a file that ends does.
    End,
    EndWithMessage,
};

// The one answer to every event of a station, for what the listener wants,
// what the entry is and what is happening now.
Action decide(const Situation& now, Event event) noexcept;

StreamKind KindOf(const StreamFacts& facts) noexcept;

} // namespace ambrelle
