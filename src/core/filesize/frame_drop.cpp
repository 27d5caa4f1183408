#include "filesize/frame_drop.h"

#include <algorithm>
#include <memory>
#include <string>

#include "edit/frame_timing.h"
#include "formats/detect.h"
#include "frames/frame_source.h"

namespace loopsmith {

std::vector<TFrameListEntry> KeepEveryNthEntry(const std::vector<TFrameListEntry>& list, int32_t keepEvery,
                                               int32_t settingMs, std::vector<int32_t>* keptFrom) {
    keepEvery = std::max(keepEvery, 1);
    std::vector<TFrameListEntry> kept;
    std::vector<int32_t> from;
    // The kept entry of the group being summed, as an index into `kept`.
    size_t group = 0;
    int32_t position = 0;  // among the checked entries
    for (size_t i = 0; i < list.size(); ++i) {
        const TFrameListEntry& entry = list[i];
        if (!entry.Rec.Checked) {
            kept.push_back(entry);
            from.push_back(static_cast<int32_t>(i));
            continue;
        }
        // Summed in hundredths, as each is written: milliseconds would round
        // differently once added up.
        const int32_t delayCs = DelayToCentiseconds(EntryDelayMs(entry.Rec, settingMs, position));
        if (position % keepEvery == 0) {
            group = kept.size();
            kept.push_back(entry);
            kept.back().Rec.DelayMs = 0;
            from.push_back(static_cast<int32_t>(i));
        }
        *kept[group].Rec.DelayMs += delayCs * 10;
        ++position;
    }
    if (keptFrom) *keptFrom = std::move(from);
    return kept;
}

void FillSourceDelays(std::vector<TFrameListEntry>& list) {
    // One file open at a time: an animation's source holds all its bytes,
    // and a list's entries of one file mostly come together.
    std::string openName;
    std::unique_ptr<TFrameSource> source;  // null when that file is no animation
    for (TFrameListEntry& entry : list) {
        if (!entry.Rec.Checked || entry.Rec.DelayMs || entry.Rec.SourceDelayMs) continue;
        if (entry.FullPath != openName) {
            openName = entry.FullPath;
            source.reset();
            // Only an animation's frames carry delays; other files are not opened.
            if (FrameFormatOf(ResolveFileFormat(entry.FullPath))->Layout == TFrameLayout::Animation) {
                TOpenedFrames opened = OpenFrames(entry.FullPath);
                if (opened.Status.Ok()) source = std::move(opened.Source);
            }
        }
        if (!source) continue;
        TIOParams params;
        try {
            if (source->ReadParams(entry.Rec.FrameIndex, params).Ok()) entry.Rec.SourceDelayMs = params.GifDelay * 10;
        } catch (const std::exception&) {
            // A frame whose parameters cannot be read keeps the setting's delay.
        }
    }
}

}  // namespace loopsmith
