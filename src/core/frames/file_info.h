#pragma once
// What is known about one frame of a file without decoding its pixels: the
// parameters its reader gives, how many frames the file holds and the delay
// of the frame. The properties dialog and `loopsmith-cli info` both show it.
// Thread-safe: keeps nothing between calls.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "imaging/file_kind.h"
#include "imaging/io_params.h"
#include "imaging/read_status.h"

namespace loopsmith {

struct TFileFrameInfo {
    // The kind by content alone (extension checking off); fkUnknown for
    // media the video source plays.
    TFileKind ContentKind = fkUnknown;
    // The parameters-only read of the frame, FileKind the reading row's. A
    // video gets the size of its pictures, the default resolution and empty
    // description values; its FileKind is fkAVI for an AVI, 0 for other media.
    TIOParams Params;
    // Whether there is anything to say about the picture: the parameters
    // were read, or the file is a video the video source opens.
    bool HasImage = false;
    bool IsVideo = false;
    int32_t FrameCount = 0;  // FileFrameCount, or the video's own count
    // The frame's delay in milliseconds, for GIF frames and videos only.
    std::optional<int32_t> DelayMs;
    // Why there is no picture to describe.
    TReadStatus Status;
};

// Reads what is known about frame `frameIndex` of the file (0 for its first
// frame), through the row that reads the file: a multi-frame format's frame
// is chosen by the index; a single picture describes the file as a whole.
// `cancel`, when set, stops a video's open or read. Never throws.
TFileFrameInfo ReadFileFrameInfo(const std::filesystem::path& fileName, int32_t frameIndex,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace loopsmith
