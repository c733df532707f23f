// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace ambrelle {

enum class PlayerState {
    Idle,
    Connecting,
    Buffering,
    Playing,
    Paused,
    Reconnecting,
    Stopped,
    Failed
};

} // namespace ambrelle
