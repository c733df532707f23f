#pragma once

#include "playback/StreamAddress.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace ambrelle {

// The stream addresses that an ASX or XSPF playlist names, in order, relative
// ones resolved against the playlist's own address. A playlist that came over
// the network may name only web streams: its other entries are dropped.
QStringList PlaylistEntries(PlaylistFormat format, const QByteArray& content, const QUrl& base,
                            bool fromNetwork);

} // namespace ambrelle
