#pragma once
// Rendering an entry afresh from its source file: the frame as loaded, then
// brought to the output size by the size mode.
// Thread-safe: distinct views may load and size frames on different threads at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "imaging/read_status.h"
#include "render/image_view.h"

namespace loopsmith {

enum TSizeMode : int32_t {
    smNone = -1,  // no scaling
    smStretch = 0,
    smFit = 1,
    smCut = 2,
};

// Whether a load produced the frame, and why not.
struct TLoadResult {
    bool Ok = false;
    std::string Reason;  // Status.Text()
    TReadStatus Status;
    // The delay an animation's frame carries in its file, in hundredths.
    std::optional<int32_t> SourceDelayCs;
};

// Reads frame `n` of the file into the view, through the row that reads the
// file. A failed read leaves the view's image as it was and says why.
TLoadResult LoadSourceFrame(TImageView& view, const std::filesystem::path& fileName, int32_t n);

// Cuts the view's image to the rectangle clipped to it; a rectangle that
// misses the image leaves it whole.
void ApplyCrop(TImageView& view, const TPixelRect& crop);

// Brings the view's image to width x height by the size mode, then drops
// the alpha channel over the background when asked. With `restore` the
// frame as loaded comes back from the oldest snapshot first.
void ApplySizeMode(TImageView& view, int32_t width, int32_t height, int32_t sizeMode, bool removeAlpha, bool restore);

}  // namespace loopsmith
