#!/usr/bin/env bash
# Builds Ambrelle's Debian package and prints the path of the .deb.
# Usage: scripts/package.sh [build folder]   (default: build-package, a release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
scripts/install-deps.sh --with-packaging >&2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >&2
fi
cmake --build "$build" --parallel "$(nproc)" >&2
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >&2
deb=("$build"/package/*.deb)
realpath -e "${deb[0]}"
