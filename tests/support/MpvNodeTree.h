// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <mpv/client.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace ambrelle::testing {

// mpv_node trees as mpv hands them over, built without a handle: the nodes are
// plain C structs, and every string, list and array they point at is held here.
// A node is valid while the tree that made it lives.
class MpvNodeTree
{
public:
    using Fields = std::vector<std::pair<std::string, mpv_node>>;

    mpv_node none() { return {}; }

    mpv_node text(std::string bytes)
    {
        mpv_node node{};
        node.format = MPV_FORMAT_STRING;
        node.u.string = strings_.emplace_back(std::move(bytes)).data();
        return node;
    }

    mpv_node flag(bool value)
    {
        mpv_node node{};
        node.format = MPV_FORMAT_FLAG;
        node.u.flag = value ? 1 : 0;
        return node;
    }

    mpv_node integer(std::int64_t value)
    {
        mpv_node node{};
        node.format = MPV_FORMAT_INT64;
        node.u.int64 = value;
        return node;
    }

    mpv_node real(double value)
    {
        mpv_node node{};
        node.format = MPV_FORMAT_DOUBLE;
        node.u.double_ = value;
        return node;
    }

    mpv_node bytes(std::string data)
    {
        std::string& held = strings_.emplace_back(std::move(data));
        mpv_node node{};
        node.format = MPV_FORMAT_BYTE_ARRAY;
        node.u.ba = &byteArrays_.emplace_back(mpv_byte_array{held.data(), held.size()});
        return node;
    }

    mpv_node array(std::vector<mpv_node> values) { return list(MPV_FORMAT_NODE_ARRAY, values, {}); }

    mpv_node map(const Fields& fields)
    {
        std::vector<mpv_node> values;
        std::vector<char*> keys;
        for (const auto& [key, value] : fields) {
            keys.push_back(strings_.emplace_back(key).data());
            values.push_back(value);
        }
        return list(MPV_FORMAT_NODE_MAP, values, keys);
    }

    // The names the decoders look for, so that a fuzzer reaches them with one byte.
    static constexpr std::array<const char*, 16> Words{
        "type",
        "albumart",
        "selected",
        "demux-bitrate",
        "samplerate",
        "channel-count",
        "id",
        "playlist_entry_id",
        "icy-title",
        "icy-name",
        "title",
        "artist",
        "video",
        "audio",
        "audio-codec-name",
        "",
    };

    // A tree read from any bytes. The first byte of a node picks its format
    // (its value modulo 8): none, text, flag, integer, double, array, map, byte
    // array. A text or key is one byte below 0x80 for one of Words, else that
    // byte less 0x80 for the length of the raw bytes that follow. A flag is one
    // byte; an integer or a double eight, little-endian. An array or a map is a
    // count byte and then its values, a map's each after its key. Where the
    // bytes run out, a list ends and a value reads as none or empty; nesting
    // stops at MaxDepth.
    static constexpr int MaxDepth = 64;

    mpv_node read(const std::uint8_t* data, std::size_t size)
    {
        Reader reader{data, data + size};
        return readNode(reader, 0);
    }

private:
    struct Reader {
        const std::uint8_t* at;
        const std::uint8_t* end;

        bool empty() const { return at == end; }
        std::size_t left() const { return static_cast<std::size_t>(end - at); }
        std::uint8_t byte() { return empty() ? 0 : *at++; }
        std::uint64_t word()
        {
            std::uint64_t value = 0;
            for (int i = 0; i < 8; ++i)
                value |= std::uint64_t{byte()} << (8 * i);
            return value;
        }
        std::string string()
        {
            const std::uint8_t head = byte();
            if (head < 0x80)
                return Words[head % Words.size()];
            const std::size_t length = std::min<std::size_t>(head - 0x80, left());
            std::string raw(reinterpret_cast<const char*>(at), length);
            at += length;
            return raw;
        }
    };

    mpv_node list(mpv_format format, std::vector<mpv_node>& values, std::vector<char*> keys)
    {
        mpv_node_list list{};
        list.num = static_cast<int>(values.size());
        list.values = values_.emplace_back(std::move(values)).data();
        list.keys = keys.empty() ? nullptr : keys_.emplace_back(std::move(keys)).data();
        mpv_node node{};
        node.format = format;
        node.u.list = &lists_.emplace_back(list);
        return node;
    }

    mpv_node readNode(Reader& reader, int depth)
    {
        if (reader.empty())
            return none();
        const int format = reader.byte() % 8;
        switch (format) {
        case 1:
            return text(reader.string());
        case 2:
            return flag(reader.byte() & 1);
        case 3:
            return integer(static_cast<std::int64_t>(reader.word()));
        case 4: {
            const std::uint64_t bits = reader.word();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return real(value);
        }
        case 5:
        case 6: {
            const bool isMap = format == 6;
            const std::uint8_t count = reader.byte();
            std::vector<mpv_node> values;
            Fields fields;
            // A list ends where the bytes do, so that the tree is no larger than its input.
            for (int i = 0; i < count && depth < MaxDepth && !reader.empty(); ++i) {
                if (isMap) {
                    std::string key = reader.string();
                    fields.emplace_back(std::move(key), readNode(reader, depth + 1));
                } else {
                    values.push_back(readNode(reader, depth + 1));
                }
            }
            return isMap ? map(fields) : array(std::move(values));
        }
        case 7:
            return bytes(reader.string());
        default:
            return none();
        }
    }

    std::deque<std::string> strings_;
    std::deque<std::vector<mpv_node>> values_;
    std::deque<std::vector<char*>> keys_;
    std::deque<mpv_node_list> lists_;
    std::deque<mpv_byte_array> byteArrays_;
};

} // namespace ambrelle::testing
