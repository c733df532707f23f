#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Upgrades, with `apt install ./….deb` as a listener does, a package with the earlier layout,
# the program in /opt/ambrelle, on the machine of a listener who had edited the station list:
#   link      through the link /opt/ambrelle/stations.ini, which writes /etc/ambrelle/stations.ini;
#   rename    by an editor that saves by rename (sed -i), which replaces that link with a file;
#   both      by rename, and then /etc/ambrelle/stations.ini as well.
# Each time the list the program read is kept as /etc/ambrelle/stations.ini (and in the last
# case the other edit beside it as stations.ini.dpkg-old), nothing is left in /opt, and
# `ambrelle` on the PATH starts the new program, which reads the kept list.
#
# It runs on copies of this machine's own system: in mount and process namespaces of its
# own, /usr, /etc, /var and /opt are overlays whose changes go to a scratch folder, under
# chroot. So apt and dpkg check the real dependencies and run as on an installed system, the
# machine itself is left as it was, and whatever the test started ends with it, also when it
# fails. That needs root; without it the test is skipped.
# Usage: check-package-upgrade.sh SOURCE_DIR PACKAGE_DIR   (PACKAGE_DIR: scripts/package.sh's)
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "${1:-}" != --inside ]]; then
    version=$(dpkg-parsechangelog -l "${1:?the source folder}/debian/changelog" -S Version)
    deb=$(realpath -e "${2:?the package folder}/ambrelle_${version}_$(dpkg-architecture -q DEB_HOST_ARCH).deb") ||
        fail "no package of version $version in $2"
    if [[ $(id -u) -ne 0 ]]; then
        echo "SKIP: installing over an earlier package needs root (mounts and chroot)" >&2
        exit 77
    fi
    work=$(mktemp -d)
    # The mounts live and die with the mount namespace, and every process started inside
    # with the process namespace, when its first process ends; out here the scratch folder
    # holds none of them.
    trap 'rm -rf --one-file-system "$work"' EXIT
    status=0
    unshare --mount --propagation private --pid --fork --kill-child -- \
        "$0" --inside "$deb" "$version" "$work" || status=$?
    exit $status
fi
deb=$2
version=$3
work=$4

# A fresh copy of the system for each case, with the new package and the earlier one in its
# /tmp. Sets root.
lay_root() {
    root="$work/$1/root"
    local top lower
    mkdir -p "$root"
    for top in bin sbin lib lib32 lib64 libx32 usr etc var opt; do
        if [[ -L "/$top" ]]; then
            cp -P "/$top" "$root/$top"
        elif [[ -d "/$top" || "$top" == opt ]]; then
            lower="/$top"
            [[ -d "$lower" ]] || lower="$work/empty"
            mkdir -p "$work/empty" "$root/$top" "$work/$1/upper/$top" "$work/$1/overlay-work/$top"
            mount -t overlay overlay \
                -o "lowerdir=$lower,upperdir=$work/$1/upper/$top,workdir=$work/$1/overlay-work/$top" \
                "$root/$top" || fail "cannot lay an overlay on /$top"
        fi
    done
    mkdir -p "$root/proc" "$root/dev" "$root/tmp" "$root/run"
    # This namespace's own processes, as a program inside expects.
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t tmpfs tmpfs "$root/run"
    cp "$work/old.deb" "$root/tmp/old.deb"
    cp "$deb" "$root/tmp/new.deb"
}

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LC_ALL=C.UTF-8 "$@"; }
# A question from dpkg or apt reads the end of its input and fails rather than waits.
quietly() {
    "$@" </dev/null >"$work/command.log" 2>&1 || { cat "$work/command.log" >&2; return 1; }
}

