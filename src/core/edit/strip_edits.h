#pragma once
// Commands on the frame list after adding: each works on the selected
// entries, or on all of them when none is selected, and keeps the rest
// where they are. They take any list whose entries carry a `Rec`
// (TFrameEntryRec): the engine's TFrameListEntry, or a window's own items,
// which travel whole with their entries.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "edit/frame_timing.h"
#include "imaging/raster.h"
#include "render/export.h"

namespace loopsmith {

using TEntryList = std::vector<TFrameListEntry>;
// Selected entry indices, ascending; empty means every entry.
using TSelection = std::span<const int32_t>;
// The picture entry i is written with (the caller renders and may cache).
using TEntryPicture = std::function<TRaster(size_t i)>;

template <class T>
concept EntryWithRec = requires(T entry) {
    { entry.Rec } -> std::convertible_to<TFrameEntryRec>;
};

// Same size and, but for encoding noise, the same pixels and alpha.
bool PicturesLookAlike(const TRaster& a, const TRaster& b);

namespace strip_detail {

// The indices a command works on: the valid selected ones, or all.
std::vector<size_t> TargetsOf(size_t count, TSelection selection);

// The frame number entry i is written as: checked entries before it.
template <EntryWithRec E>
int32_t OutputIndexOf(const std::vector<E>& list, size_t i) {
    int32_t k = 0;
    for (size_t j = 0; j < i; ++j) k += list[j].Rec.Checked ? 1 : 0;
    return k;
}

template <EntryWithRec E>
int32_t DelayMsAt(const std::vector<E>& list, size_t i, int32_t settingMs) {
    return EntryDelayMs(list[i].Rec, settingMs, OutputIndexOf(list, i));
}

template <EntryWithRec E>
void InsertAfterLast(std::vector<E>& list, const std::vector<size_t>& targets, const std::vector<E>& added) {
    if (targets.empty()) return;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(targets.back() + 1), added.begin(), added.end());
}

template <EntryWithRec E>
std::vector<size_t> CheckedOf(const std::vector<E>& list, const std::vector<size_t>& targets) {
    std::vector<size_t> checked;
    for (size_t i : targets)
        if (list[i].Rec.Checked) checked.push_back(i);
    return checked;
}

template <EntryWithRec E>
void EraseIndices(std::vector<E>& list, std::vector<size_t> doomed) {
    std::sort(doomed.begin(), doomed.end());
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
}

// Scaled starts of the targets, as SpeedUpEntries gives them their delays.
std::vector<int32_t> SpedUpDelays(std::span<const int32_t> delaysMs, double speed);

// Which checked targets merge into which: for each kept entry the
// delay of its run, in hundredths; the rest are removed.
struct TMerge {
    std::vector<size_t> Doomed;
    std::vector<std::pair<size_t, int32_t>> RunDelayCs;  // kept entry, delay of its run
};
TMerge PlanDuplicateMerge(std::span<const size_t> checked, std::span<const int32_t> delaysMs,
                          const TEntryPicture& pictureOf);
std::vector<size_t> PlanIdleTrim(std::span<const size_t> checked, const TEntryPicture& pictureOf);

}  // namespace strip_detail

// The selected entries in reverse order, in the places they held.
template <EntryWithRec E>
void ReverseEntries(std::vector<E>& list, TSelection selection) {
    const std::vector<size_t> targets = strip_detail::TargetsOf(list.size(), selection);
    for (size_t a = 0, b = targets.size(); a + 1 < b; ++a, --b) std::swap(list[targets[a]], list[targets[b - 1]]);
}

// The selected entries followed, after the last of them, by the same in
// reverse without the two ends: n entries become 2n - 2 (1 stays 1).
template <EntryWithRec E>
void YoYoEntries(std::vector<E>& list, TSelection selection) {
    const std::vector<size_t> targets = strip_detail::TargetsOf(list.size(), selection);
    std::vector<E> back;
    for (size_t k = targets.size() - std::min<size_t>(targets.size(), 1); k-- > 1;) back.push_back(list[targets[k]]);
    strip_detail::InsertAfterLast(list, targets, back);
}

// Copies of the selected entries, in order, after the last of them.
template <EntryWithRec E>
void DuplicateEntries(std::vector<E>& list, TSelection selection) {
    const std::vector<size_t> targets = strip_detail::TargetsOf(list.size(), selection);
    std::vector<E> copies;
    for (size_t i : targets) copies.push_back(list[i]);
    strip_detail::InsertAfterLast(list, targets, copies);
}

// The selected entries play `speed` times as fast: each gets its delay
// (EntryDelayMs at its place) divided by `speed` as its own, rounded so that
// every start stays on the scaled time.
template <EntryWithRec E>
void SpeedUpEntries(std::vector<E>& list, TSelection selection, double speed, int32_t settingMs) {
    if (!(speed > 0)) return;
    const std::vector<size_t> targets = strip_detail::TargetsOf(list.size(), selection);
    std::vector<int32_t> delays;
    for (size_t i : targets) delays.push_back(strip_detail::DelayMsAt(list, i, settingMs));
    const std::vector<int32_t> sped = strip_detail::SpedUpDelays(delays, speed);
    for (size_t k = 0; k < targets.size(); ++k) list[targets[k]].Rec.DelayMs = sped[k];
}

// Runs of consecutive checked entries among the selected ones whose
// pictures look alike become their first entry, with the delays of the run
// added as its own.
template <EntryWithRec E>
void RemoveDuplicateFrames(std::vector<E>& list, TSelection selection, int32_t settingMs,
                           const TEntryPicture& pictureOf) {
    const std::vector<size_t> checked =
        strip_detail::CheckedOf(list, strip_detail::TargetsOf(list.size(), selection));
    std::vector<int32_t> delays;
    for (size_t i : checked) delays.push_back(strip_detail::DelayMsAt(list, i, settingMs));
    const strip_detail::TMerge merge = strip_detail::PlanDuplicateMerge(checked, delays, pictureOf);
    for (const auto& [kept, cs] : merge.RunDelayCs) list[kept].Rec.DelayMs = cs * 10;
    strip_detail::EraseIndices(list, merge.Doomed);
}

// The still start and end of a recording: checked entries before the first
// change of picture, and after the last, are removed (one of each still
// picture stays).
template <EntryWithRec E>
void TrimIdleEnds(std::vector<E>& list, const TEntryPicture& pictureOf) {
    const std::vector<size_t> checked = strip_detail::CheckedOf(list, strip_detail::TargetsOf(list.size(), {}));
    strip_detail::EraseIndices(list, strip_detail::PlanIdleTrim(checked, pictureOf));
}

}  // namespace loopsmith
