#include "edit/strip_edits.h"

#include <algorithm>
#include <cstdlib>

#include "edit/frame_timing.h"

namespace loopsmith {

namespace {

// The indices a command works on: the valid selected ones, or all.
std::vector<size_t> targetsOf(const TEntryList& list, TSelection selection) {
    std::vector<size_t> targets;
    if (selection.empty()) {
        for (size_t i = 0; i < list.size(); ++i) targets.push_back(i);
        return targets;
    }
    for (int32_t i : selection)
        if (i >= 0 && static_cast<size_t>(i) < list.size()) targets.push_back(static_cast<size_t>(i));
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

// The frame number entry i is written as: checked entries before it.
int32_t outputIndexOf(const TEntryList& list, size_t i) {
    int32_t k = 0;
    for (size_t j = 0; j < i; ++j) k += list[j].Rec.Checked ? 1 : 0;
    return k;
}

int32_t delayMsAt(const TEntryList& list, size_t i, int32_t settingMs) {
    return EntryDelayMs(list[i].Rec, settingMs, outputIndexOf(list, i));
}

void insertAfterLast(TEntryList& list, const std::vector<size_t>& targets, const TEntryList& added) {
    if (targets.empty()) return;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(targets.back() + 1), added.begin(), added.end());
}

// Checked target indices, in order.
std::vector<size_t> checkedOf(const TEntryList& list, const std::vector<size_t>& targets) {
    std::vector<size_t> checked;
    for (size_t i : targets)
        if (list[i].Rec.Checked) checked.push_back(i);
    return checked;
}

void eraseIndices(TEntryList& list, std::vector<size_t> doomed) {
    std::sort(doomed.begin(), doomed.end());
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
}

}  // namespace

void ReverseEntries(TEntryList& list, TSelection selection) {
    const std::vector<size_t> targets = targetsOf(list, selection);
    for (size_t a = 0, b = targets.size(); a + 1 < b; ++a, --b) std::swap(list[targets[a]], list[targets[b - 1]]);
}

void YoYoEntries(TEntryList& list, TSelection selection) {
    const std::vector<size_t> targets = targetsOf(list, selection);
    TEntryList back;
    for (size_t k = targets.size() - std::min<size_t>(targets.size(), 1); k-- > 1;) back.push_back(list[targets[k]]);
    insertAfterLast(list, targets, back);
}

void DuplicateEntries(TEntryList& list, TSelection selection) {
    const std::vector<size_t> targets = targetsOf(list, selection);
    TEntryList copies;
    for (size_t i : targets) copies.push_back(list[i]);
    insertAfterLast(list, targets, copies);
}

void SpeedUpEntries(TEntryList& list, TSelection selection, double speed, int32_t settingMs) {
    if (!(speed > 0)) return;
    const std::vector<size_t> targets = targetsOf(list, selection);
    std::vector<double> starts;
    double at = 0;
    for (size_t i : targets) {
        starts.push_back(at / speed);
        at += delayMsAt(list, i, settingMs);
    }
    const std::vector<int32_t> delays = DelaysKeepingTime(starts, at / speed);
    for (size_t k = 0; k < targets.size(); ++k) list[targets[k]].Rec.DelayMs = delays[k];
}

void RemoveDuplicateFrames(TEntryList& list, TSelection selection, int32_t settingMs, const TEntryPicture& pictureOf) {
    const std::vector<size_t> checked = checkedOf(list, targetsOf(list, selection));
    std::vector<size_t> doomed;
    size_t keeper = 0;
    TRaster kept;
    int32_t runCs = 0;
    const auto closeRun = [&] {
        if (!doomed.empty() && doomed.back() > keeper) list[keeper].Rec.DelayMs = runCs * 10;
    };
    for (size_t n = 0; n < checked.size(); ++n) {
        const size_t i = checked[n];
        TRaster picture = pictureOf(i);
        const int32_t cs = DelayToCentiseconds(delayMsAt(list, i, settingMs));
        if (n > 0 && PicturesLookAlike(kept, picture)) {
            doomed.push_back(i);
            runCs += cs;
            continue;
        }
        closeRun();
        keeper = i;
        kept = std::move(picture);
        runCs = cs;
    }
    closeRun();
    eraseIndices(list, doomed);
}

void TrimIdleEnds(TEntryList& list, const TEntryPicture& pictureOf) {
    const std::vector<size_t> checked = checkedOf(list, targetsOf(list, {}));
    if (checked.size() < 2) return;
    std::vector<size_t> doomed;
    TRaster previous = pictureOf(checked[0]);
    size_t lead = 0;  // checked entries still like the first
    while (lead + 1 < checked.size()) {
        TRaster next = pictureOf(checked[lead + 1]);
        if (!PicturesLookAlike(previous, next)) break;
        previous = std::move(next);
        ++lead;
    }
    for (size_t n = 0; n < lead; ++n) doomed.push_back(checked[n]);
    if (lead + 1 < checked.size()) {
        previous = pictureOf(checked.back());
        for (size_t n = checked.size() - 1; n > lead + 1; --n) {
            TRaster before = pictureOf(checked[n - 1]);
            if (!PicturesLookAlike(before, previous)) break;
            doomed.push_back(checked[n]);
            previous = std::move(before);
        }
    }
    eraseIndices(list, doomed);
}

bool PicturesLookAlike(const TRaster& a, const TRaster& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    if (a.HasAlphaChannel() != b.HasAlphaChannel()) return false;
    // Video encoders leave a little noise on held frames; a real change
    // moves many pixels far, or some pixels very far.
    constexpr int kNoise = 12;
    const int64_t pixels = int64_t{a.Width()} * a.Height();
    const int64_t allowed = pixels / 1000;
    int64_t off = 0, total = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                                    std::abs(a.Alpha(x, y) - b.Alpha(x, y))});
            total += d;
            if (d > kNoise && ++off > allowed) return false;
        }
    return total <= pixels * 2;
}

}  // namespace loopsmith
