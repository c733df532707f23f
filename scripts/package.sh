#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds Ambrelle's Debian packages from its source package, as Debian's own builders
# would, and prints the path of the .deb.
# Usage: scripts/package.sh [--source-only] [OUTPUT_FOLDER]   (default: build-package)
# The folder then holds the source package (.dsc and .tar.xz), the packages ambrelle and
# ambrelle-dbgsym, the .buildinfo and the .changes that lists them all. The source package
# is made of the tree's files as they are, committed or not, without what git ignores (the
# build folders); the packages are built from that source package once it is unpacked
# elsewhere, so they hold nothing that it lacks. DEB_BUILD_OPTIONS is passed on; without
# it, the build takes every core. --source-only makes the source package alone, prints the
# path of its .dsc and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
source_only=false
if [[ "${1:-}" == --source-only ]]; then
    source_only=true
    shift
fi
out=$(realpath -m "${1:-build-package}")
scripts/install-deps.sh --with-packaging >&2

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work="$out/source-work"
rm -rf "$work"
mkdir -p "$work/tree/ambrelle-$version" "$work/unpacked"
trap 'rm -rf "$work"' EXIT

# The output folder may lie in the tree; it never goes into the source package.
inside=$(realpath -m --relative-base=. "$out")
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
else
    find . -mindepth 1 \( -name .git -o -path './build*' -o -path './obj-*' \) -prune -o \
        \( -type f -o -type l \) -printf '%P\0'
fi | while IFS= read -r -d '' file; do
    # A file deleted but not yet committed is gone from the tree, and so from the package.
    if [[ ( -e "$file" || -L "$file" ) && "$file/" != "$inside/"* ]]; then
        printf '%s\0' "$file"
    fi
done | tar --null --files-from=- -cf - | tar -xf - -C "$work/tree/ambrelle-$version"

(cd "$work/tree" && dpkg-source --build "ambrelle-$version") >&2
if $source_only; then
    mkdir -p "$out"
    rm -f "$out/ambrelle_$version.dsc" "$out/ambrelle_$version.tar.xz"
    mv "$work/tree/ambrelle_$version.dsc" "$work/tree/ambrelle_$version.tar.xz" "$out"/
    realpath -e "$out/ambrelle_$version.dsc"
    exit
fi
dpkg-source --extract "$work/tree/ambrelle_$version.dsc" "$work/unpacked/ambrelle-$version" >&2
(
    cd "$work/unpacked/ambrelle-$version"
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS-parallel=$(nproc)}"
    dpkg-buildpackage -us -uc
) >&2

rm -f "$out"/ambrelle_* "$out"/ambrelle-dbgsym_*
mv "$work/unpacked"/ambrelle{,-dbgsym}_"$version"* "$out"/
realpath -e "$out/ambrelle_${version}_$arch.deb"
