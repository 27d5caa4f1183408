#pragma once
// The entries a command works on: files, an entry list or a project,
// a range and rate for videos, and the strip commands, shared by frames
// and export.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "edit/project_file.h"
#include "edit/strip_edits.h"
#include "video/video_range.h"

namespace loopsmith {
class TMultiImageIO;
}

namespace loopsmith::cli {

extern const char* const kEntryOptionsHelp;

struct TEntryOptions {
    TVideoRange Range;
    bool Reverse = false;
    bool YoYo = false;
    bool Dedup = false;
    std::optional<double> Speed;
    std::optional<TPixelRect> Crop;
    std::string EntryList;  // --entries
    std::string Project;    // --project

    // Anything beyond adding the files as they are.
    bool ChangesEntries() const { return !Range.IsWhole() || Reverse || YoYo || Dedup || Speed || Crop; }
};

// Takes one of the shared options at args[i] (and its value); false for
// any other argument.
bool ParseEntryOption(const Args& args, size_t& i, TEntryOptions& options);

// The value of --project among the arguments, read before the other
// options so that they apply on top of its settings; none without one.
std::optional<TProject> ProjectOfArguments(const Args& args);

// Files that gave no entries, or only some, with the reason.
using TUnreadFiles = std::vector<std::pair<std::string, std::string>>;

// Adds the file's frames to the loader's strip; why it stopped early, or
// empty when every frame came in.
std::string LoadFramesOf(TMultiImageIO& loader, const std::string& file);

// The entries of the files, added one after another; a video's by the range.
TEntryList ExpandFiles(const std::vector<std::string>& files, const TVideoRange& range, TUnreadFiles& unread);

// The entries a list file names, one "FRAME<TAB>FILE[<TAB>DELAY]" per line.
TEntryList ReadEntryList(const std::string& listFile);

// Dedup, reverse, yo-yo and speed, in that order, on every entry.
void ApplyStripCommands(TEntryList& list, const TEntryOptions& options, int32_t settingMs,
                        const TEntryPicture& pictureOf);

// The entry's picture as it is written: read, cropped and, with settings,
// brought to the output size. Empty when it cannot be read.
TRaster RenderEntryPicture(TImageView& view, const TFrameListEntry& entry, const std::optional<TPixelRect>& crop,
                           const TExportSettings* output);

}  // namespace loopsmith::cli
