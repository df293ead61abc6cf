#!/usr/bin/env bash
# Installs the Debian 12 packages Kavori needs to build, run and test.
# Quick no-op when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev
  libburn-dev genisoimage
  fonts-dejavu-core fonts-liberation2
  googletest ffmpeg dvdauthor lsdvd libdvdread-dev libdvdnav-dev mpv xvfb xauth openbox desktop-file-utils
  dpkg-dev file appstream lintian man-db groff-base xdotool
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
