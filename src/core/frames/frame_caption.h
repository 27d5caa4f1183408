#pragma once
// The caption an entry of the strip carries: the file name, and for a file
// of several frames what tells its entries apart, the frame's number within
// the file ("anim.gif · 3", counted from 0 like the frame index the
// properties show) or, for video, the time the frame starts at
// ("clip.mp4 · 0:12.40").

#include <cstdint>
#include <string>
#include <string_view>

#include "video/video_source.h"

namespace loopsmith {

// Between the file name and the frame's number or time.
inline constexpr std::string_view kCaptionSeparator = " \u00B7 ";

// `fileName` is a UTF-8 path; the caption names its last part only. A file
// of one frame (frameCount 1 or less) keeps its plain name.
std::string FrameCaption(std::string_view fileName, int32_t frameIndex, int32_t frameCount);
std::string VideoFrameCaption(std::string_view fileName, int32_t frameIndex, const TVideoStreamInfo& info);

// Where frame n of the video starts, in hundredths of a second, truncated:
// from the exact frame time where the backend gives one, else from the
// whole-millisecond delay.
int64_t VideoFrameStartCs(int32_t frameIndex, const TVideoStreamInfo& info);
// "m:ss.cc", or "h:mm:ss.cc" from an hour on.
std::string FormatFrameTime(int64_t hundredths);

}  // namespace loopsmith
