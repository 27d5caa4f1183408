#pragma once
// The delay each entry is saved and played with.

#include <cstdint>

#include "render/export.h"
#include "util/delay_timing.h"

namespace loopsmith {

// The delay, in ms, the entry written as frame k gets: its own; else,
// after the first frame, the delay its animation frame carries; else the
// setting. The ms form of FrameDelayCs, for entries whose source delay is known.
int32_t EntryDelayMs(const TFrameEntryRec& rec, int32_t settingMs, int32_t k);

}  // namespace loopsmith
