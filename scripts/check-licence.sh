#!/usr/bin/env bash
# Checks that every file of the tree says who made it and under which licence it may be
# used (the REUSE rules, checked by `reuse lint`). A file that cannot hold a comment, such
# as a picture or a station list read byte for byte, is named in .reuse/dep5 instead.
#   scripts/check-licence.sh         checks, and lists the files that say nothing
#   scripts/check-licence.sh --fix   first gives each of those files the project's header
set -euo pipefail
cd "$(dirname "$0")/.."

holder="Tavrinel <ambrelle@tavrinel.org>"
licence=GPL-3.0-or-later

# The files `reuse lint` finds without copyright or licence, one a line.
unlicensed() {
    reuse lint 2>/dev/null |
        awk '/^# MISSING COPYRIGHT AND LICENSING INFORMATION/ { on = 1; next }
             /^# / { on = 0 }
             on && /^\* / { print substr($0, 3) }'
}

# The comment style for the files whose name reuse does not know.
style_of() {
    case "$1" in
    *.rc.in) echo c ;;
    *.xml.in) echo html ;;
    *.desktop.in | *.dict | .clang-format | .gitattributes) echo python ;;
    *) if [[ "$(head -c 2 "$1")" == '#!' ]]; then echo python; fi ;;
    esac
}

if [[ "${1:-}" == --fix ]]; then
    while IFS= read -r file; do
        [[ -n "$file" ]] || continue
        style=$(style_of "$file")
        reuse annotate --copyright "$holder" --license "$licence" ${style:+--style "$style"} \
            "$file" >/dev/null ||
            echo "$file: give it a header by hand, or name it in .reuse/dep5 if it cannot hold one" >&2
    done < <(unlicensed)
fi

if ! reuse lint >/dev/null 2>&1; then
    reuse lint >&2 || true
    echo "Files above say nothing of their licence: scripts/check-licence.sh --fix gives them" \
        "the project's header." >&2
    exit 1
fi
echo "every file says its licence"
