#!/usr/bin/env bash
# Builds in Release and runs every benchmark against its peer; each prints
# its own timings and ratios. bench_app drives the desktop program's window
# on Qt's offscreen platform, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
command -v convert >/dev/null || { apt-get update -q && apt-get install -y -q --no-install-recommends imagemagick; }
command -v gifsicle >/dev/null && command -v npm >/dev/null || { apt-get update -q && apt-get install -y -q --no-install-recommends gifsicle $(command -v npm >/dev/null || echo npm); }
bash scripts/build.sh build
for bench in build/bin/bench_*; do
  echo "== $(basename "$bench")"
  "$bench"
done
