#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs it through CTest. Any sanitizer report fails the run, also
# one from a process whose exit status a test does not look at.
#   scripts/sanitize.sh [--build-only | --tests-only] [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
reports="$PWD/$build/sanitizer-reports"
phase=${1:-}
[[ "$phase" == --build-only || "$phase" == --tests-only ]] && shift

if [[ "$phase" != --tests-only ]]; then
    scripts/install-deps.sh --with-tests
    # -O1 with line tables only, as the sanitizers' own documentation advises: reports
    # keep their file and line, and the build takes about a third less time. The
    # benchmarks are not run here, so they are not built.
    cmake -S . -B "$build" -DBUILD_TESTING=ON -DAMBRELLE_SANITIZE=address,undefined \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DAMBRELLE_BENCHMARKS=OFF
    cmake --build "$build" --parallel "$(nproc)"
fi
[[ "$phase" == --build-only ]] && exit 0

rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files, one per process, so that none is lost in a test's output.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
# No session bus runs for the tests. Without an address, libdbus (under Qt's
# D-Bus thread) tries to launch one and leaks the failed attempt's buffer.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent}

# Leaks are checked everywhere but on a real X server: there Qt loads the
# system's OpenGL driver, which is unloaded before the leak check, so its leaks
# come without a module name and cannot be told from ours or suppressed. Address
# and undefined-behaviour errors are still reported there.
# Some reports reach only the failing test's output, so that is searched too.
# The two halves run side by side, since most suites wait on their servers; each
# says what it saw once both have ended.
set +e
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -LE 'x11|e2e' "$@" \
    >"$reports/ctest-output" 2>&1 &
without_x11=$!
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -L 'x11|e2e' "$@" \
    >"$reports/ctest-output-x11" 2>&1 &
on_x11=$!
wait "$without_x11"
status=$?
wait "$on_x11"
on_x11_status=$?
cat "$reports/ctest-output" "$reports/ctest-output-x11"
((status == 0)) && status=$on_x11_status
set -e

shopt -s nullglob
reported=()
for log in "$reports"/*; do
    grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log" && reported+=("$log")
done
if ((${#reported[@]} > 0)); then
    for log in "${reported[@]}"; do
        echo "===== $log"
        grep -E -A30 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"
    done
    echo "sanitizer reports found in: ${reported[*]}" >&2
    status=1
else
    echo "sanitizer reports: none"
fi
exit "$status"
