#pragma once
// Delays in whole hundredths that keep frames on real time.

#include <cstdint>
#include <span>
#include <vector>

namespace loopsmith {

// Browsers show shorter delays at 100 ms: a delay the program computes
// (a high frame rate, a speed factor) never goes below this.
constexpr int32_t kMinComputedDelayMs = 20;

// The delays, in ms and whole hundredths, of frames that start at
// `startsMs` (ascending) with the last ending at `endMs`: each frame starts
// at its time rounded to the hundredth, so rates that do not divide 100
// alternate (15 fps: 70, 60, 70 ms) and no start drifts by more than 5 ms.
// None is below kMinComputedDelayMs.
std::vector<int32_t> DelaysKeepingTime(std::span<const double> startsMs, double endMs);

}  // namespace loopsmith
