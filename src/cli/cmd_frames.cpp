/*
 * Runs the frames command, which prints one JSON line per entry and can dump each picture as a
 * PNG. Plain files with no entry-changing option take the strip path: each file is loaded into a
 * thumbnail strip through a multi-image loader, and its frames are reported as read. An entry
 * list, a project or any entry-changing option goes instead through listEditedEntries, which
 * builds the list, applies the strip commands and renders each entry on its own. Both paths return
 * exit 1 at the first PNG that cannot be written.
 */
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "edit/frame_timing.h"
#include "entry_options.h"
#include "png_writer.h"
#include "imaging/file_kind.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "util/stream.h"

namespace loopsmith::cli {

namespace {

const char* kHelp =
    "Usage: loopsmith-cli frames [--dump DIR] [--start S] [--end S] [--fps N] [--reverse]\n"
    "                            [--yoyo] [--speed F] [--dedup] [--crop X,Y,W,H]\n"
    "                            (FILE... | --entries LIST | --project FILE)\n"
    "Adds the files, in the order given, to an empty frame list and prints one\n"
    "JSON object per entry: index, file, frame (index within its file),\n"
    "delay_ms, width and height (the full size of the entry's picture) and\n"
    "kind (the file kind's name, e.g. \"fkGIF\").\n"
    "--dump DIR writes each entry's full picture as DIR/00000.png, ... (RGBA),\n"
    "after every option below (the crop included).\n"
    "With any option below, delay_ms is the delay the entry is saved with\n"
    "(its own, else its GIF frame's, else 100) and file is the entry's file.\n"
    "Exit status 0 with at least one entry, 1 with none or when a picture\n"
    "cannot be written.\n";

// Zero-padded to five digits so the names sort in entry order; for example, index 42 gives
// "00042.png", and larger indices simply grow wider.
std::string dumpName(int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.png", index);
    return name;
}

// A failed write ends the run: the next picture would meet the same full
// disk or refusing folder.
bool dump(const std::filesystem::path& name, const TRaster& picture) {
    // The failure is printed with the error's reason, and the false answer makes every caller
    // return exit 1 at once.
    try {
        WriteRgbaPng(name, picture);
        return true;
    } catch (const EFileError& e) {
        std::fprintf(stderr, "Cannot write %s: %s.\n", name.c_str(), e.reason().c_str());
        return false;
    }
}

// The entries after the range, the list or project and the strip
// commands, each read afresh as it is saved.
int listEditedEntries(const std::vector<std::string>& files, const TEntryOptions& options,
                      const std::optional<TProject>& project, const std::string& dumpDir) {
    // Unreadable files are printed before any entry line and never change this path's exit status.
    TUnreadFiles unread;
    TEntryList list = project                        ? project->Entries
                      : options.EntryList.empty() ? ExpandFiles(files, options.Range, unread)
                                                   : ReadEntryList(options.EntryList);
    for (const auto& [file, why] : unread) std::fprintf(stderr, "%s: %s.\n", file.c_str(), why.c_str());
    // A command-line crop wins over the project's crop; with neither, no crop is passed.
    const std::optional<TPixelRect> crop = options.Crop ? options.Crop : project ? project->Settings.Crop : std::nullopt;
    TImageView view;
    // Unlike export, the strip commands here use the thumbnail default delay and render with no
    // export settings (nullptr).
    ApplyStripCommands(list, options, kDefaultThumbDelayMs,
                       [&](size_t i) { return RenderEntryPicture(view, list[i], crop, nullptr); });
    int32_t written = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const TFrameListEntry& entry = list[i];
        // Every entry is rendered afresh into the one shared view. An entry that fails is reported
        // with its file and frame, then skipped; it is not counted as written and the run goes on.
        if (const TReadStatus read = RenderEntry(entry, crop, nullptr, view); !read.Ok()) {
            std::fprintf(stderr, "%s: frame %d: %s.\n", entry.FullPath.c_str(), entry.Rec.FrameIndex, read.Text().c_str());
            continue;
        }
        const TRaster& picture = view.Bitmap();
        const auto index = static_cast<int32_t>(i);
        // Width and height are those of the rendered bitmap, the crop included. delay_ms falls
        // back to the thumbnail default, and the kind is detected from the entry's file by the
        // view.
        nlohmann::ordered_json line = {{"index", index},
                                       {"file", entry.FullPath},
                                       {"frame", entry.Rec.FrameIndex},
                                       {"delay_ms", EntryDelayMs(entry.Rec, kDefaultThumbDelayMs, index)},
                                       {"width", picture.Width()},
                                       {"height", picture.Height()},
                                       {"kind", FileKindName(view.DetectKind(entry.FullPath))}};
        // The key appears only for unchecked entries; lines for checked entries have no checked
        // key.
        if (!entry.Rec.Checked) line["checked"] = false;
        std::printf("%s\n", line.dump().c_str());
        ++written;
        // Dumps are named by list index, so an entry that failed to render leaves a gap in the
        // numbering.
        if (!dumpDir.empty() && !dump(std::filesystem::path(dumpDir) / dumpName(index), picture)) return kExitFailed;
    }
    // Exit 0 needs at least one entry rendered; a failed dump has already returned 1.
    return written > 0 ? kExitOk : kExitFailed;
}

}  // namespace

