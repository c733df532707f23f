// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/GridControl.h"

#include <QString>

namespace ambrelle {

inline constexpr char16_t GlyphForRadio = u'\u00BB';
inline constexpr char16_t GlyphForOther = u'\u00BE';
inline constexpr char16_t RadioTypeCode[] = u"RD";
inline constexpr char16_t GlyphFontName[] = u"Webdings";
inline constexpr double GlyphFontSize = 14.0;

inline constexpr char16_t LoaderFailureTitle[] = u"Tavrinel";

// The loader's fixed message, whatever went wrong.
QString LoaderFailureText(const QString& downloadPageAddress);

enum class LoadResult { Loaded, Failed };

// Reads the station file whole and appends one row per record below what the
// grid holds. On any failure the rows appended so far stay, later records are
// not read, and Failed comes back: the caller shows the fixed message.
LoadResult LoadStationFile(GridControl& grid, const QString& stationFilePath) noexcept;

} // namespace ambrelle
