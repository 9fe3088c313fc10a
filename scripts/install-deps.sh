#!/usr/bin/env bash
# Installs every Debian package that building, running and testing moxvale2
# needs. Idempotent: packages already present are left as they are.
# Works as root, or through sudo for an ordinary user.
set -euo pipefail

packages=(
  # toolchain and test frameworks; clang with its runtime for libFuzzer
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # audio: decoders, resampling, output, analysis, encoding
  libopenmpt-dev libsndfile1-dev libvorbis-dev libmpg123-dev libmp3lame-dev libsoxr-dev
  libpulse-dev libasound2-dev libsdl2-dev libfftw3-dev libkissfft-dev libebur128-dev
  # results that carry their error (tl::expected)
  libexpected-dev
  # drawing and text
  libcairo2-dev libpixman-1-dev libpng-dev libfontconfig-dev libfreetype-dev
  fonts-dejavu-core fonts-liberation fonts-wine
  # the desktop: X11 and its extensions, D-Bus
  libx11-dev libxext-dev libxfixes-dev libxcursor-dev libxrender-dev
  libsystemd-dev libxrandr-dev
  # integration tests and review tools: a virtual X server, a compositing
  # manager, a D-Bus session, a sound server with a null sink, sox, ImageMagick
  xvfb xcompmgr x11-xserver-utils xdotool dbus dbus-x11 libxtst-dev
  pulseaudio pulseaudio-utils sox libsox-fmt-mp3 imagemagick openmpt123
  # the whole-program benchmark: the players it is compared with, and a
  # second collection of tracker modules
  mpg123 heroes-sound-tracks
  # a media-control client for the MPRIS tests
  playerctl
  # the package and its checks: validators of the desktop entry, the
  # AppStream metadata and the manual page, and lintian
  desktop-file-utils appstream man-db lintian
)

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
