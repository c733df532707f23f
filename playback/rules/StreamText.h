// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QVariantMap>

namespace ambrelle {

// Stream titles come as bytes in whatever the station's software used: UTF-8
// from current servers, Windows-1252 from many older ones. The rule is the
// station file's: valid UTF-8 is read as such, anything else as Windows-1252,
// where every byte is a character (its dashes, quotes and euro sign too).
QString DecodeMetadataText(const char* bytes);

// A stream's text as one plain line (see PlainLine), without the blanks at
// either end.
QString PlainStreamText(const QString& text);

// The station's own name, as its server announces it.
QString StationNameFrom(const QVariantMap& metadata);

// What is on now: the ICY StreamTitle, or the title and artist comments of an
// Ogg stream.
QString NowPlayingFrom(const QVariantMap& metadata);

} // namespace ambrelle
