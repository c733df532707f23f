// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/ListenerRules.h"

namespace ambrelle {

namespace {

// The engine holds the stream for the listener.
bool Holds(Phase now) noexcept
{
    switch (now) {
    case Phase::Connecting:
    case Phase::Playing:
    case Phase::Adrift:
    case Phase::Waiting:
        return true;
    case Phase::Idle:
    case Phase::Resolving:
    case Phase::Silenced:
    case Phase::LetGo:
        return false;
    }
    return false;
}

// Something of the station is open or on its way.
bool Trying(Phase now) noexcept
{
    return now == Phase::Resolving || Holds(now);
}

// What the engine has not described yet may be a network stream.
bool OverNetwork(StreamKind kind) noexcept
{
    return kind != StreamKind::LocalFile;
}

// Opening again what played: a station from now, a file where it was.
Action Reconnect(StreamKind kind) noexcept
{
    switch (kind) {
    case StreamKind::NetworkFile:
    case StreamKind::LocalFile:
        return Action::ResumeAtPosition;
    case StreamKind::Unknown:
    case StreamKind::Live:
        break;
    }
    return Action::ReconnectNow;
}

// The same try again at once, or what played again.
Action TryAgain(const Situation& s) noexcept
{
    return s.heard == Heard::Played ? Reconnect(s.kind) : Action::RetryNow;
}

// A try that never sounded gave nothing.
Action GaveNothing(const Situation& s) noexcept
{
    return s.tries == Tries::Left ? Action::TryNextAddress : Action::EndWithMessage;
}

// What played went, by a cause that may pass.
Action AfterLoss(const Situation& s) noexcept
{
    if (s.kind == StreamKind::LocalFile)
        return Action::End;
    return s.wants == Listener::Pause ? Action::LetGo : Action::ReconnectOnSchedule;
}

// A try, or what played, failed by a cause that may pass.
Action AfterFailure(const Situation& s) noexcept
{
    if (!Trying(s.now))
        return Action::Nothing;
    return s.heard == Heard::Played ? AfterLoss(s) : GaveNothing(s);
}

} // namespace

Action decide(const Situation& s, Event event) noexcept
{
    const bool pausing = s.wants == Listener::Pause;
    const bool played = s.heard == Heard::Played;
    switch (event) {
    case Event::Play:
        switch (s.now) {
        case Phase::Idle:
            return Action::OpenAfresh;
        case Phase::LetGo:
            return played ? Reconnect(s.kind) : Action::OpenAfresh;
        case Phase::Silenced:
            return TryAgain(s);
        case Phase::Resolving:
            return Action::Nothing;
        case Phase::Connecting:
        case Phase::Playing:
        case Phase::Adrift:
        case Phase::Waiting:
            return pausing ? Action::Unpause : Action::Nothing;
        }
        return Action::Nothing;
    case Event::Pause:
        // Nothing sounds while a station that played reconnects or waits for
        // its sound: it is let go, and play opens it again.
        if (s.now == Phase::Silenced || (s.now == Phase::Connecting && played))
            return Action::LetGo;
        return Holds(s.now) ? Action::Hold : Action::Nothing;
    case Event::Stop:
    case Event::Switch:
        return Action::End;

    case Event::Started:
        return pausing && Holds(s.now) ? Action::Hold : Action::Nothing;
    case Event::Stalled:
        return Action::Nothing;
    case Event::Ended:
        // A station ends only when the listener ends it; a file at its end ends.
        if (!Holds(s.now))
            return Action::Nothing;
        if (!played)
            return GaveNothing(s);
        return s.kind == StreamKind::NetworkFile || s.kind == StreamKind::LocalFile ? Action::End
                                                                                    : AfterLoss(s);
    case Event::EndedShort:
    case Event::FailedTransient:
    case Event::FailedNotFound:
        return AfterFailure(s);
    case Event::FailedRefused:
        if (!Trying(s.now))
            return Action::Nothing;
        return played ? Action::EndWithMessage : GaveNothing(s);
    case Event::FailedHere:
        return Trying(s.now) ? Action::EndWithMessage : Action::Nothing;
    case Event::SoundLost:
        if (!Holds(s.now))
            return Action::Nothing;
        return pausing ? Action::LetGo : Action::WaitForSound;

    case Event::NetworkLost:
        return Action::Nothing;
    case Event::NetworkBack:
        // What went out while there was no network is stale; what came back since is not.
        if (!OverNetwork(s.kind) || !played)
            return Action::Nothing;
        if (pausing)
            return s.now == Phase::Playing || s.now == Phase::Adrift || s.now == Phase::Waiting
                       ? Action::LetGo
                       : Action::Nothing;
        return s.now == Phase::Adrift || s.now == Phase::Waiting || s.now == Phase::Connecting
                   ? Reconnect(s.kind)
                   : Action::Nothing;
    case Event::Sleep:
        // No connection outlives the sleep; a try stays pending in case the wake goes unheard.
        if (!OverNetwork(s.kind) || !Trying(s.now))
            return Action::Nothing;
        if (pausing)
            return Action::LetGo;
        return played ? Action::ReconnectAfterWake : Action::RetryAfterWake;
    case Event::Wake:
        if (!OverNetwork(s.kind) || !Trying(s.now))
            return Action::Nothing;
        return pausing ? Action::LetGo : TryAgain(s);
    case Event::SoundBack:
        return s.now == Phase::Silenced && !pausing ? TryAgain(s) : Action::Nothing;
    case Event::PauseOutlivedCache:
        // A station's cache would play the past; a file goes on where it was.
        // What has not said what it is may be a station.
        return pausing && (s.kind == StreamKind::Live || s.kind == StreamKind::Unknown) &&
                       Holds(s.now)
                   ? Action::LetGo
                   : Action::Nothing;
    case Event::ReopenDue:
        return !pausing && (s.now == Phase::Resolving || s.now == Phase::Connecting)
                   ? TryAgain(s)
                   : Action::Nothing;
    }
    return Action::Nothing;
}

StreamKind KindOf(const StreamFacts& facts) noexcept
{
    if (!facts.known)
        return StreamKind::Unknown;
    if (!facts.viaNetwork)
        return StreamKind::LocalFile;
    return facts.seekable || facts.fileSize > 0 ? StreamKind::NetworkFile : StreamKind::Live;
}

} // namespace ambrelle