int RunFrames(const Args& args) {
    const std::optional<TProject> project = ProjectOfArguments(args);
    std::string dumpDir;
    std::vector<std::string> files;
    TEntryOptions entryOptions;
    const auto option = [&](const std::string& arg, size_t& i) {
        // Entry options get the first look, so --dump is tested only on arguments they decline.
        if (ParseEntryOption(args, i, entryOptions)) return true;
        if (arg != "--dump") return false;
        dumpDir = OptionValue(args, i);
        return true;
    };
    const auto operand = [&](const std::string& arg) { files.push_back(arg); };
    const std::string help = std::string(kHelp) + kEntryOptionsHelp;
    if (!ParseArguments(args, "frames", help.c_str(), option, operand)) return kExitOk;
    const int sources = !files.empty() + !entryOptions.EntryList.empty() + !entryOptions.Project.empty();
    if (sources == 0) throw UsageError{"frames needs at least one file."};
    if (sources > 1) throw UsageError{"frames takes files, --entries or --project, one of them."};
    // The folder is made before anything is read, so a folder that cannot be made ends the command
    // with exit 1 and no JSON lines.
    if (!dumpDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dumpDir, ec);
        if (ec) {
            std::fprintf(stderr, "Cannot make the folder %s: %s.\n", dumpDir.c_str(), ec.message().c_str());
            return kExitFailed;
        }
    }
    if (files.empty() || entryOptions.ChangesEntries()) return listEditedEntries(files, entryOptions, project, dumpDir);

    TThumbStrip strip;
    // Dumping needs the pictures at full size, not the strip's previews.
    if (!dumpDir.empty()) strip.SetThumbSize(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
    TMultiImageIO loader;
    // Full pictures are written as rendered, not as thumbnails are made.
    if (!dumpDir.empty()) {
        loader.AviFrameSource = AccurateAviFrameSource();
        loader.MediaFrameSource = AccurateMediaFrameSource();
    }
    // The loader appends frames to the strip it is attached to, so the strip's ImageCount before
    // and after a load brackets one file's frames.
    loader.AttachMView(&strip);
    for (const std::string& file : files) {
        const int32_t first = strip.ImageCount();
        // An empty reason means the whole file was read. A reason given after some frames were
        // added is printed as a partial read, e.g. "stopped after 3 frames: ...", while no frames
        // at all prints the reason alone.
        std::string why = LoadFramesOf(loader, file);
        if (strip.ImageCount() == first) {
            if (why.empty()) why = "no frames could be read from this file";
            std::fprintf(stderr, "%s: %s.\n", file.c_str(), why.c_str());
            continue;
        }
        if (!why.empty())
            std::fprintf(stderr, "%s: %s.\n", file.c_str(), StoppedAfter(strip.ImageCount() - first, why).c_str());
        for (int32_t i = first; i < strip.ImageCount(); ++i) {
            const TThumbEntry& entry = strip.Entry(i);
            // Here index runs through the whole strip, while frame counts within this file. For
            // example, a second file following a 3-frame GIF starts at index 3, frame 0.
            nlohmann::ordered_json line = {{"index", i},
                                   {"file", file},
                                   {"frame", i - first},
                                   {"delay_ms", entry.DelayMs},
                                   {"width", entry.OriginalWidth},
                                   {"height", entry.OriginalHeight},
                                   {"kind", FileKindName(loader.EntryParams(i).FileKind)}};
            std::printf("%s\n", line.dump().c_str());
            if (!dumpDir.empty() && !dump(std::filesystem::path(dumpDir) / dumpName(i), entry.Picture))
                return kExitFailed;
        }
    }
    // Exit 1 only when no file gave a single frame; files that failed alongside ones that were
    // read still leave the status at 0.
    return strip.ImageCount() > 0 ? kExitOk : kExitFailed;
}

}  // namespace loopsmith::cli
