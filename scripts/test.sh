#!/usr/bin/env bash
# Builds Loopsmith and runs every test: the Release build's tests (the window
# tests on Qt's offscreen platform), a short run of every fuzz target, the
# desktop program driven end to end on a real X server, then the tests and
# the end-to-end run again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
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
bash tests/e2e/run_languages.sh build

# The sanitized build runs the tests and the end-to-end run again. On a real
# X server the system's D-Bus library keeps a buffer for the process's life;
# tests/lsan.supp names only such libraries, never our code.
bash scripts/build.sh build/asan -DLOOPSMITH_SANITIZE=ON -DLOOPSMITH_BENCH=OFF
suppressions=$(pwd)/tests/lsan.supp
export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$suppressions" UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build/asan --output-on-failure --parallel "$jobs"
bash tests/e2e/run_e2e.sh build/asan
