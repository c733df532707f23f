// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

namespace ambrelle {

// The program's icon, a strip of stave with a sharp and flagged notes, at 16 and 32 pixels.
QIcon ApplicationIcon();

} // namespace ambrelle
