// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The decoders of mpv's nodes on any tree the bytes describe (MpvNodeTree says
// how they are read), at every node of it: none reads outside the tree, and
// each keeps its rule: a field found is one of the map's own under that name,
// an integer is that field's or 0, a sample rate or channel count fits an int,
// the metadata holds only the texts of a map, a picture or a stated rate needs
// a track list, and the entries to drop are all those beyond the ones kept, last first.
#include "playback/engine/MpvDecoders.h"
#include "tests/support/MpvNodeTree.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

void Require(bool holds, const char* rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "decoder rule broken: %s\n", rule);
    std::abort();
}

bool IsList(const mpv_node& node)
{
    return node.format == MPV_FORMAT_NODE_ARRAY || node.format == MPV_FORMAT_NODE_MAP;
}

void CheckField(const mpv_node& node, const char* key)
{
    const mpv_node* field = Field(node, key);
    const std::int64_t integer = Integer(node, key);
    if (node.format != MPV_FORMAT_NODE_MAP) {
        Require(!field && integer == 0, "a field of what is no map");
        return;
    }
    const mpv_node_list& list = *node.u.list;
    if (!field) {
        for (int i = 0; i < list.num; ++i)
            Require(std::string_view(list.keys[i]) != key, "a field there was not found");
        Require(integer == 0, "an integer without its field");
        return;
    }
    const std::ptrdiff_t index = field - list.values;
    Require(index >= 0 && index < list.num, "a field outside its map");
    Require(std::string_view(list.keys[index]) == key, "a field under another name");
    for (std::ptrdiff_t i = 0; i < index; ++i)
        Require(std::string_view(list.keys[i]) != key, "not the first field of the name");
    Require(integer == (field->format == MPV_FORMAT_INT64 ? field->u.int64 : 0),
            "an integer other than the field's");
}

void CheckMetadata(const mpv_node& node)
{
    const QVariantMap metadata = MetadataFromNode(node);
    if (node.format != MPV_FORMAT_NODE_MAP) {
        Require(metadata.isEmpty(), "metadata of what is no map");
        return;
    }
    int texts = 0;
    for (int i = 0; i < node.u.list->num; ++i)
        texts += node.u.list->values[i].format == MPV_FORMAT_STRING ? 1 : 0;
    Require(metadata.size() <= texts, "more metadata than texts");
    Require(texts == 0 || !metadata.isEmpty(), "texts left out of the metadata");
    for (const QVariant& value : metadata)
        Require(value.typeId() == QMetaType::QString, "metadata that is no text");
}

void CheckEntriesBeyond(const mpv_node& node, qint64 first, int count)
{
    const std::vector<int> indexes = IndexesBeyond(node, first, count);
    if (node.format != MPV_FORMAT_NODE_ARRAY) {
        Require(indexes.empty(), "entries of what is no list");
        return;
    }
    const int entries = node.u.list->num;
    int from = 0;
    while (from < entries && Integer(node.u.list->values[from], "id") != first)
        ++from;
    const long long kept = static_cast<long long>(from) + count;
    const std::size_t beyond = from == entries || kept >= entries ? 0 : entries - kept;
    Require(indexes.size() == beyond, "not every entry beyond those kept");
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        Require(indexes[i] >= kept && indexes[i] < entries, "an index of an entry kept");
        Require(i == 0 || indexes[i] < indexes[i - 1], "indexes not last first");
    }
}

// The ids a playlist's entries are held against: the least, none, and one of the tree's own.
using Entries = std::array<qint64, 3>;

void CheckNode(const mpv_node& node, const Entries& entries, int depth)
{
    for (const char* key : MpvNodeTree::Words)
        CheckField(node, key);
    CheckMetadata(node);
    for (const qint64 entry : entries)
        for (const int count : {0, 1, 20})
            CheckEntriesBeyond(node, entry, count);
    Require(LoadedEntry(node) == Integer(node, "playlist_entry_id"), "another entry loaded");

    const AudioFacts params = AudioParamsFacts(node);
    Require(params.sampleRate == 0 || params.sampleRate == Integer(node, "samplerate"),
            "a sample rate other than the field's");
    Require(params.channels == 0 || params.channels == Integer(node, "channel-count"),
            "a channel count other than the field's");
    Require(params.codec.isEmpty() && params.bitrate == 0, "audio params telling more");

    if (node.format != MPV_FORMAT_NODE_ARRAY) {
        Require(!HasMovingPicture(node), "a picture without a track list");
        Require(StatedBitrate(node) == 0, "a stated rate without a track list");
    }

    Require(depth <= MpvNodeTree::MaxDepth, "a tree deeper than its reader makes");
    if (IsList(node))
        for (int i = 0; i < node.u.list->num; ++i)
            CheckNode(node.u.list->values[i], entries, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MpvNodeTree tree;
    const mpv_node root = tree.read(data, size);
    CheckNode(root, {std::numeric_limits<qint64>::min(), 0, Integer(root, "id")}, 0);
    return 0;
}
