/*
 * Turns frame start times into delays by rounding each start to the hundredth, so rounding errors
 * never accumulate across frames.
 */
#include "util/delay_timing.h"

#include <algorithm>
#include <cmath>

namespace loopsmith {

std::vector<int32_t> DelaysKeepingTime(std::span<const double> startsMs, double endMs) {
    std::vector<int32_t> delays;
    delays.reserve(startsMs.size());
    const auto hundredths = [](double ms) { return std::llround(ms / 10.0); };
    for (size_t k = 0; k < startsMs.size(); ++k) {
        const double next = k + 1 < startsMs.size() ? startsMs[k + 1] : endMs;
        // At 15 fps the starts 0, 66.67 and 133.33 with end 200 round to 0, 7, 13 and 20
        // hundredths, giving delays of 70, 60 and 70 ms.
        const int64_t cs = hundredths(next) - hundredths(startsMs[k]);
        delays.push_back(static_cast<int32_t>(std::clamp<int64_t>(cs * 10, kMinComputedDelayMs, 655350)));
    }
    return delays;
}

}  // namespace loopsmith
