#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs it through CTest. Any sanitizer report fails the run, also
# one from a process whose exit status a test does not look at.
#   scripts/sanitize.sh [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
reports="$PWD/$build/sanitizer-reports"

scripts/install-deps.sh --with-tests
cmake -S . -B "$build" -DBUILD_TESTING=ON -DAMBRELLE_SANITIZE=address,undefined
cmake --build "$build" --parallel "$(nproc)"

rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files, one per process, so that none is lost in a test's output.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
# No session bus runs for the tests. Without an address, libdbus (under Qt's
# D-Bus thread) tries to launch one and leaks the failed attempt's buffer.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent}

# Some reports reach only the failing test's output, so that is searched too.
set +e
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@" 2>&1 |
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
