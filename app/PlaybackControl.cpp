#include "app/PlaybackControl.h"

#include "catalogue/StationTable.h"

namespace ambrelle {

void PlaySelectedStation(GridControl& grid, MediaPlayer& player)
{
    player.close();
    player.setURL(ReadSelectedAddress(grid));
}

} // namespace ambrelle
