// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/GridControl.h"
#include "playback/view/MediaPlayer.h"

namespace ambrelle {

// What a double-click on the station table does: whatever played stops, then
// the selected row's stream address goes to the player exactly as the cell
// holds it. It traps nothing: a refusal of the grid or the player reaches the
// caller, and the player then stays closed.
void PlaySelectedStation(GridControl& grid, MediaPlayer& player);

} // namespace ambrelle
