/*
 * Returns the entry's own delay, else its source delay when k > 0, else settingMs.
 */
#include "edit/frame_timing.h"

namespace loopsmith {

int32_t EntryDelayMs(const TFrameEntryRec& rec, int32_t settingMs, int32_t k) {
    if (rec.DelayMs) return *rec.DelayMs;
    if (k > 0 && rec.SourceDelayMs) return *rec.SourceDelayMs;
    return settingMs;
}

}  // namespace loopsmith
