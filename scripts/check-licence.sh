#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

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

# The comment style of a file, by its name or its first line.
style_of() {
    case "$1" in
    *.cpp | *.h | *.rc.in) echo c ;;
    *.md | *.xml | *.xml.in) echo html ;;
    *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt | *.desktop.in | *.dict | .clang-format | \
        .gitattributes | .gitignore) echo python ;;
    *) if [[ "$(head -c 2 "$1")" == '#!' ]]; then echo python; fi ;;
    esac
}

if [[ "${1:-}" == --fix ]]; then
    # One call of reuse for each comment style: it starts slowly.
    declare -A by_style=()
    while IFS= read -r file; do
        [[ -n "$file" ]] || continue
        style=$(style_of "$file")
        if [[ -z "$style" ]]; then
            echo "$file: give it a header by hand, or name it in .reuse/dep5 if it cannot hold one" >&2
            continue
        fi
        by_style[$style]+="$file"$'\n'
    done < <(unlicensed)
    for style in "${!by_style[@]}"; do
        mapfile -t files <<<"${by_style[$style]%$'\n'}"
        reuse annotate --template spdx --copyright "$holder" --license "$licence" --style "$style" \
            "${files[@]}" >/dev/null
    done
fi

if ! reuse lint >/dev/null 2>&1; then
    reuse lint >&2 || true
    echo "Files above say nothing of their licence: scripts/check-licence.sh --fix gives them" \
        "the project's header." >&2
    exit 1
fi
echo "every file says its licence"
