#!/usr/bin/env bash
# Runs QtTest suites whose cases are data rows and prints one table of them:
# suite, case, result, and what the case reported on its "outcome:" line.
#   tests/servers/cases-table.sh BUILD/tests/servers/tst_hostile_servers …
set -uo pipefail

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_FONT_DPI=${QT_FONT_DPI:-96}

echo "| Suite | Case | Result | What happened |"
echo "|---|---|---|---|"
status=0
for binary in "$@"; do
    suite=$(basename "$binary")
    "$binary" 2>&1 | awk -v suite="$suite" '
        function cell(text) { gsub(/\|/, "\\|", text); return text }
        match($0, /^QINFO  : [^(]*\((.*)\) outcome: /) {
            row = substr($0, 1, RLENGTH); sub(/^QINFO  : [^(]*\(/, "", row); sub(/\) outcome: $/, "", row)
            seen[row] = substr($0, RLENGTH + 1)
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
            why = seen[row]
            if (reason != "") why = why (why == "" ? "" : " — ") reason
            printf "| %s | %s | %s | %s |\n", suite, cell(row == "" ? function_name : row), result, cell(why)
        }
        /^Totals:/ { totals = $0 }
        END { if (totals == "") printf "| %s | (whole suite) | CRASHED | no totals printed |\n", suite }
    '
    ((PIPESTATUS[0] == 0)) || status=1
done
exit $status
