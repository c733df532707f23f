// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/SecondTones.h"

#include "tests/support/ToneAnalysis.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ambrelle::testing {

namespace {

// Far enough apart for a window of a few tenths of a second to tell them apart,
// and all well inside what an MP3 keeps.
constexpr int FirstTone = 400;
constexpr int ToneStep = 20;

} // namespace

int SecondTone(int second)
{
    return FirstTone + ToneStep * second;
}

QByteArray EncodeSecondTones(int seconds)
{
    QProcess ffmpeg;
    const QString tones = QStringLiteral("aevalsrc=0.5*sin(2*PI*(%1+%2*floor(t))*t)"
                                         ":sample_rate=44100:duration=%3")
                              .arg(FirstTone)
                              .arg(ToneStep)
                              .arg(seconds);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", tones,
                  "-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

int HeardSecond(const QString& pcmFile, int sampleRate, int seconds, double window)
{
    QFile file(pcmFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 wanted = static_cast<qint64>(window * sampleRate) * 2;
    const qint64 size = file.size() & ~qint64(1);
    if (size < wanted)
        return -1;
    file.seek(size - wanted);
    const QByteArray bytes = file.read(wanted);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size() / 2));
    std::copy_n(bytes.constData(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));

    std::vector<double> power(static_cast<std::size_t>(seconds));
    for (int second = 0; second < seconds; ++second)
        power[second] = GoertzelPower(samples, sampleRate, SecondTone(second));
    const auto loudest = std::max_element(power.cbegin(), power.cend());
    const int heard = static_cast<int>(loudest - power.cbegin());
    // A window across two seconds holds both; any other tone must be far weaker.
    double others = 0;
    for (int second = 0; second < seconds; ++second) {
        if (std::abs(second - heard) > 1)
            others = std::max(others, power[second]);
    }
    return *loudest > 1e6 && *loudest > 20 * others ? heard : -1;
}

} // namespace ambrelle::testing
