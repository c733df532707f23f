// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QStringList>

namespace ambrelle::testing {

enum class PlaylistKind { M3u, Pls, Asx, Xspf };

// The text of a playlist naming the entries in order, as a station's server
// writes it: extended M3U, PLS version 2, ASX 3.0 or XSPF 1.
QByteArray PlaylistText(PlaylistKind kind, const QStringList& entries);

} // namespace ambrelle::testing
