/*
 * Gathers the entries a command works on and the options that shape them. ParseEntryOption fills a
 * TEntryOptions from the shared options. ProjectOfArguments reads a --project file ahead of the
 * other options. ExpandFiles turns plain files into entries: a video with a range set goes through
 * PickVideoFrames, and every other file is loaded through a TMultiImageIO into a picture-less
 * TThumbStrip. ReadEntryList turns a list file into entries instead. ApplyStripCommands then edits
 * the resulting list, and RenderEntryPicture draws one entry into a caller's view.
 */
#include "entry_options.h"

#include <cmath>
#include <cstdlib>

#include "frames/frame_source.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "util/stream.h"

namespace loopsmith::cli {

// Help text for the options that ParseEntryOption accepts; commands print it with their own help.
const char* const kEntryOptionsHelp =
    "--start S, --end S (seconds, decimals allowed; start inclusive, end\n"
    "exclusive) and --fps N pick the frames of every video: the entry for time\n"
    "t = start + k / N is the last frame that starts at or before t, and its\n"
    "delay keeps real time (rates that do not divide 100 alternate delays).\n"
    "--reverse, --yoyo (then back, without repeating the ends), --speed F (F\n"
    "times as fast), --dedup (merges consecutive entries that look the same,\n"
    "adding their delays), --crop X,Y,W,H (in each source's pixels, clipped).\n"
    "--entries LIST names the entries one per line instead of files, as\n"
    "FRAME<TAB>FILE or FRAME<TAB>FILE<TAB>DELAY_MS (the frame's index in its file).\n"
    "--project FILE takes the entries and settings of a saved project; other\n"
    "options apply on top.\n";

namespace {

// Also used for --fps and --speed, which then narrow the range further. The value must be a whole
// strtod number: "1.5s" leaves end on 's' and is rejected.
double parseSeconds(const std::string& option, const std::string& value, double low) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // strtod on an empty string returns 0 with end at the terminator, so empty needs its own
    // check; the message shows low cut to an int.
    if (value.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > 1e7)
        throw UsageError{"Option " + option + " takes a number of at least " + std::to_string(static_cast<int>(low)) +
                         ", not \"" + value + "\"."};
    return v;
}

// X and Y take 0 or more, W and H 1 or more, each up to INT32_MAX. For example, "10,20,300,200"
// gives {10,20,300,200}, while "1,2,3,4,5" fails because its last field is "4,5".
TPixelRect parseCrop(const std::string& value) {
    int32_t v[4] = {};
    size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        // The fourth field runs to the end of the value instead of to a comma.
        const size_t comma = k < 3 ? value.find(',', at) : value.size();
        if (comma == std::string::npos) throw UsageError{"Option --crop takes X,Y,W,H, not \"" + value + "\"."};
        v[k] = ParseInt("--crop", value.substr(at, comma - at), k < 2 ? 0 : 1, 0x7fffffff);
        at = comma + 1;
    }
    return TPixelRect{v[0], v[1], v[2], v[3]};
}

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A video's entries by the range; false for a file that is not video.
bool pickVideo(const std::string& file, const TVideoRange& range, TEntryList& list, TUnreadFiles& unread) {
    TOpenedFrames opened = OpenFrames(file);
    // Returns false for a file that is not recognised as video, so ExpandFiles loads it as images
    // instead.
    if (!opened.Format || opened.Format->Layout != TFrameLayout::Video) return false;
    // A video that fails to open still counts as handled: it gives no entries, and its reason is
    // recorded.
    if (!opened.Status.Ok()) {
        unread.emplace_back(file, opened.Status.Text());
        return true;
    }
    // If the range holds no frame, the file is reported but still returns true, so it is not
    // loaded a second time as images.
    const std::vector<TPickedFrame> picked = PickVideoFrames(opened.Header.FrameCount, opened.Header.FrameTimeNum,
                                                             opened.Header.FrameTimeDen, range);
    if (picked.empty()) unread.emplace_back(file, "the range holds no frame of this video");
    for (const TPickedFrame& p : picked) {
        TFrameListEntry entry{file, fileNameOf(file), {}};
        entry.Rec.FrameIndex = p.Frame;
        entry.Rec.DelayMs = p.DelayMs;
        list.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

// OptionValue moves i onto the consumed value, so the caller's loop resumes after it. Returns
// false so the caller can try other option sets.
bool ParseEntryOption(const Args& args, size_t& i, TEntryOptions& o) {
    const std::string& arg = args[i];
    // Both bounds are limited to 0..1e7 here; how start and end relate is not checked.
    if (arg == "--start") o.Range.StartSeconds = parseSeconds(arg, OptionValue(args, i), 0);
    else if (arg == "--end") o.Range.EndSeconds = parseSeconds(arg, OptionValue(args, i), 0);
    else if (arg == "--fps") {
        o.Range.FramesPerSecond = parseSeconds(arg, OptionValue(args, i), 0);
        if (*o.Range.FramesPerSecond < 0.01 || *o.Range.FramesPerSecond > 1000)
            throw UsageError{"Option --fps takes a rate from 0.01 to 1000."};
    } else if (arg == "--reverse") o.Reverse = true;
    else if (arg == "--yoyo") o.YoYo = true;
    else if (arg == "--dedup") o.Dedup = true;
    else if (arg == "--speed") {
        o.Speed = parseSeconds(arg, OptionValue(args, i), 0);
        if (*o.Speed < 0.01 || *o.Speed > 100) throw UsageError{"Option --speed takes a factor from 0.01 to 100."};
    } else if (arg == "--crop") o.Crop = parseCrop(OptionValue(args, i));
    else if (arg == "--entries") o.EntryList = OptionValue(args, i);
    else if (arg == "--project") o.Project = OptionValue(args, i);
    else return false;
    return true;
}

// Only the first --project that has a following argument is read. A trailing --project with no
// value is skipped here and is left for OptionValue to reject. File errors and other failures both
// become UsageError, with the latter prefixed by the path.
std::optional<TProject> ProjectOfArguments(const Args& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--project") continue;
        try {
            return ReadProject(args[i + 1]);
        } catch (const EFileError& e) {
            throw UsageError{std::string("Cannot read the project ") + e.what() + "."};
        } catch (const std::exception& e) {
            throw UsageError{args[i + 1] + ": " + e.what() + "."};
        }
    }
    return std::nullopt;
}

std::string LoadFramesOf(TMultiImageIO& loader, const std::string& file) {
    try {
        loader.LoadFramesFromFile(file);
        // Empty means every frame loaded. An exception is reported by its message only when the
        // loader's status is still ok, since the status text names the failure more precisely.
        return loader.Status.Ok() ? std::string() : loader.Status.Text();
    } catch (const std::exception& e) {
        return loader.Status.Ok() ? e.what() : loader.Status.Text();
    }
}

// Videos go through pickVideo only when the range is not whole; otherwise they load frame by frame
// like any other file.
TEntryList ExpandFiles(const std::vector<std::string>& files, const TVideoRange& range, TUnreadFiles& unread) {
    TThumbStrip strip;
    // Entries are rendered afresh later; the strip needs no pictures.
    strip.FileLoader = [](const std::filesystem::path&, TRaster&, int32_t&, int32_t&) { return false; };
    TMultiImageIO loader;
    loader.AttachMView(&strip);
    TEntryList list;
    for (const std::string& file : files) {
        if (!range.IsWhole() && pickVideo(file, range, list, unread)) continue;
        // Frames are counted by how far the strip grows. For example, if the strip holds 5 and the
        // file adds 3, first is 5, the entries get indices 0..2, and "stopped after 3 frames" is
        // used if a reason came back.
        const int32_t first = strip.ImageCount();
        const std::string why = LoadFramesOf(loader, file);
        if (strip.ImageCount() == first)
            unread.emplace_back(file, why.empty() ? "no frames could be read from this file" : why);
        else if (!why.empty())
            unread.emplace_back(file, StoppedAfter(strip.ImageCount() - first, why));
        for (int32_t i = first; i < strip.ImageCount(); ++i) {
            TFrameListEntry entry{file, fileNameOf(file), {}};
            entry.Rec.FrameIndex = i - first;
            // Only GIF entries keep the delay the file gave the frame.
            if (loader.EntryParams(i).FileKind == fkGIF) entry.Rec.SourceDelayMs = strip.Entry(i).DelayMs;
            list.push_back(std::move(entry));
        }
    }
    return list;
}

TEntryList ReadEntryList(const std::string& listFile) {
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadWholeFile(listFile);
    } catch (const EFileError& e) {
        throw UsageError{std::string("Cannot read the entry list ") + e.what() + "."};
    }
    TEntryList list;
    const std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    // lineNo counts skipped lines too, so error messages match the file's own line numbers. A
    // final newline ends the loop without making an extra empty line.
    for (int lineNo = 1; start < text.size(); ++lineNo) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        // A tab with nothing after it is rejected. For example, "3\tclip.gif\t40" gives frame 3 of
        // clip.gif with a 40 ms delay.
        if (tab == std::string::npos || tab + 1 == line.size())
            throw UsageError{"Line " + std::to_string(lineNo) + " of the entry list is not FRAME<TAB>FILE[<TAB>DELAY]."};
        TFrameListEntry entry;
        entry.Rec.FrameIndex = ParseInt("--entries", line.substr(0, tab), 0, 0x7fffffff);
        std::string file = line.substr(tab + 1);
        // Only the second tab splits off the delay, so "3\ta\tb\tc" fails on a delay of "b\tc".
        if (const size_t second = file.find('\t'); second != std::string::npos) {
            entry.Rec.DelayMs = ParseInt("--entries", file.substr(second + 1), 0, 655350);
            file.resize(second);
        }
        entry.FullPath = file;
        entry.Caption = fileNameOf(file);
        list.push_back(std::move(entry));
    }
    return list;
}

// The order fixes the result: dedup merges neighbours before the list is mirrored, yo-yo mirrors
// the already reversed order, and speed scales the final delays, including the sums that dedup
// made.
void ApplyStripCommands(TEntryList& list, const TEntryOptions& o, int32_t settingMs, const TEntryPicture& pictureOf) {
    if (o.Dedup) RemoveDuplicateFrames(list, {}, settingMs, pictureOf);
    if (o.Reverse) ReverseEntries(list, {});
    if (o.YoYo) YoYoEntries(list, {});
    if (o.Speed) SpeedUpEntries(list, {}, *o.Speed, settingMs);
}

TRaster RenderEntryPicture(TImageView& view, const TFrameListEntry& entry, const std::optional<TPixelRect>& crop,
                           const TExportSettings* output) {
    // Any failure of RenderEntry yields an empty raster rather than a partly drawn one.
    if (!RenderEntry(entry, crop, output, view).Ok()) return {};
    return view.Bitmap();
}

}  // namespace loopsmith::cli
