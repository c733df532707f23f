// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace ambrelle {

// Every control character, line and paragraph breaks among them, as a space;
// the text keeps its length.
QString SpacedControls(QString text);

// Text that comes from outside (a station file, a stream's server) as one line
// to show: every control character, line and paragraph breaks among them,
// becomes a space, and a NUL ends the text there, as it ends a C string.
QString PlainLine(const QString& text);

// The same text as a tool tip, which Qt shows as rich text whenever the text
// looks like markup: escaped and kept as it is spaced, so that it always
// reads as written.
QString PlainToolTip(const QString& text);

} // namespace ambrelle
