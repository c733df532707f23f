#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs QtTest suites whose cases are data rows and prints one table of them:
# suite, case, result, and what the case reported on its "outcome:" line.
#   tests/servers/cases-table.sh [-j JOBS] BUILD/tests/servers/tst_hostile_servers …
# The suites run one at a time, or JOBS at a time when none of them judges the
# pace of its window; the table keeps the order given.
set -uo pipefail

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_FONT_DPI=${QT_FONT_DPI:-96}

at_once=1
if [[ "${1:-}" == -j ]]; then
    at_once=$2
    shift 2
fi
outputs=$(mktemp -d)
trap 'rm -rf "$outputs"' EXIT

for i in $(seq 0 $(($# - 1))); do
    while (($(jobs -rp | wc -l) >= at_once)); do
        wait -n
    done
    binary=${*:i+1:1}
    ("$binary" >"$outputs/$i.log" 2>&1; echo $? >"$outputs/$i.status") &
done
wait

echo "| Suite | Case | Result | What happened |"
echo "|---|---|---|---|"
status=0
i=0
for binary in "$@"; do
    suite=$(basename "$binary")
    awk -v suite="$suite" '
        function cell(text) { gsub(/\|/, "\\|", text); return text }
        # Keyed by function and row: a function without rows has an empty one.
        match($0, /^QINFO  : [^:]*::[^(]*\((.*)\) outcome: /) {
            key = substr($0, 1, RLENGTH); sub(/^QINFO  : [^:]*::/, "", key); sub(/\) outcome: $/, ")", key)
            seen[key] = substr($0, RLENGTH + 1)
            next
        }
        /^(PASS|FAIL!) *: / {
            result = ($1 == "PASS") ? "passed" : "FAILED"
            line = $0; sub(/^[^:]*: [^:]*::/, "", line)
            function_name = line; sub(/\(.*$/, "", function_name)
            rest = substr(line, length(function_name) + 2)
            # A passed line ends with the row; a failed one goes on with the check.
            if (result == "passed") { row = rest; sub(/\)$/, "", row); reason = "" }
            else { split_at = index(rest, ") "); row = substr(rest, 1, split_at - 1); reason = substr(rest, split_at + 2) }
            why = seen[function_name "(" row ")"]
            if (reason != "") why = why (why == "" ? "" : " — ") reason
            printf "| %s | %s | %s | %s |\n", suite, cell(row == "" ? function_name : row), result, cell(why)
        }
        /^Totals:/ { totals = $0 }
        END { if (totals == "") printf "| %s | (whole suite) | CRASHED | no totals printed |\n", suite }
    ' "$outputs/$i.log"
    [[ "$(cat "$outputs/$i.status")" == 0 ]] || status=1
    i=$((i + 1))
done
exit $status
