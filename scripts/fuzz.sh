#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the fuzz targets (the station file's, and the decoders of mpv's nodes)
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for
# a bounded time from its seeds in fuzz/corpus.
#   scripts/fuzz.sh [--build-only | --run-only] [SECONDS]     (60 by default, per target)
# New inputs go to build-fuzz/corpus, never into the repository; an input that
# breaks a target is kept in build-fuzz/artifacts and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
phase=${1:-}
[[ "$phase" == --build-only || "$phase" == --run-only ]] && shift
seconds=${1:-60}
build=build-fuzz
targets=(fuzz_station_split fuzz_station_load fuzz_mpv_nodes)
# Each target's seeds, and the words it is helped with where its input is text.
declare -A seeds=([fuzz_station_split]=station_file [fuzz_station_load]=station_file
    [fuzz_mpv_nodes]=mpv_nodes)
declare -A dictionaries=([fuzz_station_split]=fuzz/station.dict [fuzz_station_load]=fuzz/station.dict)

if [[ "$phase" != --run-only ]]; then
    cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DAMBRELLE_FUZZ=ON -DAMBRELLE_SANITIZE=address,undefined -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
fi
[[ "$phase" == --build-only ]] && exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The targets run side by side, each on a core of its own where there are as
# many, and each log is printed once its target is done.
pids=()
for target in "${targets[@]}"; do
    work="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    mkdir -p "$work" "$artifacts"
    dictionary=()
    [[ -n "${dictionaries[$target]:-}" ]] && dictionary=(-dict="${dictionaries[$target]}")
    # Ten seconds for one input is a hang; the memory cap stops a runaway input.
    "$build/fuzz/$target" "$work" "fuzz/corpus/${seeds[$target]}" "${dictionary[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
        -artifact_prefix="$artifacts" -print_final_stats=1 >"$build/$target.log" 2>&1 &
    pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== $target for ${seconds} s"
    cat "$build/$target.log"
    ((status == 0)) || failed+=("$target")
done

if ((${#failed[@]} > 0)); then
    echo "fuzzing found failures in: ${failed[*]} (inputs in $build/artifacts)" >&2
    exit 1
fi
echo "fuzzing found no failure in ${#targets[@]} targets, ${seconds} s each"
