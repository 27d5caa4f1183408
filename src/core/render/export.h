#pragma once
// "Save as": every checked entry of the frame list, in list order, rendered
// afresh and written as one looping animated GIF.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "encode/encode_settings.h"
#include "imaging/image_proc.h"
#include "imaging/read_status.h"
#include "render/image_view.h"

namespace loopsmith {

// Per entry of the frame list.
struct TFrameEntryRec {
    bool Checked = true;
    int32_t FrameIndex = 0;  // the frame's index within its source file
    // The entry's own delay. Without one, a GIF frame keeps its source
    // delay (except as the first frame written) and any other frame takes
    // the settings' delay; no entry takes its neighbour's.
    std::optional<int32_t> DelayMs;
    // The delay its animation frame carries in the file, when known; the
    // export reads it from the frame itself.
    std::optional<int32_t> SourceDelayMs;
};

struct TFrameListEntry {
    std::string FullPath;
    std::string Caption;
    TFrameEntryRec Rec;
};

struct TExportSettings {
    int32_t Width = 200;
    int32_t Height = 100;
    int32_t DelayMs = 200;
    int32_t SizeMode = 0;  // TSizeMode
    bool RemoveAlpha = false;
    // Cut from every source before the size mode, in the source's pixels
    // and clipped to it.
    std::optional<TPixelRect> Crop;
    TEncodeSettings Encode;
};

struct TExportSkip {
    int32_t Entry = 0;  // index in the list
    std::string Reason;
    // Why the entry's frame could not be read, when that is what stopped it.
    TReadStatus Status;
};

struct TExportReport {
    int32_t FramesWritten = 0;
    std::vector<TExportSkip> Skipped;
    // Set when the output file could not be created or written, with the
    // system's reason ("out.gif: No space left on device"); nothing was
    // written then: the temporary file is gone.
    std::string FileError;
    // With FileError: a file was already at the output, and it is as it was.
    bool OutputKept = false;
    // The caller's cancel flag stopped the export.
    bool Cancelled = false;
};

// Called before each checked entry is rendered: entries done so far and
// the number of checked entries.
using TExportProgress = std::function<void(int32_t done, int32_t total)>;

// Milliseconds to the hundredths a GIF stores, halves to even.
int32_t DelayToCentiseconds(int32_t delayMs);

// Reads the entry's frame into the view as it is written: cropped and,
// with `output`, brought to the output size. Why it cannot be read, Ok
// when it can; `sourceDelayCs` gets the delay an animation's frame carries.
// One view for many entries keeps a video open between them.
TReadStatus RenderEntry(const TFrameListEntry& entry, const std::optional<TPixelRect>& crop,
                        const TExportSettings* output, TImageView& view,
                        std::optional<int32_t>* sourceDelayCs = nullptr);

// The delay, in hundredths, of the entry written as frame k: its own
// delay; else, after the first frame, the delay of the animation frame it
// was read from; else the settings' delay.
int32_t FrameDelayCs(const TFrameEntryRec& rec, std::optional<int32_t> sourceDelayCs, int32_t settingMs, int32_t k);

// The export on the work view, writing through the linear animation writer.
// The frames go to a temporary file beside `output`, which replaces
// `output` only once the last frame is written: a failed, cancelled or empty
// export leaves any existing file as it was. `cancel`, when given, is read
// before each entry and may be set from another thread.
// Thread-safe: distinct TImageView objects may export on different threads at once; progress runs on the calling thread.
TExportReport ExportGif(const std::vector<TFrameListEntry>& list, const std::filesystem::path& output,
                        const TExportSettings& settings, TImageView& workView, const TExportProgress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

// The same export written the way a single-frame save followed by one
// insertion per frame writes it: the reference the fast path must match.
TExportReport ExportGifBySaveAndInsert(const std::vector<TFrameListEntry>& list, const std::filesystem::path& output,
                                       const TExportSettings& settings, TImageView& workView,
                                       const TExportProgress& progress = {},
                                       const std::atomic<bool>* cancel = nullptr);

}  // namespace loopsmith
