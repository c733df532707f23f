#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what is missing, checks the C++ layout against .clang-format and that
# every file says its licence (REUSE), builds Ambrelle with its tests and runs
# them through CTest; then prints the tables of
# hostile cases, and runs the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer while it fuzzes the station file and the decoders
# of mpv's nodes for 60 s a target. The tests
# start their own servers (Xvfb, openbox, Icecast, ffmpeg, PulseAudio) on this
# machine; the command fails if any process it started outlives it.
#   scripts/test.sh            everything, as CI runs it
#   scripts/test.sh --quick    the whole CTest suite alone
#   scripts/test.sh ARGS...    the CTest suite alone, with ctest's ARGS (e.g. -L catalogue)
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs one step of the command and says how long it took, so that a slow run
# shows where its time went.
step() {
    local started=$SECONDS
    "$@"
    echo "== $1 took $((SECONDS - started)) s (total $SECONDS s)"
}

# Once what is missing is installed (python3 among it), the rest runs again under
# a watch that ends the command by checking that no process it started is still
# running: it names each one left, ends it, and fails.
if [[ -z "${AMBRELLE_WATCHED_SINCE:-}" ]]; then
    step scripts/install-deps.sh --with-tests
    AMBRELLE_WATCHED_SINCE=$SECONDS exec python3 scripts/run-and-reap.py "$PWD/scripts/test.sh" "$@"
fi
SECONDS=$AMBRELLE_WATCHED_SINCE
unset AMBRELLE_WATCHED_SINCE

step scripts/check-format.sh
step scripts/check-licence.sh
cmake -S . -B build-tests -DBUILD_TESTING=ON
step cmake --build build-tests --parallel "$(nproc)"

if [[ $# -gt 0 ]]; then
    [[ "$1" == --quick ]] && shift
    exec ctest --test-dir build-tests --output-on-failure --parallel "$(nproc)" "$@"
fi

# While the suites that judge no pace run (they mostly wait on servers and
# timers), the sanitized and fuzzing builds take what is left of the machine, at
# the lowest priority so that they never hold a test up.
setsid nice -n 19 bash -c 'scripts/sanitize.sh --build-only && scripts/fuzz.sh --build-only' \
    >build-tests/instrumented-builds.log 2>&1 &
instrumented_builds=$!
# A failed suite ends the command, and what runs beside it with it.
background=("$instrumented_builds")
trap 'for group in "${background[@]}"; do kill -- "-$group" 2>/dev/null || true; done' EXIT

# The hostile-input and security suites run once, through the scripts that
# print their tables of cases.
step ctest --test-dir build-tests --output-on-failure --parallel "$(nproc)" -LE 'robustness|security'
# The security suites judge no pace and share the machine.
step tests/servers/cases-table.sh -j "$(nproc)" \
    build-tests/tests/security/tst_no_external_programs build-tests/tests/security/tst_user_mpv_files \
    build-tests/tests/security/tst_network_playlists build-tests/tests/security/tst_certificates \
    build-tests/tests/security/tst_fetch_caps

# What judges the window's pace runs with no other suite beside it, two suites at a
# time: they mostly wait on their servers, and each still has a core of its own on
# two. What is left of the instrumented builds goes on beside them at the lowest
# priority, as a busy machine's other work would.
step tests/robustness/run.sh build-tests/tests/robustness/tst_hostile_station_files
step tests/servers/cases-table.sh -j 2 \
    build-tests/tests/servers/tst_hostile_servers build-tests/tests/servers/tst_double_click_storm \
    build-tests/tests/servers/tst_slow_servers build-tests/tests/servers/tst_flood_server

started=$SECONDS
if ! wait "$instrumented_builds"; then
    cat build-tests/instrumented-builds.log
    exit 1
fi
echo "== the sanitized and fuzzing builds ended $((SECONDS - started)) s after the suites"

# The sanitized suites mostly wait on their servers too, so the fuzzers take what
# they leave, at the lowest priority; each fuzzer still runs its full time.
setsid nice -n 19 scripts/fuzz.sh --run-only 60 >build-tests/fuzz.log 2>&1 &
fuzzing=$!
background+=("$fuzzing")
step scripts/sanitize.sh --tests-only
fuzzed=0
wait "$fuzzing" || fuzzed=$?
cat build-tests/fuzz.log
exit "$fuzzed"
