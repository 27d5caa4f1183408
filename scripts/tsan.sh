#!/usr/bin/env bash
# The tests that run the engine on several threads at once, built with
# ThreadSanitizer in build-tsan/. Races inside FFmpeg's own decoder threads
# are suppressed by tests/tsan.supp; anything else fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-tsan}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOOPSMITH_BENCH=OFF "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --target render_tests formats_tests util_tests -j"${JOBS:-2}"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build/bin/render_tests" --gtest_filter='ConcurrentWork.*:Export*'
"$build/bin/formats_tests" --gtest_filter='RegisterFileFormat.*'
"$build/bin/util_tests" --gtest_filter='TWorker.*'
