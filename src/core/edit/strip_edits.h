#pragma once
// Commands on the frame list after adding: each works on the selected
// entries, or on all of them when none is selected, and keeps the rest
// where they are.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "imaging/raster.h"
#include "render/export.h"

namespace loopsmith {

using TEntryList = std::vector<TFrameListEntry>;
// Selected entry indices, ascending; empty means every entry.
using TSelection = std::span<const int32_t>;
// The picture entry i is written with (the caller renders and may cache).
using TEntryPicture = std::function<TRaster(size_t i)>;

// The selected entries in reverse order, in the places they held.
void ReverseEntries(TEntryList& list, TSelection selection);

// The selected entries followed, after the last of them, by the same in
// reverse without the two ends: n entries become 2n - 2 (1 stays 1).
void YoYoEntries(TEntryList& list, TSelection selection);

// Copies of the selected entries, in order, after the last of them.
void DuplicateEntries(TEntryList& list, TSelection selection);

// The selected entries play `speed` times as fast: each gets its delay
// (EntryDelayMs at its place) divided by `speed` as its own, rounded so that
// every start stays on the scaled time.
void SpeedUpEntries(TEntryList& list, TSelection selection, double speed, int32_t settingMs);

// Runs of consecutive checked entries among the selected ones whose
// pictures look alike become their first entry, with the delays of the run
// added as its own.
void RemoveDuplicateFrames(TEntryList& list, TSelection selection, int32_t settingMs, const TEntryPicture& pictureOf);

// The still start and end of a recording: checked entries before the first
// change of picture, and after the last, are removed (one of each still
// picture stays).
void TrimIdleEnds(TEntryList& list, const TEntryPicture& pictureOf);

// Same size and, but for encoding noise, the same pixels and alpha.
bool PicturesLookAlike(const TRaster& a, const TRaster& b);

}  // namespace loopsmith