# The earlier layout, from the same files: the program and the link to the list in
# /opt/ambrelle, /usr/bin/ambrelle leading there, no manual page or documents, and the
# program's own version, which packages carried before this one.
old="$work/old"
dpkg-deb -R "$deb" "$old"
mkdir -p "$old/opt"
mv "$old/usr/lib/ambrelle" "$old/opt/ambrelle"
rmdir "$old/usr/lib"
ln -sfn /opt/ambrelle/ambrelle "$old/usr/bin/ambrelle"
rm -rf "$old/usr/share/man" "$old/usr/share/doc" "$old/DEBIAN/preinst"
sed -i -e 's/^Recommends: .*/Recommends: xdg-utils/' -e "s/^Version: .*/Version: ${version%%+*}/" \
    "$old/DEBIAN/control"
(cd "$old" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$old" "$work/old.deb" >/dev/null
[[ "$(dpkg-deb -f "$work/old.deb" Version)" != "$version" ]] || fail "the earlier package has the new version"

# The program that the case started, under strace; ended by end_program, also on a failure.
tracer=
program=
end_program() {
    local pid tries
    for pid in $program $tracer; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $program $tracer; do
        # strace ends with the program it traces; a program that does not end is killed.
        for ((tries = 0; tries < 100; tries++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
    [[ -z "$tracer" ]] || wait "$tracer" 2>/dev/null || true
    tracer=
    program=
}
trap end_program EXIT

# The command as a listener types it, watched for what it opens and reads: the list beside
# the program, which leads to the kept one, read whole.
run_program() {
    local expected=$1 size got tries
    mkdir -m 700 "$root/tmp/runtime"
    in_root XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen \
        strace -f -qq -y -e trace=openat,read -e signal=none -s 0 -o /tmp/files.trace \
        sh -c 'echo $$ >/tmp/program.pid && exec ambrelle' >"$work/program.log" 2>&1 &
    tracer=$!
    for ((tries = 0; tries < 600; tries++)); do
        [[ -s "$root/tmp/program.pid" ]] && break
        kill -0 "$tracer" 2>/dev/null || break
        sleep 0.1
    done
    program=$(cat "$root/tmp/program.pid" 2>/dev/null) || { cat "$work/program.log" >&2; fail "the program did not start"; }
    size=$(stat -c %s "$expected")
    read_bytes() {
        awk '/ read\([0-9]+<\/etc\/ambrelle\/stations\.ini>/ && $NF ~ /^[0-9]+$/ { sum += $NF }
             END { print sum + 0 }' "$root/tmp/files.trace" 2>/dev/null || echo 0
    }
    # A generous limit for a slow machine; the list is read before the window first shows.
    for ((tries = 0; tries < 600; tries++)); do
        [[ $(read_bytes) -ge $size ]] && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    got=$(read_bytes)
    kill -0 "$program" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended early"; }
    local started="$program $tracer" pid
    end_program
    for pid in $started; do
        for ((tries = 0; tries < 100; tries++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        ! kill -0 "$pid" 2>/dev/null || fail "process $pid ($(cat "$root/proc/$pid/comm")) is still running"
    done
    grep -Eq 'openat\(AT_FDCWD[^,]*, "/usr/lib/ambrelle/stations\.ini", [^)]*\) = [0-9]+</etc/ambrelle/stations\.ini>' \
        "$root/tmp/files.trace" || {
        cat "$work/program.log" >&2
        grep -F stations.ini "$root/tmp/files.trace" >&2
        fail "the program did not open stations.ini in its own folder"
    }
    [[ $got -eq $size ]] || fail "the program read $got bytes of the kept list, which has $size"
}

record="\$*^*\$My Station'#^#'Home'#^#'Music'#^#'RD'#^#'http://127.0.0.1/mine"
other="\$*^*\$Other Station'#^#'Away'#^#'News'#^#'XY'#^#'http://127.0.0.1/other"
opt_before=$(ls -A /opt 2>/dev/null || true)

for case in link rename both; do
    echo "== edited by $case"
    lay_root "$case"
    quietly in_root dpkg --log=/dev/null -i /tmp/old.deb ||
        fail "dpkg could not install the package with the /opt layout"
    [[ -x "$root/opt/ambrelle/ambrelle" && "$(readlink "$root/usr/bin/ambrelle")" == /opt/ambrelle/ambrelle ]] ||
        fail "the earlier package did not install its program in /opt/ambrelle"
    list="$root/etc/ambrelle/stations.ini"
    sample="$work/$case/sample.ini"
    kept="$work/$case/kept.ini"
    cp "$list" "$sample"
    { cat "$sample"; printf '%s' "$record"; } >"$kept"
    case $case in
    link)
        printf '%s' "$record" | in_root sh -c 'cat >>/opt/ambrelle/stations.ini' ||
            fail "cannot write the list through the link"
        [[ -L "$root/opt/ambrelle/stations.ini" ]] || fail "the edit through the link replaced the link"
        ;;
    rename | both)
        in_root sed -i "\$s|\$|$record|" /opt/ambrelle/stations.ini || fail "sed -i could not edit the list"
        [[ -f "$root/opt/ambrelle/stations.ini" && ! -L "$root/opt/ambrelle/stations.ini" ]] ||
            fail "sed -i left the link in /opt/ambrelle in place, so this case is not tested"
        cmp -s "$list" "$sample" || fail "sed -i on the link changed /etc/ambrelle/stations.ini"
        if [[ $case == both ]]; then
            printf '%s' "$other" >>"$list"
            cp "$list" "$work/$case/other.ini"
        fi
        ;;
    esac
    # Read as the program reads it, from inside: the link leads to the copy's own /etc.
    in_root cat /opt/ambrelle/stations.ini | cmp -s - "$kept" || fail "the edit did not give the list expected"

    # The test fetches nothing: what the package needs is on this machine, and what it
    # recommends is left out.
    uris=$(in_root sh -c 'cd /tmp && apt-get --print-uris -qq install --no-install-recommends ./new.deb') ||
        fail "apt cannot plan the upgrade"
    fetched=$(grep -v "^'file:/tmp/new\.deb' " <<<"$uris" || true)
    [[ -z "$fetched" ]] || fail "apt would fetch what this machine lacks: $fetched"
    quietly in_root sh -c 'cd /tmp && apt install --yes --no-install-recommends ./new.deb' ||
        fail "apt could not install the package over the /opt layout"
    grep -Fq "Unpacking ambrelle ($version) over (${version%%+*})" "$work/command.log" || {
        cat "$work/command.log" >&2
        fail "apt did not upgrade ambrelle ${version%%+*} to $version"
    }
    [[ "$(in_root dpkg-query -W -f='${Version} ${db:Status-Abbrev}' ambrelle)" == "$version ii " ]] ||
        fail "ambrelle $version is not installed after apt"
    cmp -s "$list" "$kept" || fail "installing over the /opt layout did not keep the listener's list"
    left=$(cd "$root/etc/ambrelle" && ls -A)
    if [[ $case == both ]]; then
        cmp -s "$list.dpkg-old" "$work/$case/other.ini" ||
            fail "the edit of /etc/ambrelle/stations.ini is not kept as stations.ini.dpkg-old"
        [[ "$left" == $'stations.ini\nstations.ini.dpkg-old' ]] || fail "/etc/ambrelle holds $left"
    else
        [[ "$left" == stations.ini ]] || fail "/etc/ambrelle holds $left"
    fi
    [[ ! -e "$root/opt/ambrelle" ]] || fail "left behind in /opt: $(cd "$root" && find opt/ambrelle)"
    [[ "$(ls -A "$root/opt")" == "$opt_before" ]] || fail "/opt holds other things than before"
    command=$(in_root sh -c 'command -v ambrelle') || fail "no ambrelle on the PATH"
    [[ "$command" == /usr/bin/ambrelle ]] || fail "ambrelle on the PATH is $command"
    [[ "$(in_root readlink -f /usr/bin/ambrelle)" == /usr/lib/ambrelle/ambrelle ]] ||
        fail "/usr/bin/ambrelle does not lead to /usr/lib/ambrelle/ambrelle"
    run_program "$kept"
    echo "kept: $(stat -c %s "$list") bytes, the program read them all and was ended"
done

echo "upgrade from the /opt layout passed"
