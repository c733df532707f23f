#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Checks that the packages are reproducible: builds the source package twice, first with
# dpkg-buildpackage, then in another build path, a year and more later by the clock
# (faketime), as another user (nobody) with another home, umask, locale, time zone, host
# name and number of build jobs, and compares the .deb files byte for byte. Where they
# differ, diffoscope says how, and the check fails. (The umask reaches no file of the
# package: dpkg-buildpackage and dh both set it back to 022 before they build.)
# With --reprotest, reprotest then builds it twice as well, varying all it can here.
# Usage: scripts/check-reproducible.sh [--reprotest] [-j JOBS] [OUTPUT_FOLDER]
#   (default: build-reproducible; -j: the first build's jobs, every core by default; the
#    second build takes half as many)
set -euo pipefail
cd "$(dirname "$0")/.."
with_reprotest=false
jobs=$(nproc)
while [[ $# -gt 0 ]]; do
    case $1 in
    --reprotest) with_reprotest=true ;;
    -j) jobs=${2:?the number of build jobs}; shift ;;
    *) break ;;
    esac
    shift
done
out=$(realpath -m "${1:-build-reproducible}")
scripts/install-deps.sh --with-source-checks >&2
[[ $(id -u) -eq 0 ]] || { echo "the second build runs as another user: run this as root" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/first" "$out/second/a/much/longer/build/path"
dsc=$(scripts/package.sh --source-only "$out/source")
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
other_jobs=$(((jobs + 1) / 2))

first="$out/first"
echo "== first build: $first, root, umask 022, C.UTF-8, UTC, $jobs jobs, today"
(
    dpkg-source --extract "$dsc" "$first/ambrelle-$version" >/dev/null
    umask 022
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 TZ=UTC \
        DEB_BUILD_OPTIONS="parallel=$jobs" \
        sh -c 'cd "$1" && dpkg-buildpackage --no-sign -b' sh "$first/ambrelle-$version"
) >"$out/first.log" 2>&1 || { tail -n 40 "$out/first.log"; echo "the first build failed" >&2; exit 1; }

second="$out/second/a/much/longer/build/path"
echo "== second build: $second, nobody, umask 002, fr_FR.UTF-8, UTC+14, host reproducible-second," \
    "$other_jobs jobs, 398 days later"
chown -R nobody:nogroup "$out/second"
(
    dpkg-source --extract "$dsc" "$second/ambrelle-$version" >/dev/null
    chown -R nobody:nogroup "$second"
    unshare --uts sh -c 'hostname reproducible-second && exec "$@"' sh \
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/nonexistent/second-build \
        LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 LANGUAGE=fr_FR:fr TZ=Pacific/Kiritimati \
        DEB_BUILD_OPTIONS="parallel=$other_jobs" \
        faketime -f '+398d' \
        sh -c 'umask 002 && cd "$1" && dpkg-buildpackage --no-sign -b' sh "$second/ambrelle-$version"
) >"$out/second.log" 2>&1 || { tail -n 40 "$out/second.log"; echo "the second build failed" >&2; exit 1; }

status=0
for package in ambrelle ambrelle-dbgsym; do
    deb="${package}_${version}_$arch.deb"
    if cmp -s "$first/$deb" "$second/$deb"; then
        echo "identical: $deb $(sha256sum <"$first/$deb" | cut -d ' ' -f 1)"
    else
        echo "DIFFERENT: $deb; diffoscope's report: $out/$deb.diffoscope.txt"
        diffoscope --text "$out/$deb.diffoscope.txt" "$first/$deb" "$second/$deb" >/dev/null || true
        head -n 60 "$out/$deb.diffoscope.txt"
        status=1
    fi
done

if $with_reprotest; then
    # reprotest's user and host name variations call sudo in a way that Debian 12's sudo
    # refuses; the builds above vary those.
    echo "== reprotest, every variation but user_group and domain_host"
    (cd "$out/source" && DEB_BUILD_OPTIONS="parallel=$jobs" reprotest --verbosity 1 --store-dir "$out/reprotest" \
        --vary=-user_group --vary=-domain_host --min-cpus=2 "${dsc##*/}" -- null) \
        >"$out/reprotest.log" 2>&1 || status=1
    grep -E '^(Reproduction|=======|INFO:reprotest:build "|Reproducible|Warning)' "$out/reprotest.log" ||
        tail -n 20 "$out/reprotest.log"
fi
[[ $status -eq 0 ]] && echo "reproducible: both builds gave the same packages"
exit $status
