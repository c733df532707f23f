// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace ambrelle {

// The strongest contrast a picture makes with the background it is drawn on:
// each pixel is taken as it shows there, blended by its alpha.
double StrongestContrast(const QImage& picture, const QColor& background);

// An icon that stands out on a fixed background. Where the icon's own artwork
// reaches 3:1 there it is drawn as it is; otherwise its shape (its alpha) is
// filled with ink, or with disabledInk while disabled. Decided for each size and
// device pixel ratio it is drawn at, from the artwork made for that size, so it
// stays sharp at any scale.
QIcon ReadableIcon(const QIcon& icon, const QColor& background, const QColor& ink,
                   const QColor& disabledInk);

} // namespace ambrelle
