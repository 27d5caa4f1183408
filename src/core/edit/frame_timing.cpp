#include "edit/frame_timing.h"

#include <algorithm>
#include <cmath>

namespace loopsmith {

namespace {

int64_t toHundredths(double ms) { return std::llround(ms / 10.0); }

}  // namespace

std::vector<int32_t> DelaysKeepingTime(std::span<const double> startsMs, double endMs) {
    std::vector<int32_t> delays;
    delays.reserve(startsMs.size());
    for (size_t k = 0; k < startsMs.size(); ++k) {
        const double next = k + 1 < startsMs.size() ? startsMs[k + 1] : endMs;
        const int64_t cs = toHundredths(next) - toHundredths(startsMs[k]);
        delays.push_back(static_cast<int32_t>(std::clamp<int64_t>(cs * 10, kMinComputedDelayMs, 655350)));
    }
    return delays;
}

int32_t EntryDelayMs(const TFrameEntryRec& rec, int32_t settingMs, int32_t k) {
    if (rec.DelayMs) return *rec.DelayMs;
    if (k > 0 && rec.SourceDelayMs) return *rec.SourceDelayMs;
    return settingMs;
}

}  // namespace loopsmith
