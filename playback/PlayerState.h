/*
 * Names the states of a player; it holds one at a time.
 */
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
