#pragma once
// Thread-safe: keeps nothing between calls.

#include <cstdint>
#include <filesystem>

#include "imaging/read_status.h"

namespace loopsmith {

// How many frames a file holds, as its format's row reads it: images of a
// GIF, pages or images of the multi-image formats, frames of a video, 1 for
// every other still image; 0 when the file cannot be read (`status`, when
// given, says why).
int32_t FileFrameCount(const std::filesystem::path& fileName, TReadStatus* status = nullptr);

}  // namespace loopsmith
