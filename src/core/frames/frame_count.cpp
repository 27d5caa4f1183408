/*
 * Counts a file's frames by opening it through OpenFrames and taking the header's count, or 0 on
 * failure.
 */
#include "frames/frame_count.h"

#include "frames/frame_source.h"

namespace loopsmith {

int32_t FileFrameCount(const std::filesystem::path& fileName, TReadStatus* status) {
    TOpenedFrames opened = OpenFrames(fileName);
    if (status) *status = opened.Status;
    return opened.Status.Ok() ? opened.Header.FrameCount : 0;
}

}  // namespace loopsmith
