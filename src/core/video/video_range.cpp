#include "video/video_range.h"

#include <algorithm>
#include <cmath>

#include "util/delay_timing.h"

namespace loopsmith {

std::vector<TPickedFrame> PickVideoFrames(int32_t frameCount, int64_t frameTimeNum, int64_t frameTimeDen,
                                          const TVideoRange& range) {
    if (frameCount <= 0 || frameTimeNum <= 0 || frameTimeDen <= 0) return {};
    const double frameSeconds = static_cast<double>(frameTimeNum) / static_cast<double>(frameTimeDen);
    const double clipEnd = frameCount * frameSeconds;
    const double rate = range.FramesPerSecond.value_or(1.0 / frameSeconds);
    if (!(rate > 0) || !std::isfinite(rate)) return {};
    const double start = std::max(0.0, range.StartSeconds);
    const double end = std::min(clipEnd, range.EndSeconds.value_or(clipEnd));
    if (!(end > start)) return {};
    // The caller's rate may be absurd; the entries a clip can give are not.
    const double count = std::min(std::ceil((end - start) * rate - 1e-9), 1e7);
    std::vector<TPickedFrame> picked;
    std::vector<double> startsMs;
    for (int64_t k = 0; k < static_cast<int64_t>(count); ++k) {
        const double t = start + static_cast<double>(k) / rate;
        if (t >= end) break;
        // A time on a frame's start must land on that frame, not the one
        // before, whatever the rounding of the division.
        const auto frame = static_cast<int64_t>(std::floor(t / frameSeconds + 1e-6));
        picked.push_back(TPickedFrame{static_cast<int32_t>(std::min<int64_t>(frame, frameCount - 1)), 0});
        startsMs.push_back(static_cast<double>(k) * 1000.0 / rate);
    }
    const std::vector<int32_t> delays = DelaysKeepingTime(startsMs, static_cast<double>(picked.size()) * 1000.0 / rate);
    for (size_t i = 0; i < picked.size(); ++i) picked[i].DelayMs = delays[i];
    return picked;
}

}  // namespace loopsmith
