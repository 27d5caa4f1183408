#!/usr/bin/env bash
# Installs the Debian packages Loopsmith builds and tests with. Quick when
# everything is already there: apt runs only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libbenchmark-dev
  libgif-dev libimagequant-dev
  clang libclang-rt-14-dev libomp-14-dev  # the fuzz build links OpenMP, which clang only recommends
  nlohmann-json3-dev libpng-dev zlib1g-dev
  libjpeg62-turbo-dev libopenjp2-7-dev libtiff-dev libraw-dev libdcmtk-dev libjxr-dev
  libwmf-dev libemf2svg-dev librsvg2-dev  # metafiles
  fonts-urw-base35  # libwmf draws text with these and fails to draw at all without them
  libswscale-dev libavutil-dev libavformat-dev libavcodec-dev ffmpeg
  python3-pil
  qt6-base-dev libxcb1-dev xvfb xauth xdotool imagemagick desktop-file-utils librsvg2-bin fonts-dejavu-core fonts-liberation2
  fonts-wqy-microhei  # CJK glyphs for the Chinese and Japanese texts
  xcompmgr  # a compositing manager for the end-to-end run, so windows cast their shadow
  qt6-translations-l10n  # Qt's own texts (Yes, No, the file dialogs) in the chosen language
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
