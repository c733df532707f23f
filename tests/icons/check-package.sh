#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks what a user gets from it:
# its files, dependencies that cover the program's libraries, a program that starts,
# metadata the desktop accepts, and a removal that leaves nothing behind.
# Usage: check-package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$("$source_dir/scripts/package.sh" "$build_dir")
[[ -f "$deb" ]] || fail "package.sh printed '$deb', which is no file"
echo "package: $deb"

expected=(
    ./opt/ambrelle/ambrelle
    ./opt/ambrelle/stations.ini
    ./usr/bin/ambrelle
    ./usr/share/applications/ambrelle.desktop
    ./usr/share/icons/hicolor/16x16/apps/ambrelle.png
    ./usr/share/icons/hicolor/32x32/apps/ambrelle.png
    ./usr/share/metainfo/org.tavrinel.ambrelle.metainfo.xml
)
listing=$(dpkg-deb -c "$deb")
diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort) ||
    fail "the package holds other files than expected"
grep -Eq '^-rwxr-xr-x root/root .* \./opt/ambrelle/ambrelle$' <<<"$listing" ||
    fail "the program is not an executable owned by root"
grep -Eq '^l.* \./usr/bin/ambrelle -> /opt/ambrelle/ambrelle$' <<<"$listing" ||
    fail "/usr/bin/ambrelle does not lead to /opt/ambrelle/ambrelle"

root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/opt/ambrelle/ambrelle"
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

appstreamcli validate-tree --no-net "$root" || fail "AppStream rejects the installed metadata"

# Still running after a few seconds means the program came up and waits in its event loop.
status=0
(cd "$work" && QT_QPA_PLATFORM=offscreen timeout 4 "$program") || status=$?
[[ $status -eq 124 ]] || fail "the packaged program ended with status $status instead of running"

# Install into a scratch dpkg root, then remove: nothing of the package may stay.
target="$work/target"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status"
dpkg --root="$target" --log=/dev/null --force-depends -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg could not install the package"
for file in "${expected[@]}"; do
    [[ -e "$target/$file" || -L "$target/$file" ]] || fail "$file is missing after installation"
done
dpkg --root="$target" --log=/dev/null -r ambrelle >/dev/null || fail "dpkg could not remove the package"
left=$(find "$target" -mindepth 1 -path "$target/var" -prune -o -print)
[[ -z "$left" ]] || fail "left behind after removal: $left"

echo "package checks passed"
