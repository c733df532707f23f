#!/usr/bin/env bash
# Installs what is missing, builds Ambrelle with its tests and runs them through
# CTest; then prints the table of hostile cases, fuzzes the station file for 60 s
# a target, and runs the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer. The tests start their own servers (Xvfb, openbox,
# Icecast, ffmpeg, PulseAudio) on this machine.
#   scripts/test.sh            everything, as CI runs it
#   scripts/test.sh --quick    the CTest suite alone
#   scripts/test.sh ARGS...    the CTest suite alone, with ctest's ARGS (e.g. -L catalogue)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --with-tests
cmake -S . -B build-tests -DBUILD_TESTING=ON
cmake --build build-tests --parallel "$(nproc)"

full=1
if [[ $# -gt 0 ]]; then
    full=0
    [[ "$1" == --quick ]] && shift
fi
ctest --test-dir build-tests --output-on-failure --parallel "$(nproc)" "$@"
((full)) || exit 0

tests/robustness/run.sh build-tests/tests/robustness/tst_hostile_station_files
scripts/fuzz.sh 60
scripts/sanitize.sh
