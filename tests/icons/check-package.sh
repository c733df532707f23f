#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Checks what scripts/package.sh built from the source package, and what a user gets from
# it: the source package and the upload that lists it with the packages, lintian's verdict
# on them all, the files of the package, a program built with every hardening flag whose
# debugging symbols are in ambrelle-dbgsym, the manual page, copyright file and changelog,
# a version that apt upgrades over the program's own, dependencies that cover the
# program's libraries, a program that starts, metadata the desktop accepts, a station list
# that upgrades keep, and a removal that keeps only that list and a purge that leaves
# nothing behind.
# Usage: check-package.sh SOURCE_DIR PACKAGE_DIR PROGRAM_VERSION
set -euo pipefail
source_dir=$1
package_dir=$2
program_version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb="$package_dir/ambrelle_${version}_$arch.deb"
dbgsym="$package_dir/ambrelle-dbgsym_${version}_$arch.deb"
changes="$package_dir/ambrelle_${version}_$arch.changes"
dsc="$package_dir/ambrelle_$version.dsc"
for file in "$deb" "$dbgsym" "$changes" "$dsc"; do
    [[ -f "$file" ]] || fail "scripts/package.sh left no $file"
done
echo "package: $deb"

# The version sorts after the program's own, which the packages before this one carried,
# so that apt upgrades them; what follows the program's version is the package's alone.
[[ "$version" == "$program_version" || "$version" == "$program_version"+* ]] ||
    fail "the package's version $version is not the program's, $program_version, or one of its +N"
dpkg --compare-versions "$version" gt "$program_version" ||
    fail "version $version does not sort after $program_version, so apt would not upgrade that"

# A native source package, and an upload of the source with both packages.
grep -Fxq 'Format: 3.0 (native)' "$dsc" || fail "the source package is not of format 3.0 (native)"
grep -Fxq "Architecture: source $arch" "$changes" ||
    fail "the .changes does not list the source with the $arch packages"
for file in "$dsc" "${deb##*/}" "${dbgsym##*/}" "ambrelle_$version.tar.xz"; do
    awk -v file="${file##*/}" '$NF == file { found = 1 } END { exit !found }' "$changes" ||
        fail "the .changes does not list ${file##*/}"
done

expected=(
    ./etc/ambrelle/stations.ini
    ./usr/bin/ambrelle
    ./usr/lib/ambrelle/ambrelle
    ./usr/lib/ambrelle/stations.ini
    ./usr/share/applications/ambrelle.desktop
    ./usr/share/doc/ambrelle/changelog.gz
    ./usr/share/doc/ambrelle/copyright
    ./usr/share/man/man1/ambrelle.1.gz
    ./usr/share/metainfo/org.tavrinel.ambrelle.metainfo.xml
)
# Every size of the icon that the tree draws, in the desktop's icon theme.
while IFS= read -r icon; do
    expected+=("./usr/share/icons/hicolor/$icon")
done < <(cd "$source_dir/app/icons/hicolor" && find . -type f \( -name '*.png' -o -name '*.svg' \) -printf '%P\n')
listing=$(dpkg-deb -c "$deb")
diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort) ||
    fail "the package holds other files than expected"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/lib/ambrelle/ambrelle$' <<<"$listing" ||
    fail "the program is not an executable owned by root"
grep -Eq '^l.* \./usr/bin/ambrelle -> \.\./lib/ambrelle/ambrelle$' <<<"$listing" ||
    fail "/usr/bin/ambrelle does not lead to /usr/lib/ambrelle/ambrelle"
grep -Eq '^l.* \./usr/lib/ambrelle/stations\.ini -> /etc/ambrelle/stations\.ini$' <<<"$listing" ||
    fail "the station list beside the program does not lead to /etc/ambrelle/stations.ini"
conffiles=$(dpkg-deb --info "$deb" conffiles) || fail "the package has no configuration files"
[[ "$conffiles" == /etc/ambrelle/stations.ini ]] ||
    fail "the configuration files are '$conffiles', not the station list alone"

# lintian's default profile, as Debian's archive judges an upload, on the source package and
# both packages: no error and no warning. What it says beyond that is shown, and judged by
# a person. It says so when run as root, which is no tag.
lintian --pedantic --display-info --fail-on error,warning --color never "$changes" \
    >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" >&2 || true
[[ ${status:-0} -eq 0 ]] || fail "lintian finds errors or warnings (above)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/usr/lib/ambrelle/ambrelle"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "the package's version is not the changelog's, $version"

