// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace ambrelle {

// What the sound of a stream is, as the media engine decodes it. Zero or empty
// where the engine cannot tell (yet).
struct AudioFacts {
    QString codec;      // the decoder's short name: "mp3", "aac", "opus" …
    double bitrate = 0; // bits per second: the stream's stated rate, else the measured one
    int sampleRate = 0; // Hz
    int channels = 0;

    bool operator==(const AudioFacts& other) const noexcept
    {
        return codec == other.codec && bitrate == other.bitrate && sampleRate == other.sampleRate &&
               channels == other.channels;
    }
    bool operator!=(const AudioFacts& other) const noexcept { return !(*this == other); }
};

// A measured bit rate moves from second to second; the facts read the same to
// a listener until it moves by more than a tenth.
bool ReadTheSame(const AudioFacts& shown, const AudioFacts& now) noexcept;

// One line of what is known, e.g. "MP3 · 128 kb/s · 44.1 kHz · stereo";
// empty while nothing is.
QString AudioFactsText(const AudioFacts& facts);

} // namespace ambrelle
