#pragma once
// A lower frame rate for the same animation: every k-th checked entry stays
// on screen for as long as it and the entries dropped after it did.

#include <cstdint>
#include <vector>

#include "render/export.h"

namespace loopsmith {

// The checked entries at checked positions 0, k, 2k, ... stay; each gets
// the delays its group had (itself and the k - 1 dropped after it, each as
// the export would write it at its place) added up as its own, so delays
// stay whole hundredths and the animation lasts exactly as long. The
// dropped entries leave the list; unchecked ones stay where they are.
// `keptFrom`, when given, gets the index in `list` of each entry of the result.
std::vector<TFrameListEntry> KeepEveryNthEntry(const std::vector<TFrameListEntry>& list, int32_t keepEvery,
                                               int32_t settingMs, std::vector<int32_t>* keptFrom = nullptr);

// Sets SourceDelayMs of checked entries read from an animation that lack
// one, from their files, so a frame drop adds up the delays the export
// would write. Entries whose file cannot be read keep what they had.
void FillSourceDelays(std::vector<TFrameListEntry>& list);

}  // namespace loopsmith