# The manual page: roff that man renders without a warning, and that tells where the
# station file lies.
page="$root/usr/share/man/man1/ambrelle.1.gz"
gzip -t "$page" || fail "the manual page is no gzip file"
LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 "$page" >/dev/null 2>"$work/man.log" ||
    fail "man cannot show the manual page"
[[ ! -s "$work/man.log" ]] || fail "man warns about the manual page: $(cat "$work/man.log")"
# As plain text on lines long enough that no word is hyphenated.
rendered=$(zcat "$page" | groff -man -Tutf8 -P -cbou -rLL=5000n 2>/dev/null)
for text in 'ambrelle - ' /usr/lib/ambrelle/stations.ini /etc/ambrelle/stations.ini \
    "\$*^*\$" "'#^#'" Windows-1252 'MEDIA CONTROLS' KEYBOARD FILES; do
    grep -Fq -- "$text" <<<"$rendered" || fail "the manual page does not mention $text"
done

# The copyright file in Debian's machine-readable form, naming the maker as the About window
# does; the changelog's first entry is the package's own version.
copyright="$root/usr/share/doc/ambrelle/copyright"
head -n 1 "$copyright" | grep -Fxq 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -Eq '^Copyright: [0-9]{4} Tavrinel$' "$copyright" || fail "the copyright file does not name Tavrinel"
grep -Fxq 'License: GPL-3.0-or-later' "$copyright" || fail "the copyright file does not give the licence"
changelog="$root/usr/share/doc/ambrelle/changelog.gz"
logged=$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version) || fail "dpkg cannot read the changelog"
[[ "$logged" == "$version" ]] || fail "the changelog's first entry is $logged, the package $version"
# The program's release is the oldest of the entries of its version, newest first, that
# head the changelog; the AppStream file and the manual page give its date.
released=$(zcat "$changelog" | dpkg-parsechangelog -l - --all --format rfc822 |
    awk -v program="$program_version" '
        /^Version: / { ours = !over && ($2 == program || index($2, program "+") == 1); over = !ours }
        /^Date: / && ours { date = substr($0, 7) }
        END { print date }')
[[ -n "$released" ]] || fail "the changelog has no entry of version $program_version"
released=$(date -u -d "$released" +%F)
echo "released: $released"
grep -Fq "<release version=\"$program_version\" date=\"$released\">" \
    "$root/usr/share/metainfo/org.tavrinel.ambrelle.metainfo.xml" ||
    fail "the AppStream file does not give $program_version the changelog's date, $released"
grep -Eq "^\.TH \"ambrelle\" \"1\" \"$released\" " <<<"$(zcat "$page")" ||
    fail "the manual page is not dated $released"

# Built with every hardening flag: a position-independent program whose relocations are
# bound at start and then made read-only, with its stack protected. It is stripped, and
# its debugging symbols are in ambrelle-dbgsym under its build ID.
# (The listings are read whole: grep -q would end them early, and pipefail then fails.)
grep -Eq '^ *Type: *DYN ' <<<"$(readelf -hW "$program")" || fail "the program is not position-independent"
grep -q GNU_RELRO <<<"$(readelf -lW "$program")" || fail "the program has no read-only relocations"
grep -Eq '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*NOW' <<<"$(readelf -dW "$program")" ||
    fail "the program's symbols are bound lazily"
grep -q __stack_chk_fail <<<"$(readelf -W --dyn-syms "$program")" || fail "the program's stack is not protected"
sections=$(readelf -SW "$program")
if grep -Eq '\.(comment|symtab|debug_[a-z]+) ' <<<"$sections"; then
    fail "the program is not stripped: $(grep -Eo '\.(comment|symtab|debug_[a-z]+) ' <<<"$sections" | xargs)"
fi
build_id=$(readelf -nW "$program" | sed -n 's/.*Build ID: *\([0-9a-f]*\)$/\1/p')
[[ -n "$build_id" ]] || fail "the program has no build ID"
grep -Eq " \./usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug\$" <<<"$(dpkg-deb -c "$dbgsym")" ||
    fail "ambrelle-dbgsym holds no debugging symbols for build ID $build_id"

libraries=$(ldd "$program")
if grep -q 'not found' <<<"$libraries"; then
    fail "unresolved libraries: $(grep 'not found' <<<"$libraries")"
fi

# Every library the program links directly must come from a package it depends on.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depended=$(sed 's/([^)]*)//g; s/,/\n/g; s/ //g' <<<"$depends")
for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v lib="$soname" '$1 == lib && $2 == "=>" { print $3 }' <<<"$libraries")
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null) ||
        fail "$soname resolves to $path, which no package owns"
    package=${owner%%:*}
    grep -Fxq "$package" <<<"$depended" ||
        fail "$soname comes from $package, which the package does not depend on"
