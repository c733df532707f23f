// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/PlaybackControl.h"

#include "catalogue/StationTable.h"

namespace ambrelle {

void PlaySelectedStation(GridControl& grid, MediaPlayer& player)
{
    player.close();
    player.setURL(ReadSelectedAddress(grid));
}

} // namespace ambrelle
