#pragma once
// Which frames of a video become entries: a time range and a frame rate.

#include <cstdint>
#include <optional>
#include <vector>

namespace loopsmith {

struct TVideoRange {
    double StartSeconds = 0;             // inclusive
    std::optional<double> EndSeconds;    // exclusive; none: the clip's end
    std::optional<double> FramesPerSecond;  // none: the clip's own rate

    // The whole clip at its own rate: the entries every frame would make,
    // each following the delay setting.
    bool IsWhole() const { return StartSeconds <= 0 && !EndSeconds && !FramesPerSecond; }
};

struct TPickedFrame {
    int32_t Frame = 0;    // the video's frame number
    int32_t DelayMs = 0;  // keeps the entries on real time
};

// The entry for time t = start + k / rate (t before the end and before the
// clip's end) is the last frame that starts at or before t; frame n starts
// at n * frameTimeNum / frameTimeDen seconds. Empty for a range that holds
// no time or a clip without frame times.
std::vector<TPickedFrame> PickVideoFrames(int32_t frameCount, int64_t frameTimeNum, int64_t frameTimeDen,
                                          const TVideoRange& range);

}  // namespace loopsmith
