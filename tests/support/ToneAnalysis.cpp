// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/ToneAnalysis.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace ambrelle::testing {

// Tests whether a recording ends in a given tone: CheckTone loads the final samples and runs
// GoertzelPower at the tone and on either side of it. The power is not divided by the sample
// count, so a steady tone's power grows with the square of the length.
double GoertzelPower(const std::vector<std::int16_t>& samples, int sampleRate, double frequency)
{
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (const std::int16_t sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

ToneCheck CheckTone(const QString& pcmFile, int sampleRate, double frequency, double seconds)
{
    QFile file(pcmFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Truncating to whole samples before doubling keeps this even: 0.5 s at 48000 Hz gives 48000
    // bytes.
    const qint64 wanted = static_cast<qint64>(seconds * sampleRate) * 2;
    // Drops a trailing half sample, so the seek lands on a sample boundary.
    const qint64 size = file.size() & ~qint64(1);
    // The default result has no samples, so holdsTone() is false.
    if (size < wanted)
        return {};
    file.seek(size - wanted);
    const QByteArray bytes = file.read(wanted);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size() / 2));
    std::copy_n(bytes.constData(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));

    // Neighbours a few bins away, well clear of the tone's own leakage.
    const double offset = std::max(60.0, frequency * 0.15);
    ToneCheck check;
    check.samples = samples.size();
    check.tone = GoertzelPower(samples, sampleRate, frequency);
    // A 440 Hz tone is compared with 374 and 506 Hz; below 400 Hz the 60 Hz minimum applies.
    check.neighbours = std::max(GoertzelPower(samples, sampleRate, frequency - offset),
                                GoertzelPower(samples, sampleRate, frequency + offset));
    return check;
}

} // namespace ambrelle::testing
