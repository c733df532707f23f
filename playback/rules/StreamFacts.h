// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace ambrelle {

// What the engine reports of the stream; `known` once it has said anything.
struct StreamFacts {
    bool known = false;
    bool viaNetwork = false;
    // The file itself seeks, not only what the engine's cache holds of it.
    bool seekable = false;
    // Bytes, from the server's length; negative when it gave none.
    long long fileSize = -1;
    // Seconds, as the container tells or estimates; negative when unknown.
    double duration = -1;

    friend bool operator==(const StreamFacts& a, const StreamFacts& b) noexcept
    {
        return a.known == b.known && a.viaNetwork == b.viaNetwork && a.seekable == b.seekable &&
               a.fileSize == b.fileSize && a.duration == b.duration;
    }
    friend bool operator!=(const StreamFacts& a, const StreamFacts& b) noexcept
    {
        return !(a == b);
    }
};

} // namespace ambrelle
