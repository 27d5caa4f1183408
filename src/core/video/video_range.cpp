#include "video/video_range.h"

#include <algorithm>
#include <cmath>

#include "util/delay_timing.h"

namespace loopsmith {

namespace {

constexpr double kTicksPerSecond = 1e7;

}  // namespace

std::vector<TPickedFrame> PickVideoFrames(int32_t frameCount, int64_t stepTicks, const TVideoRange& range) {
    if (frameCount <= 0 || stepTicks <= 0) return {};
    const double clipEnd = static_cast<double>(frameCount) * static_cast<double>(stepTicks);
    const double rate = range.FramesPerSecond.value_or(kTicksPerSecond / static_cast<double>(stepTicks));
    if (!(rate > 0) || !std::isfinite(rate)) return {};
    const double start = std::max(0.0, range.StartSeconds) * kTicksPerSecond;
    const double end = std::min(clipEnd, range.EndSeconds.value_or(clipEnd / kTicksPerSecond) * kTicksPerSecond);
    if (!(end > start)) return {};
    const double count = std::ceil((end - start) / kTicksPerSecond * rate - 1e-9);
    // The caller's rate may be absurd; the frames a clip can give are not.
    const auto entries = static_cast<int64_t>(std::min(count, 1e7));
    std::vector<TPickedFrame> picked;
    std::vector<double> startsMs;
    picked.reserve(static_cast<size_t>(entries));
    startsMs.reserve(static_cast<size_t>(entries));
    for (int64_t k = 0; k < entries; ++k) {
        const double t = std::round(start + static_cast<double>(k) * kTicksPerSecond / rate);
        if (t >= end) break;
        // The step is rounded to a tick, so a frame's start may be off by
        // half a tick for every frame before it.
        const double slack = t / static_cast<double>(stepTicks) / 2 + 1;
        const auto frame = static_cast<int64_t>((t + slack) / static_cast<double>(stepTicks));
        picked.push_back(TPickedFrame{static_cast<int32_t>(std::min<int64_t>(frame, frameCount - 1)), 0});
        startsMs.push_back(static_cast<double>(k) * 1000.0 / rate);
    }
    const double endMs = static_cast<double>(picked.size()) * 1000.0 / rate;
    const std::vector<int32_t> delays = DelaysKeepingTime(startsMs, endMs);
    for (size_t i = 0; i < picked.size(); ++i) picked[i].DelayMs = delays[i];
    return picked;
}

}  // namespace loopsmith
