// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/FileEnd.h"

#include <QString>

#include <chrono>

namespace ambrelle {

// Why a stream could not be played, as the status line names it.
enum class StreamFailure {
    None,
    UnsupportedAddress,
    CannotConnect,
    NotFound,
    Refused,
    ServerError,
    NoAudioDevice,
    NoAudioData,
    EmptyPlaylist,
    CannotPlay,
    UntrustedCertificate,
    TimedOut,
    // The media engine refused a call of the player's, or could not start.
    EngineFailed,
    EngineUnavailable,
};

// mpv tells only that a file failed; the reason is in what its network layer
// logged on the way. The classifier listens to one attempt's log and names it.
class FailureClassifier
{
public:
    void reset() noexcept { *this = {}; }
    void noteLog(const QString& text);

    StreamFailure classify(EndReason reason, EndError error) const;
    int httpStatus() const noexcept { return httpStatus_; }

private:
    int httpStatus_ = 0;
    bool connectFailed_ = false;
    bool fileMissing_ = false;
    bool certificateRejected_ = false;
};

// The status line's words; an HTTP status, when known, is named with them.
QString FailureText(StreamFailure failure, int httpStatus = 0);

// Failures that another attempt cannot mend: the server or the address said no.
bool IsDefinite(StreamFailure failure) noexcept;
// Of those, the ones that end a station that was playing. A server that comes
// back after a restart answers 404 or 503 for a while, until its source is back.
bool EndsPlayedStation(StreamFailure failure) noexcept;

// How often a live stream that was playing is tried again: quickly at first,
// since most drops are a server's restart or a short loss of the network, and
// more calmly once it has been away for a while.
struct ReopenPace {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds mostWhileFresh{3000};
    std::chrono::milliseconds freshFor{120000};
    std::chrono::milliseconds mostAfter{15000};
};

// Waits between attempts to reopen a live stream that was playing: doubling
// from the first, never more than the pace allows for how long it has been tried.
class ReopenSchedule
{
public:
    explicit ReopenSchedule(ReopenPace pace = {}) noexcept : pace_(pace) {}

    std::chrono::milliseconds next(std::chrono::milliseconds tryingFor) noexcept;
    void reset() noexcept { attempts_ = 0; }

private:
    ReopenPace pace_;
    int attempts_ = 0;
};

} // namespace ambrelle
