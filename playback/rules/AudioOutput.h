// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace ambrelle {

// Where the decoded sound goes. The program plays through the system's output;
// tests write raw samples to a file and benchmarks throw them away, so that
// neither needs a sound card.
struct AudioOutput {
    enum class Kind { System, PcmFile, Discard };

    Kind kind = Kind::System;
    QString pcmFile; // PcmFile only: signed 16-bit mono samples, no header

    // The sample format written to a PCM file, fixed so that a reader knows it.
    static constexpr int PcmSampleRate = 48000;

    static AudioOutput system() { return {}; }
    static AudioOutput toPcmFile(const QString& path) { return {Kind::PcmFile, path}; }
    static AudioOutput discard() { return {Kind::Discard, {}}; }
};

} // namespace ambrelle