done
for package in $depended; do
    dpkg-query -W "$package" >/dev/null 2>&1 || fail "dependency $package is not a known package"
done
# A Wayland session gets a native window only with Qt's Wayland plugin.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
sed 's/([^)]*)//g; s/,/\n/g; s/ //g' <<<"$recommends" | grep -Fxq qt6-wayland ||
    fail "the package does not recommend qt6-wayland"

appstreamcli validate-tree --no-net "$root" || fail "AppStream rejects the installed metadata"

# Still running after a few seconds means the program came up and waits in its event loop.
status=0
(cd "$work" && QT_QPA_PLATFORM=offscreen timeout 4 "$program") || status=$?
[[ $status -eq 124 ]] || fail "the packaged program ended with status $status instead of running"

# Install into a scratch dpkg root, as apt would through dpkg; the maintainer scripts run
# from here, told that root. A question from dpkg reads the end of its input and fails
# rather than waits.
target="$work/target"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status"
run_dpkg() {
    dpkg --root="$target" --force-script-chrootless --log=/dev/null "$@" </dev/null >"$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log" >&2; return 1; }
}
run_dpkg --force-depends -i "$deb" || fail "dpkg could not install the package"
# Seen from the installed system's own root, the links lead where they should.
[[ "$(readlink "$target/usr/lib/ambrelle/stations.ini")" == /etc/ambrelle/stations.ini ]] ||
    fail "the installed station list link leads elsewhere"
[[ "$(cd "$target/usr/bin" && realpath -e "$(readlink ambrelle)")" == "$target/usr/lib/ambrelle/ambrelle" ]] ||
    fail "the installed /usr/bin/ambrelle does not lead to the program"
for file in "${expected[@]}"; do
    [[ -e "$target/$file" || -L "$target/$file" ]] || fail "$file is missing after installation"
done
list="$target/etc/ambrelle/stations.ini"
cmp -s "$list" "$source_dir/app/stations.ini" || fail "the installed list is not the sample list"

# The user's own list survives installing the package again and installing a build whose
# sample list differs; --force-confold answers dpkg's question for the user's copy.
edited="$work/edited.ini"
{ cat "$list"; printf '%s' "\$*^*\$My Station'#^#'Home'#^#'Music'#^#'RD'#^#'http://127.0.0.1/mine"; } >"$edited"
cp "$edited" "$list"
run_dpkg --force-depends -i "$deb" || fail "dpkg could not install the package again"
cmp -s "$list" "$edited" || fail "installing the package again replaced the user's list"

next="$work/next"
dpkg-deb -R "$deb" "$next"
printf '%s' "\$*^*\$New Sample'#^#'Elsewhere'#^#'News'#^#'XY'#^#'http://127.0.0.1/new" \
    >>"$next/etc/ambrelle/stations.ini"
sed -i 's/^Version: .*/&.1/' "$next/DEBIAN/control"
(cd "$next" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$next" "$work/next.deb" >/dev/null
run_dpkg --force-depends --force-confold -i "$work/next.deb" ||
    fail "dpkg could not install the build with another sample list"
cmp -s "$list" "$edited" || fail "the build with another sample list replaced the user's list"

# apt remove keeps the configuration file and takes everything else.
run_dpkg -r ambrelle || fail "dpkg could not remove the package"
cmp -s "$list" "$edited" || fail "removing the package did not keep the user's list"
# Beside it, dpkg keeps the sample list it did not install as stations.ini.dpkg-dist.
left=$(cd "$target" && find . -mindepth 1 -path ./var -prune -o -print | sort)
[[ "$left" == $'./etc\n./etc/ambrelle\n./etc/ambrelle/stations.ini\n./etc/ambrelle/stations.ini.dpkg-dist' ]] ||
    fail "after removal, other files than the list are left: $left"

# apt purge takes the list too.
run_dpkg -P ambrelle || fail "dpkg could not purge the package"
left=$(find "$target" -mindepth 1 -path "$target/var" -prune -o -print)
[[ -z "$left" ]] || fail "left behind after purging: $left"

echo "package checks passed"
