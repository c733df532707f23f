// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/StreamAddress.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace ambrelle {

// Only the head of a playlist is tried, whoever reads it: each entry may take
// a network time-out, and a listener waits for them all.
inline constexpr int MaxPlaylistEntries = 20;

// The stream addresses that a playlist names, in order, relative ones
// resolved against the playlist's own address. A playlist that came over the
// network may name only web streams: its other entries are dropped.
QStringList PlaylistEntries(PlaylistFormat format, const QByteArray& content, const QUrl& base,
                            bool fromNetwork);

// An M3U that is a stream's own index of segments (HLS) is no list of
// stations: the engine plays it.
bool IsStreamIndex(PlaylistFormat format, const QByteArray& content);

} // namespace ambrelle
