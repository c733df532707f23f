// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace ambrelle {

// The product's name and version as the build gives it (AMBRELLE_PRODUCT_TITLE in
// the top CMakeLists.txt): the About window's caption, the end of the main
// window's and the title of every message box.
inline constexpr char16_t ProductTitle[] = u"" AMBRELLE_PRODUCT_TITLE;

} // namespace ambrelle
