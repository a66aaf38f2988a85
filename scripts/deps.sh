#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
# Usage: scripts/deps.sh [build|run|test|windows|wayland|bench|tools]...
set -euo pipefail
declare -A groups=(
  [build]="g++ cmake make ninja-build pkg-config zlib1g-dev libpng-dev libwebp-dev libsdl2-dev libsdl2-ttf-dev libx11-dev libxext-dev libxrandr-dev libwayland-dev libglib2.0-dev libfontconfig-dev fonts-dejavu-core shared-mime-info"
  [test]="libgtest-dev dbus-daemon libxfixes-dev desktop-file-utils xvfb xauth x11-utils x11-xserver-utils xdotool imagemagick clang libclang-rt-14-dev sox mutt dpkg-dev lintian man-db"
  [windows]="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 pulseaudio pulseaudio-utils"
  [bench]="libbenchmark-dev libpixman-1-dev libsdl2-dev libpng-dev libx11-dev libxdamage-dev xvfb xdotool pulseaudio xpenguins xsnow"
  [wayland]="sway swaybg xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire grim wtype dbus-bin dbus-daemon util-linux"
  [tools]="libcairo2-dev sox libsamplerate0-dev libfftw3-dev"
)
want=()
for g in "${@:-build}"; do
  for p in ${groups[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || want+=("$p")
  done
done
[ ${#want[@]} -eq 0 ] && exit 0
echo "installing: ${want[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
