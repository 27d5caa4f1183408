#!/usr/bin/env bash
# Builds Loopsmith in Release and starts the desktop program with the sample
# frames of data/samples/ in its strip. Without a display it exports them as
# one looping animated GIF through loopsmith-cli instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): exporting the samples with loopsmith-cli instead of opening the window."
  ./build/bin/loopsmith-cli export -o build/samples.gif --width 160 --height 120 --delay 120 data/samples/frame*.png
  echo "The animation is in $(pwd)/build/samples.gif"
  exit 0
fi
exec ./build/bin/loopsmith data/samples/frame*.png
