#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Throws hostile input at the program, one case per process so that a crash or a
# hang takes down only its own case, and prints a table of cases and results.
#   tests/robustness/run.sh PATH/TO/tst_hostile_station_files
# Each suite adds its rows with record; the run fails when any case fails.
set -uo pipefail

case_timeout=${AMBRELLE_CASE_TIMEOUT:-900}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_FONT_DPI=${QT_FONT_DPI:-96}
# QtTest's own watchdog would otherwise end a slow case before ours does.
export QTEST_FUNCTION_TIMEOUT=$(((case_timeout + 60) * 1000))

table=()
failures=()
passed=0
failed=0

# record CASE RESULT WHAT-HAPPENED SECONDS
record() {
    table+=("$(printf '| %s | %s | %s | %s |' "$1" "$2" "$3" "$4")")
    if [[ "$2" == passed ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
}

# The result of one finished case from its exit status: QtTest exits 0 when every
# check held and with the count of failures otherwise; timeout exits 124 (or 137
# when it had to kill), and a signal shows as 128 plus its number.
result_of() {
    case "$1" in
    0) echo passed ;;
    124 | 137) echo "TIMED OUT after ${case_timeout} s" ;;
    *) if (($1 > 128)); then echo "CRASHED (signal $(($1 - 128)))"; else echo FAILED; fi ;;
    esac
}

# run_station_file_cases BINARY TEST-FUNCTION: one process per row of its table.
run_station_file_cases() {
    local binary=$1 function=$2
    local tags
    mapfile -t tags < <("$binary" -datatags 2>/dev/null |
        sed -n "s/^HostileStationFilesTest $function //p")
    if ((${#tags[@]} == 0)); then
        record "station files: $function" "FAILED" "no case could be listed from $binary" 0
        return
    fi
    local tag output status started elapsed seconds result happened
    for tag in "${tags[@]}"; do
        started=${EPOCHREALTIME/./}
        output=$(timeout --kill-after=10 "$case_timeout" "$binary" "$function:$tag" 2>&1)
        status=$?
        elapsed=$((${EPOCHREALTIME/./} - started))
        seconds=$(printf '%d.%d' $((elapsed / 1000000)) $((elapsed % 1000000 / 100000)))
        result=$(result_of "$status")
        happened=$(sed -n 's/.*outcome: //p' <<<"$output" | head -n 1)
        if [[ "$result" != passed ]]; then
            happened=$(grep -m 1 -E 'FAIL!|Received signal' <<<"$output" | sed 's/^ *//' || true)
            failures+=("station file \"$tag\":" "$(grep -v QWARN <<<"$output" | tail -n 25)" "")
        fi
        record "station file: $tag" "$result" "${happened:-no figures reported}" "$seconds"
    done
}

if (($# != 1)); then
    echo "usage: $0 PATH/TO/tst_hostile_station_files" >&2
    exit 2
fi

run_station_file_cases "$1" noFileGetsTheLoadersMessage
run_station_file_cases "$1" windowOpensWithWhatLoads

echo "| Case | Result | What happened | Seconds |"
echo "|---|---|---|---|"
printf '%s\n' "${table[@]}"
echo
if ((${#failures[@]} > 0)); then
    printf '%s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
((failed == 0))
