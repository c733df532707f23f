// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/AudioOutput.h"
#include "playback/rules/NetworkTrust.h"
#include "playback/rules/StreamBuffer.h"

#include <string>
#include <vector>

namespace ambrelle {

struct MpvOption {
    std::string name;
    std::string value;
    // The player may not run without it: it keeps the user's mpv set-up and
    // external programs out, or puts the sound and picture where they belong.
    // Others are comfort, and a later mpv that renames one still plays.
    bool required = false;

    bool operator==(const MpvOption& other) const
    {
        return name == other.name && value == other.value && required == other.required;
    }
};

// What mpv is told before it starts, in the order it is told: the same inputs
// always give the same list, so the list can be read without starting mpv.
std::vector<MpvOption> MpvOptions(const AudioOutput& output, const NetworkTrust& trust,
                                  StreamBuffer buffer);

} // namespace ambrelle
