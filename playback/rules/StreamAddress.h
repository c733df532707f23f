// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

namespace ambrelle {

// Station files are edited by hand: white space and line breaks around an
// address are never part of it, and its scheme is written in lower case.
QString CleanAddress(const QString& address);

// Only what a radio station can be: a network stream (http, https, mms, mmsh,
// rtsp, rtmp) or a local file. mpv's device, descriptor, socket and filter
// pseudo-protocols, and "-" for standard input, are refused.
bool IsSupportedAddress(const QString& address);
// The schemes of those addresses; one without a scheme is a file path.
QStringList SupportedSchemes();

bool IsWebAddress(const QString& address); // http or https

// Playlist formats that the player reads itself, by the address's path: mpv
// cannot read ASX or XSPF, and a list it reads could not name one of those,
// so every kind is read here and nests in every other.
enum class PlaylistFormat { None, Asx, Xspf, Pls, M3u };
PlaylistFormat OwnPlaylistFormat(const QString& address);

} // namespace ambrelle
