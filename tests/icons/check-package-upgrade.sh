#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the package over one with the earlier layout, the program in /opt/ambrelle, as on
# the machine of a listener who had edited the station list: the edit is kept, nothing is
# left in /opt, and `ambrelle` on the PATH starts the new program, which reads the kept list.
#
# It runs on a copy of this machine's own system: in a mount namespace of its own, /usr, /etc,
# /var and /opt are overlays whose changes go to a scratch folder, under chroot. So dpkg checks
# the real dependencies and runs as on an installed system, and the machine itself is left as
# it was. That needs root; without it the test is skipped.
# Usage: check-package-upgrade.sh BUILD_DIR   (the package that check-package.sh left there)
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "${1:-}" != --inside ]]; then
    packages=("${1:?the build folder}"/package/ambrelle_*.deb)
    deb=$(realpath -e "${packages[0]}") || fail "no package in $1/package"
    if [[ $(id -u) -ne 0 ]]; then
        echo "SKIP: installing over an earlier package needs root (mounts and chroot)" >&2
        exit 77
    fi
    work=$(mktemp -d)
    # The mounts live and die with the namespace; out here the scratch folder holds none.
    trap 'rm -rf --one-file-system "$work"' EXIT
    unshare --mount --propagation private -- "$0" --inside "$deb" "$work"
    exit
fi
deb=$2
work=$3
root="$work/root"

mkdir -p "$root" "$work/empty"
for top in bin sbin lib lib32 lib64 libx32 usr etc var opt; do
    if [[ -L "/$top" ]]; then
        cp -P "/$top" "$root/$top"
    elif [[ -d "/$top" || "$top" == opt ]]; then
        lower="/$top"
        [[ -d "$lower" ]] || lower="$work/empty"
        mkdir -p "$root/$top" "$work/upper/$top" "$work/overlay-work/$top"
        mount -t overlay overlay \
            -o "lowerdir=$lower,upperdir=$work/upper/$top,workdir=$work/overlay-work/$top" "$root/$top" ||
            fail "cannot lay an overlay on /$top"
    fi
done
mkdir -p "$root/proc" "$root/dev" "$root/tmp" "$root/run"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LC_ALL=C.UTF-8 "$@"; }
install_package() {
    in_root dpkg --log=/dev/null -i "$1" </dev/null >"$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log" >&2; return 1; }
}

# The earlier layout, from the same files: the program and the link to the list in
# /opt/ambrelle, /usr/bin/ambrelle leading there, and no manual page or documents.
old="$work/old"
dpkg-deb -R "$deb" "$old"
mkdir -p "$old/opt"
mv "$old/usr/lib/ambrelle" "$old/opt/ambrelle"
rmdir "$old/usr/lib"
ln -sfn /opt/ambrelle/ambrelle "$old/usr/bin/ambrelle"
rm -r "$old/usr/share/man" "$old/usr/share/doc"
sed -i 's/^Recommends: .*/Recommends: xdg-utils/' "$old/DEBIAN/control"
(cd "$old" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$old" "$root/tmp/old.deb" >/dev/null
cp "$deb" "$root/tmp/new.deb"

install_package /tmp/old.deb || fail "dpkg could not install the package with the /opt layout"
[[ -x "$root/opt/ambrelle/ambrelle" && "$(readlink "$root/usr/bin/ambrelle")" == /opt/ambrelle/ambrelle ]] ||
    fail "the earlier package did not install its program in /opt/ambrelle"

list="$root/etc/ambrelle/stations.ini"
edited="$work/edited.ini"
{ cat "$list"; printf '%s' "\$*^*\$My Station'#^#'Home'#^#'Music'#^#'RD'#^#'http://127.0.0.1/mine"; } >"$edited"
cp "$edited" "$list"

install_package /tmp/new.deb || fail "dpkg could not install the package over the /opt layout"
cmp -s "$list" "$edited" || fail "installing over the /opt layout replaced the listener's list"
[[ ! -e "$root/opt/ambrelle" ]] || fail "left behind in /opt: $(cd "$root" && find opt/ambrelle)"
command=$(in_root sh -c 'command -v ambrelle') || fail "no ambrelle on the PATH"
[[ "$command" == /usr/bin/ambrelle ]] || fail "ambrelle on the PATH is $command"
[[ "$(in_root readlink -f /usr/bin/ambrelle)" == /usr/lib/ambrelle/ambrelle ]] ||
    fail "/usr/bin/ambrelle does not lead to /usr/lib/ambrelle/ambrelle"

# The command as a listener types it, watched for what it opens and reads: the list beside
# the program, which leads to the kept one, read whole.
mkdir -m 700 "$root/tmp/runtime"
trace=/tmp/files.trace
in_root XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen \
    strace -f -qq -y -e trace=openat,read -e signal=none -s 0 -o "$trace" ambrelle \
    >"$work/program.log" 2>&1 &
program=$!
size=$(stat -c %s "$edited")
read_bytes() {
    awk '/ read\([0-9]+<\/etc\/ambrelle\/stations\.ini>/ && $NF ~ /^[0-9]+$/ { sum += $NF }
         END { print sum + 0 }' "$root$trace" 2>/dev/null || echo 0
}
# A generous limit for a slow machine; the list is read before the window first shows.
for ((tries = 0; tries < 600; tries++)); do
    [[ $(read_bytes) -ge $size ]] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
got=$(read_bytes)
kill -0 "$program" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended early"; }
kill "$program"
wait "$program" 2>/dev/null || true
grep -Eq 'openat\(AT_FDCWD[^,]*, "/usr/lib/ambrelle/stations\.ini", [^)]*\) = [0-9]+</etc/ambrelle/stations\.ini>' \
    "$root$trace" || {
    cat "$work/program.log" >&2
    grep -F stations.ini "$root$trace" >&2
    fail "the program did not open stations.ini in its own folder"
}
[[ $got -eq $size ]] || fail "the program read $got bytes of the kept list, which has $size"

echo "upgrade from the /opt layout passed"
