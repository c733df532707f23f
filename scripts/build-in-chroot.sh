#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the source package in a clean Debian 12 chroot that holds only the build-essential
# set and what debian/control declares, as Debian's own builders do (sbuild, unshare mode),
# and runs lintian on the upload it gives. The chroot is made once by mmdebstrap, from the
# Debian mirrors that this machine's apt uses, and kept as a tarball for the next build.
# Usage: scripts/build-in-chroot.sh [--refresh] [-j JOBS] [OUTPUT_FOLDER]
#   (default: build-chroot; the chroot's tarball is build-chroot/bookworm-ARCH.tar;
#    --refresh makes it anew; -j: build jobs, every core by default)
set -euo pipefail
cd "$(dirname "$0")/.."
refresh=false
jobs=$(nproc)
while [[ $# -gt 0 ]]; do
    case $1 in
    --refresh) refresh=true ;;
    -j) jobs=${2:?the number of build jobs}; shift ;;
    *) break ;;
    esac
    shift
done
out=$(realpath -m "${1:-build-chroot}")
scripts/install-deps.sh --with-source-checks >&2
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
suite=bookworm
tarball="$out/$suite-$arch.tar"
mkdir -p "$out"

# sbuild maps the chroot's users to subordinate ids of the one who builds.
user=$(id -un)
if ! grep -q "^$user:" /etc/subuid || ! grep -q "^$user:" /etc/subgid; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "$user has no subordinate ids for the chroot's users; as root, run:" \
            "usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user" >&2
        exit 1
    fi
    # The first free range of the usual size above what others hold.
    first=$(awk -F: 'BEGIN { next_free = 100000 } $2 + $3 > next_free { next_free = $2 + $3 }
                     END { print next_free }' /etc/subuid /etc/subgid)
    echo "Giving $user the subordinate ids $first-$((first + 65535)) for sbuild's chroot" >&2
    usermod --add-subuids "$first-$((first + 65535))" --add-subgids "$first-$((first + 65535))" "$user"
fi

# The machine's own Debian mirrors for this release and its updates, as apt knows them.
mirrors() {
    LC_ALL=C apt-cache policy | awk -v suite="$suite" '
        $1 ~ /^[0-9]+$/ && $2 ~ /^[a-z]+:\/\// { uri = $2; split($3, where, "/"); next }
        /^ +release / && uri != "" {
            if ($0 ~ /o=Debian,/ && (where[1] == suite || where[1] ~ "^" suite "-"))
                print "deb " uri " " where[1] " " where[2]
            uri = ""
        }' | sort -u
}
if $refresh || [[ ! -f "$tarball" ]]; then
    readarray -t sources < <(mirrors)
    [[ ${#sources[@]} -gt 0 ]] || { echo "apt knows no Debian mirror for $suite" >&2; exit 1; }
    printf 'The chroot comes from: %s\n' "${sources[@]}" >&2
    # mmdebstrap makes a tarball of a name that ends in .tar.
    rm -f "$out/new-$suite-$arch.tar"
    mmdebstrap --variant=buildd --architectures="$arch" "$suite" "$out/new-$suite-$arch.tar" "${sources[@]}" >&2
    mv "$out/new-$suite-$arch.tar" "$tarball"
fi

dsc=$(scripts/package.sh --source-only "$out")
version=$(dpkg-parsechangelog -S Version)
# The chroot is Debian 12's; the upload names the distribution that the changelog does.
distribution=$(dpkg-parsechangelog -S Distribution)
rm -f "$out"/ambrelle{,-dbgsym}_"${version}"_"$arch".* "$out"/ambrelle_"${version}"_"$arch"*.build
(
    cd "$out"
    sbuild --chroot-mode=unshare --chroot="$tarball" --dist="$distribution" --arch="$arch" \
        --source --jobs="$jobs" --no-run-lintian --no-run-piuparts --no-run-autopkgtest \
        --nolog "$dsc"
) >"$out/sbuild.log" 2>&1 || { tail -n 60 "$out/sbuild.log" >&2; echo "sbuild failed: $out/sbuild.log" >&2; exit 1; }
sed -n '/^| Summary /,$p' "$out/sbuild.log"

changes="$out/ambrelle_${version}_$arch.changes"
echo "lintian --pedantic --display-info on $changes:"
status=0
lintian --pedantic --display-info --fail-on error,warning --color never "$changes" >"$out/lintian.log" 2>&1 ||
    status=$?
grep -v '^running with root privileges' "$out/lintian.log" || echo "(nothing)"
[[ $status -eq 0 ]] || { echo "lintian finds errors or warnings" >&2; exit 1; }
echo "built in a clean $suite chroot: $changes"
