// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/AudioFacts.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace ambrelle {

namespace {

// Codecs by the names their listeners know them by; others in capitals.
QString CodecName(const QString& codec)
{
    static const QStringList KnownNames{QStringLiteral("Opus"), QStringLiteral("Vorbis"),
                                        QStringLiteral("Speex")};
    for (const QString& name : KnownNames) {
        // The match ignores case and returns the listed spelling, so "opus" becomes "Opus"; "mp3"
        // matches none and becomes "MP3".
        if (codec.compare(name, Qt::CaseInsensitive) == 0)
            return name;
    }
    return codec.toUpper();
}

QString ChannelsName(int channels)
{
    switch (channels) {
    case 1:
        return QStringLiteral("mono");
    case 2:
        return QStringLiteral("stereo");
    default:
        return QStringLiteral("%1 channels").arg(channels);
    }
}

QString SampleRateText(int hertz)
{
    // 44100 Hz reads "44.1 kHz", 48000 Hz "48 kHz".
    const double kilohertz = std::round(hertz / 100.0) / 10.0;
    // Four significant digits in 'g' format drop a trailing ".0", and the C locale keeps the
    // decimal point whatever the user's language.
    return QLocale::c().toString(kilohertz, 'g', 4) + QStringLiteral(" kHz");
}

} // namespace

bool ReadTheSame(const AudioFacts& shown, const AudioFacts& now) noexcept
{
    // The tenth is taken from the shown rate: with 128000 shown, 140000 still holds and 141000
    // does not. Both rates must be positive, so one that appears or vanishes counts as a change.
    const bool bitrateHolds = shown.bitrate > 0 && now.bitrate > 0 &&
                              std::abs(now.bitrate - shown.bitrate) <= shown.bitrate / 10;
    // Plain equality covers two unknown rates, which bitrateHolds rejects.
    return shown.codec == now.codec && shown.sampleRate == now.sampleRate &&
           shown.channels == now.channels && (shown.bitrate == now.bitrate || bitrateHolds);
}

QString AudioFactsText(const AudioFacts& facts)
{
    QStringList parts;
    if (!facts.codec.isEmpty())
        parts << CodecName(facts.codec);
    // From 500 up, lround gives at least 1; a lower rate would read "0 kb/s".
    if (facts.bitrate >= 500)
        parts << QStringLiteral("%1 kb/s").arg(std::lround(facts.bitrate / 1000));
    if (facts.sampleRate > 0)
        parts << SampleRateText(facts.sampleRate);
    if (facts.channels > 0)
        parts << ChannelsName(facts.channels);
    // Unknown facts added no part, so no stray separator appears.
    return parts.join(QStringLiteral(" · "));
}

} // namespace ambrelle
