// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

namespace ambrelle {

// Why the engine stopped playing a file, in the terms the player acts on.
enum class EndReason { Finished, Stopped, Redirected, Failed };
enum class EndError { None, AudioOutput, UnknownFormat, NothingToPlay, LoadingFailed, Other };

// The end of one playlist entry. A playlist that the engine opened itself ends
// as redirected, and its entries take its place under ids of their own.
struct FileEnd {
    qint64 entry = 0;
    EndReason reason = EndReason::Stopped;
    EndError error = EndError::None;
    qint64 firstInserted = 0;
    int inserted = 0;
};

} // namespace ambrelle
