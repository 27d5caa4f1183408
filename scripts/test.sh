#!/usr/bin/env bash
# Builds Loopsmith and runs every test: the Release build's tests (the window
# tests on Qt's offscreen platform), a short run of every fuzz target, the
# desktop program driven end to end on a real X server, then the tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

desktop-file-validate data/loopsmith.desktop
rsvg-convert data/icons/loopsmith.svg >/dev/null

bash scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs" --label-exclude e2e

bash scripts/fuzz.sh --smoke

bash tests/e2e/run_e2e.sh build

# Leaks inside Qt, fontconfig and the X libraries are theirs (caches kept
# for the process's life); tests/lsan.supp names only those libraries.
bash scripts/build.sh build/asan -DLOOPSMITH_SANITIZE=ON -DLOOPSMITH_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(pwd)/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure --parallel "$jobs"
