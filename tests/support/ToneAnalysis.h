// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace ambrelle::testing {

// Signal power at one frequency, by the Goertzel algorithm.
double GoertzelPower(const std::vector<std::int16_t>& samples, int sampleRate, double frequency);

struct ToneCheck {
    double tone = 0;       // power at the tone's frequency
    double neighbours = 0; // the stronger of two frequencies either side of it
    std::size_t samples = 0;

    // Clearly that tone, not noise, silence or another tone.
    bool holdsTone() const { return samples > 0 && tone > 1e6 && tone > 20 * neighbours; }
};

// Looks at the last `seconds` of a file of signed 16-bit mono samples.
ToneCheck CheckTone(const QString& pcmFile, int sampleRate, double frequency, double seconds = 0.5);

} // namespace ambrelle::testing
