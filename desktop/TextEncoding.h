// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayView>
#include <QString>

namespace ambrelle {

// Text as Windows desktops wrote it: valid UTF-8 is read as UTF-8; anything else
// is read whole as Windows-1252, the code page of such text, where every byte is a
// character. A byte-order mark is kept as the first character.
QString DecodeUtf8OrWindows1252(QByteArrayView bytes);

} // namespace ambrelle
