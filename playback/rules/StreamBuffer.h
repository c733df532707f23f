// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

namespace ambrelle {

// How much of a stream the engine may hold. A radio never seeks, and mpv's
// defaults (150 MiB ahead, 50 MiB behind, a thousand hours of cache) let memory
// grow with whatever a server sends faster than it plays. Ten seconds ahead
// ride out a stall of the network; the byte cap holds that for a high-rate
// video stream too, and the reader then leaves the rest in the socket, so a
// server that pushes at line speed is paced by what plays. Behind, a quarter
// MiB: mpv finds a stream's ICY title in the packets already read, and with
// none kept the title never shows.
struct StreamBuffer {
    static constexpr int DefaultAheadSeconds = 10;

    qint64 aheadBytes = 4 * 1024 * 1024;
    qint64 behindBytes = 256 * 1024;
    int aheadSeconds = DefaultAheadSeconds;
};

} // namespace ambrelle
