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

# The suites on a real X server are run without the leak check (their tests say
# so, cmake/AmbrelleTarget.cmake says why). Most suites wait on their servers, so
# twice as many run at once as there are cores.
# Some reports reach only the failing test's output, so that is searched too.
set +e
ctest --test-dir "$build" --output-on-failure --parallel "$(($(nproc) * 2))" "$@" 2>&1 |
    tee "$reports/ctest-output"
status=${PIPESTATUS[0]}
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
