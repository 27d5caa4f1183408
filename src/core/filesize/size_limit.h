#pragma once
// Saving under a file-size limit, such as a site's upload limit: what the
// user chose is given up step by step, in the order a viewer minds least
// (colours, then lossy compression, then frame rate, then picture size),
// only as far as the file needs, so that it stays as close to the limit
// as it can. Sizes are estimated from a sample of the entries; only the
// settings chosen are exported in full.
// Thread-safe: distinct views may run searches at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "render/export.h"

namespace loopsmith {

// How far the search gives up each setting: the bounds of "the smallest
// setting". None goes past what the user chose already.
// Fewer colours band smooth gradients: past this the search would rather
// drop frames.
constexpr int32_t kSizeLimitMinColours = 64;
// Twice Small quality's own setting; more and the search would rather drop
// frames than add noise.
constexpr int32_t kSizeLimitMaxLossy = 100;
// Frames kept: at most every 4th, and only while the frames kept stay on
// screen no longer than 200 ms on average: slower than that the motion
// turns into a slide show, and a slide show's frames are its content.
constexpr int32_t kSizeLimitMaxKeepEvery = 4;
constexpr int32_t kSizeLimitMaxMergedDelayMs = 200;
// Scaled down to 10 % at most, and never below 16 pixels a side.
constexpr double kSizeLimitMinScale = 0.1;
constexpr int32_t kSizeLimitMinSide = 16;

struct TSizeLimitResult {
    // The file is at the output, within the limit.
    bool Written = false;
    bool Cancelled = false;
    // Why nothing was written; any file at the output is as it was.
    std::string Reason;
    // What the file was written with: the settings, and the entries after
    // any frame drop (dropped entries gone, the kept ones with the delays of
    // those dropped after them as their own).
    TExportSettings Settings;
    std::vector<TFrameListEntry> List;
    int32_t KeepEvery = 1;  // 1: every checked entry
    int64_t Bytes = 0;      // of the written file
    // What was chosen, for people: "64 colours, lossy 80, every 2nd frame,
    // 75 % size (480 x 360): 4.8 MB"; "settings unchanged: 4.8 MB".
    std::string Summary;
    // The report of the export that wrote the file; its entry numbers are
    // indices into the caller's list.
    TExportReport Report;
    int32_t FullExports = 0;  // run by the search, the one written included
};

// Exports `list` to `output` as ExportGif does, in at most `maxBytes`: with
// `settings` unchanged when that file fits; otherwise with the least given
// up that fits, aiming for at least 85 % of the limit. When even the
// smallest setting is larger, or the export fails or is cancelled, nothing
// is written and the reason says why. `progress` follows each full export.
TSizeLimitResult ExportGifWithinSize(const std::vector<TFrameListEntry>& list, const std::filesystem::path& output,
                                     const TExportSettings& settings, int64_t maxBytes, TImageView& workView,
                                     const TExportProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// "812 bytes", "48.3 KB", "4.8 MB" (binary units: 1 KB is 1024 bytes).
std::string FormatFileSize(int64_t bytes);

}  // namespace loopsmith
