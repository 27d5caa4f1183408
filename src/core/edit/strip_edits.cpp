/*
 * Plans and helpers behind the frame-list commands. TargetsOf turns a selection into indices, and
 * SpedUpDelays rescales delays. The two planners take checked indices in list order and decide
 * from rendered pictures which entries to drop; the header's templates then apply the result to
 * the list. Every picture comparison goes through PicturesLookAlike.
 */
#include "edit/strip_edits.h"

#include <cstdlib>

namespace loopsmith::strip_detail {

std::vector<size_t> TargetsOf(size_t count, TSelection selection) {
    std::vector<size_t> targets;
    if (selection.empty()) {
        for (size_t i = 0; i < count; ++i) targets.push_back(i);
        return targets;
    }
    // Negative and out-of-range indices are dropped, then the rest are sorted and deduplicated:
    // selection {3, -1, 3, 7, 1} with count 5 gives {1, 3}.
    for (int32_t i : selection)
        if (i >= 0 && static_cast<size_t>(i) < count) targets.push_back(static_cast<size_t>(i));
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

std::vector<int32_t> SpedUpDelays(std::span<const int32_t> delaysMs, double speed) {
    std::vector<double> starts;
    double at = 0;
    for (int32_t d : delaysMs) {
        // Each start is the unscaled time before that entry divided by speed: delays 100, 100, 100
        // at speed 3 give starts 0, 33.3 and 66.7 and an end of 100, all still unrounded here.
        starts.push_back(at / speed);
        at += d;
    }
    return DelaysKeepingTime(starts, at / speed);
}

TMerge PlanDuplicateMerge(std::span<const size_t> checked, std::span<const int32_t> delaysMs,
                          const TEntryPicture& pictureOf) {
    TMerge merge;
    size_t keeper = 0;
    TRaster kept;
    int32_t runCs = 0;
    bool merged = false;
    // Records a run only when it absorbed at least one entry, so a picture with no look-alike
    // keeps its own delay.
    const auto closeRun = [&] {
        if (merged) merge.RunDelayCs.emplace_back(keeper, runCs);
    };
    for (size_t n = 0; n < checked.size(); ++n) {
        TRaster picture = pictureOf(checked[n]);
        const int32_t cs = DelayToCentiseconds(delaysMs[n]);
        // Each picture is compared with the run's first, not its neighbour, so a slow drift ends
        // the run; n > 0 keeps the empty default raster out. Pictures A, A, B at 5, 6, 7
        // hundredths doom the second and give the first 11.
        if (n > 0 && PicturesLookAlike(kept, picture)) {
            merge.Doomed.push_back(checked[n]);
            runCs += cs;
            merged = true;
            continue;
        }
        closeRun();
        keeper = checked[n];
        kept = std::move(picture);
        runCs = cs;
        merged = false;
    }
    closeRun();
    return merge;
}

std::vector<size_t> PlanIdleTrim(std::span<const size_t> checked, const TEntryPicture& pictureOf) {
    std::vector<size_t> doomed;
    if (checked.size() < 2) return doomed;
    TRaster previous = pictureOf(checked[0]);
    size_t lead = 0;  // checked entries still like the first
    // Neighbours are compared, so gradual change still counts as still. Pictures A A A B C C give
    // lead 2: entries 0 and 1 are doomed and 2 stays.
    while (lead + 1 < checked.size()) {
        TRaster next = pictureOf(checked[lead + 1]);
        if (!PicturesLookAlike(previous, next)) break;
        previous = std::move(next);
        ++lead;
    }
    for (size_t n = 0; n < lead; ++n) doomed.push_back(checked[n]);
    // If every picture looked alike, only the last entry is left already.
    if (lead + 1 < checked.size()) {
        previous = pictureOf(checked.back());
        // Stopping above lead + 1 spares the picture after the still start; in A A A B C C entry 5
        // is doomed, then B against C stops the walk.
        for (size_t n = checked.size() - 1; n > lead + 1; --n) {
            TRaster before = pictureOf(checked[n - 1]);
            if (!PicturesLookAlike(before, previous)) break;
            doomed.push_back(checked[n]);
            previous = std::move(before);
        }
    }
    return doomed;
}

}  // namespace loopsmith::strip_detail

namespace loopsmith {

bool PicturesLookAlike(const TRaster& a, const TRaster& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    if (a.HasAlphaChannel() != b.HasAlphaChannel()) return false;
    // Video encoders leave a little noise on held frames; a real change
    // moves many pixels far, or some pixels very far.
    constexpr int kNoise = 12;
    const int64_t pixels = int64_t{a.Width()} * a.Height();
    // One pixel in a thousand may pass the noise, and the mean difference must stay at most 2: 100
    // by 100 allows 10 such pixels and a total of 20000. Below 1000 pixels none may.
    const int64_t allowed = pixels / 1000;
    int64_t off = 0, total = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            // A pixel's difference is its largest channel difference, alpha included.
            const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                                    std::abs(a.Alpha(x, y) - b.Alpha(x, y))});
            total += d;
            if (d > kNoise && ++off > allowed) return false;
        }
    return total <= pixels * 2;
}

}  // namespace loopsmith
