#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs a command on an X server of its own, 1280x1024 at 96 dpi, and ends the
# server with it. Xvfb picks a free display itself and says which once it takes
# connections (-displayfd), so suites started side by side never race for one
# display number, as xvfb-run -a's guess from the lock files can.
#   tests/support/on-own-xvfb.sh COMMAND [ARGS...]
set -euo pipefail

folder=$(mktemp -d)
display_file="$folder/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$display_file" 2>"$folder/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$folder"' EXIT

# The number comes with a line break once the server is ready.
for _ in $(seq 300); do
    [[ $(tail -c 1 "$display_file" 2>/dev/null | od -An -c | tr -d ' ') == '\n' ]] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$folder/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
display=$(tr -d '\n' <"$display_file")
[[ -n $display ]] || { echo "Xvfb named no display in 15 s" >&2; exit 1; }

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
