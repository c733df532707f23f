// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

namespace ambrelle::testing {

// A recording whose seconds are named by tones, each second a tone of its own,
// so that what a sound server played tells where in the recording the player was.
int SecondTone(int second);
// That many seconds as an MP3 of a constant 128 kbit/s with its length, as a
// web server holds a file; empty when ffmpeg fails.
QByteArray EncodeSecondTones(int seconds);
// The second of such a recording of `seconds` that the last `window` seconds of
// a file of signed 16-bit mono samples hold; -1 when they hold none clearly
// (silence, noise, or too little sound yet).
int HeardSecond(const QString& pcmFile, int sampleRate, int seconds, double window = 0.4);

} // namespace ambrelle::testing
