#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the Debian 12 packages that building, running and testing need.
# Only missing packages are fetched, so a set-up machine starts at once.
set -euo pipefail

build_packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6opengl6-dev libgl-dev libmpv-dev
    libxcb1-dev libwayland-dev wayland-protocols
    fonts-liberation scdoc
)
test_packages=(
    xvfb xauth openbox xdotool x11-utils imagemagick qt6-gtk-platformtheme qt6-svg-dev
    icecast2 ffmpeg mpv yt-dlp openssl pulseaudio pulseaudio-utils dbus-daemon libglib2.0-bin playerctl
    desktop-file-utils appstream python3 python3-dbusmock weston sway grim qt6-wayland at-spi2-core
    orca speech-dispatcher
    clang libclang-rt-14-dev llvm clang-format lintian reuse strace mount
)

packaging_packages=(dpkg-dev debhelper)
# The build in a clean chroot and the check that two builds give the same package.
source_check_packages=(
    lintian sbuild mmdebstrap uidmap reprotest diffoscope-minimal faketime disorderfs sudo locales-all
)

# --with-packaging: what building the .deb needs; --with-tests: that and the tests' tools;
# --with-source-checks: what building the .deb needs and scripts/build-in-chroot.sh and
# scripts/check-reproducible.sh use.
wanted=("${build_packages[@]}")
case "${1:-}" in
--with-packaging) wanted+=("${packaging_packages[@]}") ;;
--with-source-checks) wanted+=("${packaging_packages[@]}" "${source_check_packages[@]}") ;;
--with-tests) wanted+=("${packaging_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "Packages are missing and there is no sudo; as root, run:" \
            "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
