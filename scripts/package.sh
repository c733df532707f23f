#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds Ambrelle's Debian package and prints the path of the .deb.
# Usage: scripts/package.sh [build folder]   (default: build-package, a release build)
#        scripts/package.sh --built FOLDER   packages what FOLDER has built, building nothing
set -euo pipefail
cd "$(dirname "$0")/.."
build_first=true
if [[ "${1:-}" == --built ]]; then
    build_first=false
    shift
    build=${1:?the build folder to package from}
else
    build=${1:-build-package}
fi
scripts/install-deps.sh --with-packaging >&2
if $build_first; then
    if [[ ! -f "$build/CMakeCache.txt" ]]; then
        cmake -S . -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >&2
    fi
    cmake --build "$build" --parallel "$(nproc)" >&2
fi
[[ -x "$build/bin/ambrelle" ]] || { echo "$build holds no built program" >&2; exit 1; }

# The files are installed into a staging folder first: CPack's own installation would
# build the whole tree again, tests included.
stage="$build/package-stage"
rm -rf "$stage" "$build/package"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
cpack --config "$build/CPackConfig.cmake" -B "$build/package" \
    -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=$(realpath "$stage");/" >&2
rm -rf "$stage"
deb=("$build"/package/*.deb)
realpath -e "${deb[0]}"
