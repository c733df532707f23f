#!/usr/bin/env bash
# Installs what is missing, builds Ambrelle with its tests and runs them through CTest.
# The tests start their own servers (Icecast, ffmpeg, PulseAudio, Xvfb) on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --with-tests
cmake -S . -B build-tests -DBUILD_TESTING=ON
cmake --build build-tests --parallel "$(nproc)"
ctest --test-dir build-tests --output-on-failure --parallel "$(nproc)" "$@"
