#pragma once
// How large a GIF the export would write, without writing it: a sample of
// the entries is rendered once, encoded to memory with the settings asked
// about, and scaled up by the number of entries.
// Thread-safe: distinct estimators (on distinct views) may run at once; one
// estimator serves one thread at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/export.h"

namespace loopsmith {

struct TSizeEstimate {
    int64_t Bytes = 0;          // the file's expected size; 0 without an estimate
    int32_t Frames = 0;         // checked entries, the frames the file would hold
    int32_t SampledFrames = 0;  // entries encoded for the estimate
    bool Cancelled = false;
    std::string Error;          // why there is no estimate
};

// Entries encoded for the window's estimate. Measured on 300 entries of
// 640 x 480 (bench_size_limit): a refresh takes 25 to 200 ms, a first
// estimate 60 to 230 ms, and they land within 10 % on video, photographs
// and a screen recording. High and Small cost several times as much per
// frame as the classic encoding, so they sample fewer.
int32_t QuickSampleFrames(const TEncodeSettings& settings);

// A small picture of entry `index` of the list being estimated, such as the
// strip's thumbnail; null when there is none.
using TThumbnailOf = std::function<const TRaster*(size_t index)>;

class TSizeEstimator {
public:
    // Renders on `view`, which must outlive the estimator.
    explicit TSizeEstimator(TImageView& view);

    // The size ExportGif would write for `list` with `settings`, from about
    // `sampleFrames` of the checked entries (all of them when there are no
    // more). They are taken in pairs of neighbours, the first pair at the
    // start of the list and the rest spread over it: the second of a pair
    // costs what a frame written as the change from the one before costs.
    // With `thumbnails` of every entry, an encoding that writes changes also
    // samples where the pictures change most, and sizes every frame by how
    // much its thumbnail changed: a recording's rare big changes can be
    // half its file. Rendered entries are kept for the next call while the
    // size mode, alpha and crop stay: a smaller size of the same shape is
    // scaled from them instead of rendered again. `cancel` is read before
    // each entry.
    TSizeEstimate Estimate(const std::vector<TFrameListEntry>& list, const TExportSettings& settings,
                           int32_t sampleFrames, const std::atomic<bool>* cancel = nullptr,
                           const TThumbnailOf& thumbnails = {});

    // The entries an estimate without thumbnails would render.
    std::vector<const TFrameListEntry*> SampledEntries(const std::vector<TFrameListEntry>& list,
                                                       const TExportSettings& settings, int32_t sampleFrames);
    // Renders the entries not rendered yet, ordered by file and frame, so
    // that the samples of several lists take one pass over a video; none
    // when they would take more memory than the estimator keeps. False
    // when cancelled.
    bool Render(std::vector<const TFrameListEntry*> entries, const TExportSettings& settings,
                const std::atomic<bool>* cancel = nullptr);

    // Drops the rendered entries, for source files that changed.
    void Forget();

private:
    struct TRendered {
        TRaster Image;
        TIOParams Params;  // as the render left them
        TReadStatus Status;
    };
    struct TRenderKey {
        int32_t Width = 0, Height = 0, SizeMode = 0;
        bool RemoveAlpha = false;
        std::optional<TPixelRect> Crop;
        friend bool operator==(const TRenderKey&, const TRenderKey&) = default;
    };
    using TEntryKey = std::pair<std::string, int32_t>;  // file, frame index

    // Whether entries rendered before serve `settings`, scaled down.
    bool useRendered(const TExportSettings& settings);
    const TRendered& rendered(const TFrameListEntry& entry);
    void keepOnly(const std::vector<const TFrameListEntry*>& wanted);

    TImageView& m_view;
    TRenderKey m_base;  // what the kept entries were rendered with
    std::map<TEntryKey, TRendered> m_rendered;
};

// One estimate from QuickSampleFrames entries, on a view of its own making.
TSizeEstimate EstimateGifSize(const std::vector<TFrameListEntry>& list, const TExportSettings& settings,
                              const std::atomic<bool>* cancel = nullptr, const TThumbnailOf& thumbnails = {});

}  // namespace loopsmith
