#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Fails when a C++ file of the project is not laid out as .clang-format says.
#   scripts/check-format.sh          check every tracked source file
#   scripts/check-format.sh --fix    rewrite them in place instead
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == --fix ]]; then
    "$clang_format" -i "${sources[@]}"
    exit 0
fi
if ! "$clang_format" --dry-run --Werror "${sources[@]}"; then
    echo "Some files are not laid out as .clang-format says; scripts/check-format.sh --fix lays them out." >&2
    exit 1
fi
echo "All ${#sources[@]} C++ files are laid out as .clang-format says."
