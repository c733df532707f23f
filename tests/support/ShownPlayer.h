// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"

#include <QSize>

#include <memory>

namespace ambrelle::testing {

// The player's size on the main window, in its own pixels.
inline const QSize PlayerSize(433, 294);

// A player on its own at that size, shown, its sound going to no device.
inline std::unique_ptr<WM> ShowPlayer()
{
    auto player = std::make_unique<WM>(MpvEngineFactory(AudioOutput::discard()));
    player->resize(PlayerSize);
    player->show();
    return player;
}

} // namespace ambrelle::testing
