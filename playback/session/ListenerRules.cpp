// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/ListenerRules.h"

namespace ambrelle {

namespace {

// It played, and something of it is open or on its way back.
bool HasPlayed(Phase now) noexcept
{
    switch (now) {
    case Phase::Playing:
    case Phase::Adrift:
    case Phase::Waiting:
    case Phase::Reconnecting:
        return true;
    case Phase::Idle:
    case Phase::Connecting:
    case Phase::LetGo:
        return false;
    }
    return false;
}

// The engine holds the stream for the listener.
bool Holds(Phase now) noexcept
{
    return now == Phase::Connecting || now == Phase::Playing || now == Phase::Adrift ||
           now == Phase::Waiting;
}

// Opening a station again: a live one from now, a file where it was.
Action Reopen(StreamKind kind) noexcept
{
    return kind == StreamKind::Live ? Action::ReopenNow : Action::ResumeAtPosition;
}

// A stream that went by a cause that may pass, once it had played.
Action AfterLoss(Listener wants, StreamKind kind) noexcept
{
    if (kind == StreamKind::LocalFile)
        return Action::End;
    return wants == Listener::Pause ? Action::LetGo : Action::ReopenOnSchedule;
}

} // namespace

Action decide(Listener wants, StreamKind kind, Phase now, Event event) noexcept
{
    const bool overNetwork = kind != StreamKind::LocalFile;
    const bool pausing = wants == Listener::Pause;
    switch (event) {
    case Event::Play:
        if (now == Phase::Idle)
            return Action::ReopenNow;
        if (now == Phase::LetGo)
            return Reopen(kind);
        return pausing ? Action::Unpause : Action::Nothing;
    case Event::Pause:
        if (now == Phase::Reconnecting)
            return Action::LetGo;
        return Holds(now) ? Action::Hold : Action::Nothing;
    case Event::Stop:
    case Event::Switch:
        return Action::End;

    case Event::Started:
        return pausing && Holds(now) ? Action::Hold : Action::Nothing;
    case Event::Stalled:
        return Action::Nothing;
    case Event::Ended:
        if (now == Phase::Connecting)
            return Action::NextAddress;
        if (!HasPlayed(now))
            return Action::Nothing;
        // A station ends only when the listener ends it.
        if (kind == StreamKind::Live)
            return pausing ? Action::LetGo : Action::ReopenOnSchedule;
        return Action::End;
    case Event::FailedTransient:
    case Event::FailedNotFound:
        if (now == Phase::Connecting)
            return Action::NextAddress;
        return HasPlayed(now) ? AfterLoss(wants, kind) : Action::Nothing;
    case Event::FailedRefused:
        if (now == Phase::Connecting)
            return Action::NextAddress;
        return HasPlayed(now) ? Action::EndWithMessage : Action::Nothing;
    case Event::FailedHere:
        return now == Phase::Idle || now == Phase::LetGo ? Action::Nothing : Action::EndWithMessage;

    case Event::NetworkLost:
        return Action::Nothing;
    case Event::NetworkBack:
        // What went out while there was no network is stale; what came back since is not.
        if (!overNetwork)
            return Action::Nothing;
        if (pausing)
            return now == Phase::Playing || now == Phase::Adrift || now == Phase::Waiting
                       ? Action::LetGo
                       : Action::Nothing;
        return now == Phase::Adrift || now == Phase::Waiting || now == Phase::Reconnecting
                   ? Reopen(kind)
                   : Action::Nothing;
    case Event::Sleep:
        // No connection outlives the sleep; a try stays pending in case the wake goes unheard.
        if (!overNetwork || now == Phase::Idle || now == Phase::LetGo)
            return Action::Nothing;
        return pausing ? Action::LetGo : Action::ReopenOnSchedule;
    case Event::Wake:
        if (!overNetwork || now == Phase::Idle || now == Phase::LetGo)
            return Action::Nothing;
        if (pausing)
            return Action::LetGo;
        return now == Phase::Connecting ? Action::ReopenNow : Reopen(kind);
    case Event::PauseOutlivedCache:
        // A station's cache would play the past; a file goes on where it was.
        return pausing && kind == StreamKind::Live && Holds(now) ? Action::LetGo : Action::Nothing;
    case Event::ReopenDue:
        return !pausing && now == Phase::Reconnecting ? Reopen(kind) : Action::Nothing;
    }
    return Action::Nothing;
}

StreamKind KindOf(const StreamFacts& facts) noexcept
{
    if (!facts.viaNetwork)
        return StreamKind::LocalFile;
    return facts.seekable || facts.fileSize > 0 ? StreamKind::NetworkFile : StreamKind::Live;
}

} // namespace ambrelle
