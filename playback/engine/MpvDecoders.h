// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/AudioFacts.h"
#include "playback/rules/FileEnd.h"

#include <QVariantMap>

#include <cstdint>
#include <vector>

struct mpv_event_end_file;
struct mpv_node;

namespace ambrelle {

// What mpv hands over, read into the program's own facts. Much of it repeats
// what a stream's server sent, so no shape is taken on trust: a node of another
// format than expected, or a missing field, reads as not known (0, false or
// empty). None of these calls into libmpv.

// The map's first field of that name; null when there is none, or no map.
const mpv_node* Field(const mpv_node& map, const char* key);

// The map's integer field; 0 when it is missing or not an integer.
std::int64_t Integer(const mpv_node& map, const char* key);

// The stream's tags, such as its ICY title, each text read as UTF-8 or else
// Windows-1252; fields that are not text are left out.
QVariantMap MetadataFromNode(const mpv_node& node);

// A video track that is a picture of its own, not an MP3's cover art.
bool HasMovingPicture(const mpv_node& tracks);

// The bit rate the container states for the audio track being played; 0 where
// it states none, as Ogg does.
double StatedBitrate(const mpv_node& tracks);

// The sample rate and channels of the sound as decoded (audio-params); the
// other facts are left empty.
AudioFacts AudioParamsFacts(const mpv_node& params);

// The playlist entry that loadfile's result names; 0 when it names none.
qint64 LoadedEntry(const mpv_node& result);

// The indexes of the playlist's entries beyond the `count` (none or more) kept
// from the entry `first` on, in the playlist's order; none when the entry is not in it. Last
// first, so that removing them one by one leaves the others' indexes as they are.
std::vector<int> IndexesBeyond(const mpv_node& playlist, qint64 first, int count);

FileEnd FileEndOf(const mpv_event_end_file& end);

} // namespace ambrelle
