// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvDecoders.h"

#include "playback/rules/StreamText.h"

#include <mpv/client.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace ambrelle {

namespace {

// Accepts null, so that Field's result can be passed straight in. The format is tested before the
// union is read, since only the member it names is valid.
bool IsText(const mpv_node* node, std::string_view text)
{
    return node && node->format == MPV_FORMAT_STRING && std::string_view(node->u.string) == text;
}

// Only a real flag counts: an integer 1 reads as false.
bool IsSet(const mpv_node* node)
{
    return node && node->format == MPV_FORMAT_FLAG && node->u.flag;
}

// A count that does not fit an int is not one mpv could mean.
int SmallInteger(const mpv_node& map, const char* key)
{
    const std::int64_t value = Integer(map, key);
    // Tested while still 64 bits wide: a cast would turn 5000000000 into 705032704, which could
    // pass for a real value.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(value);
}

EndError EndErrorOf(int error)
{
    switch (error) {
    case 0:
        return EndError::None;
    case MPV_ERROR_AO_INIT_FAILED:
        return EndError::AudioOutput;
    case MPV_ERROR_UNKNOWN_FORMAT:
        return EndError::UnknownFormat;
    case MPV_ERROR_NOTHING_TO_PLAY:
        return EndError::NothingToPlay;
    case MPV_ERROR_LOADING_FAILED:
        return EndError::LoadingFailed;
    // Codes without a case of their own still count as a failure, only a less precise one.
    default:
        return EndError::Other;
    }
}

EndReason EndReasonOf(mpv_end_file_reason reason)
{
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        return EndReason::Finished;
    case MPV_END_FILE_REASON_ERROR:
        return EndReason::Failed;
    case MPV_END_FILE_REASON_REDIRECT:
        return EndReason::Redirected;
    case MPV_END_FILE_REASON_STOP:
    case MPV_END_FILE_REASON_QUIT:
        break;
    }
    // Also reached by a reason the switch does not list, which thus counts as a stop and not as a
    // failure.
    return EndReason::Stopped;
}

} // namespace

// The result points into the map and is no copy, so it must be used before the node's contents are
// freed.
const mpv_node* Field(const mpv_node& map, const char* key)
{
    if (map.format != MPV_FORMAT_NODE_MAP)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (std::string_view(map.u.list->keys[i]) == key)
            return &map.u.list->values[i];
    return nullptr;
}

std::int64_t Integer(const mpv_node& map, const char* key)
{
    const mpv_node* value = Field(map, key);
    // Nothing is converted: a number sent as text or as a double gives 0. A caller cannot tell a
    // missing field from a true 0.
    return value && value->format == MPV_FORMAT_INT64 ? value->u.int64 : 0;
}

QVariantMap MetadataFromNode(const mpv_node& node)
{
    QVariantMap metadata;
    if (node.format != MPV_FORMAT_NODE_MAP)
        return metadata;
    const mpv_node_list* list = node.u.list;
    for (int i = 0; i < list->num; ++i) {
        const mpv_node& value = list->values[i];
        // A repeated key keeps its last text, as insert replaces, whereas Field gives the first.
        if (value.format == MPV_FORMAT_STRING)
            metadata.insert(QString::fromUtf8(list->keys[i]), DecodeMetadataText(value.u.string));
    }
    return metadata;
}

bool HasMovingPicture(const mpv_node& tracks)
{
    if (tracks.format != MPV_FORMAT_NODE_ARRAY)
        return false;
    for (int i = 0; i < tracks.u.list->num; ++i) {
        const mpv_node& track = tracks.u.list->values[i];
        // A track without the albumart field counts as a moving picture. Whether it is selected
        // plays no part, so a picture that is switched off is still found.
        if (IsText(Field(track, "type"), "video") && !IsSet(Field(track, "albumart")))
            return true;
    }
    return false;
}

double StatedBitrate(const mpv_node& tracks)
{
    if (tracks.format != MPV_FORMAT_NODE_ARRAY)
        return 0;
    for (int i = 0; i < tracks.u.list->num; ++i) {
        const mpv_node& track = tracks.u.list->values[i];
        // The first selected audio track decides, even when it states no rate; later tracks are
        // not asked.
        if (IsText(Field(track, "type"), "audio") && IsSet(Field(track, "selected")))
            return static_cast<double>(Integer(track, "demux-bitrate"));
    }
    return 0;
}

AudioFacts AudioParamsFacts(const mpv_node& params)
{
    AudioFacts facts;
    facts.sampleRate = SmallInteger(params, "samplerate");
    facts.channels = SmallInteger(params, "channel-count");
    return facts;
}

qint64 LoadedEntry(const mpv_node& result)
{
    return Integer(result, "playlist_entry_id");
}

// With ids 7, 8, 9, 10, first 8 and count 2, from becomes 1 and kept 3, so the result is index 3
// alone. Entries before the first are left in place.
std::vector<int> IndexesBeyond(const mpv_node& playlist, qint64 first, int count)
{
    std::vector<int> indexes;
    if (playlist.format != MPV_FORMAT_NODE_ARRAY)
        return indexes;
    const int entries = playlist.u.list->num;
    int from = 0;
    while (from < entries && Integer(playlist.u.list->values[from], "id") != first)
        ++from;
    // An entry that has gone means the playlist is no longer the one asked about, so nothing is
    // dropped.
    if (from == entries)
        return indexes;
    // The wider type keeps a huge count from overflowing the sum. A negative count acts as 0,
    // which drops the first entry too.
    const long long kept = static_cast<long long>(from) + std::max(count, 0);
    for (int i = entries - 1; i >= kept; --i)
        indexes.push_back(i);
    return indexes;
}

FileEnd FileEndOf(const mpv_event_end_file& end)
{
    FileEnd fileEnd;
    fileEnd.entry = end.playlist_entry_id;
    fileEnd.reason = EndReasonOf(end.reason);
    // The code tells something only when the reason is an error, so it is ignored for other ends.
    fileEnd.error =
        end.reason == MPV_END_FILE_REASON_ERROR ? EndErrorOf(end.error) : EndError::None;
    fileEnd.firstInserted = end.playlist_insert_id;
    fileEnd.inserted = end.playlist_insert_num_entries;
    return fileEnd;
}

} // namespace ambrelle
