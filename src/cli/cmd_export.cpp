/*
 * Runs the export command, which writes one GIF. It starts from a project's settings (if one is
 * given) and lets the options overwrite them. It gathers entries from files, an entry list or that
 * project, applies the strip commands, then writes the list either directly or through the
 * size-limited search when a maximum size is known. Lossy, the crop and the maximum size are
 * settled only after parsing ends. Every problem goes to standard error, and the exit status tells
 * full success (0), some entries or files left out (3) and failure (1) apart.
 */
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "cli.h"
#include "entry_options.h"
#include "filesize/size_limit.h"
#include "gif/gif_blocks.h"
#include "render/export.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "util/stream.h"

namespace loopsmith::cli {

namespace {

const char* kHelp =
    "Usage: loopsmith-cli export -o OUT.gif [--width W] [--height H] [--delay MS]\n"
    "                            [--mode stretch|fit|cut|none] [--remove-alpha] [--progress]\n"
    "                            [--quality standard|high|small] [--dither none|ordered|diffusion]\n"
    "                            [--colors N] [--optimize] [--lossy N]\n"
    "                            [--loop N] [--max-size SIZE] [--start S] [--end S] [--fps N]\n"
    "                            [--reverse] [--yoyo] [--speed F] [--dedup] [--crop X,Y,W,H]\n"
    "                            (FILE... | --entries LIST | --project FILE)\n"
    "Adds the files in the order given, checks every entry and saves the list as\n"
    "one looping animated GIF, as \"Save as\" does. Defaults: 200 x 100, 200 ms,\n"
    "stretch, alpha kept. A summary goes to standard error.\n"
    "--loop N plays the animation N times, 1 to 65536; 0, the default, forever.\n"
    "--quality high builds a better palette per frame that keeps static parts\n"
    "steady, writes each later frame as the area that changed, and where most of\n"
    "the picture moves lets the compressor move colours a little (--lossy 35);\n"
    "small adds --optimize and --lossy 50 (20 in the first frame, whose loss is\n"
    "seen longest). --colors 2..256 limits the palette; --optimize tries every\n"
    "way of writing the changed area; --lossy 0..200 lets the compressor move\n"
    "colours a little for a smaller file (0: not at all).\n"
    "Without these the file is the classic one; with standard quality they keep\n"
    "the classic palette of each frame.\n"
    "--max-size SIZE keeps the file within SIZE bytes (K and M: KiB and MiB, as\n"
    "in 9.5M): when the settings make it larger, fewer colours, then lossy\n"
    "compression, then every 2nd (3rd, 4th) frame, then a smaller picture are\n"
    "tried, as little as fits; what was chosen goes to standard error. When\n"
    "nothing fits, nothing is written.\n"
    "Exit status 0 when every entry was written, 3 when some were skipped, 1 when\n"
    "none was written or the file could not be created.\n";

// The value of a word option, one of `names`, as its position in the list.
int parseChoice(const std::string& option, const std::string& value, std::initializer_list<const char*> names) {
    // Answers the position of the matching name, which callers cast straight to an enum, so the
    // list order must match the enum's. When nothing matches, the loop has joined every name with
    // commas, e.g. "standard, high, small" for --quality.
    int i = 0;
    std::string list;
    for (const char* name : names) {
        if (value == name) return i;
        list += (i++ ? ", " : "") + std::string(name);
    }
    throw UsageError{option + " takes one of " + list + ", not \"" + value + "\"."};
}

// "10M", "512K", "9.5M" or plain bytes.
int64_t parseByteSize(const std::string& option, const std::string& value) {
    size_t used = 0;
    double n = -1;
    // A failed parse leaves used at 0 and n at -1, so the checks below reject it rather than
    // letting the exception escape.
    try {
        n = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    const std::string unit = value.substr(used);
    const double scale = unit == "K" || unit == "k" ? 1024.0 : unit == "M" || unit == "m" ? 1024.0 * 1024 : 1.0;
    const double bytes = n * scale;
    // Requiring a leading digit rejects what stod would accept, such as leading spaces, signs,
    // ".5" or "inf".
    const bool number = used > 0 && std::isdigit(static_cast<unsigned char>(value[0]));
    // The rest must be empty or exactly one of K, k, M, m, and the result must lie between 1 byte
    // and 1e15. For example, "9.5M" gives n 9.5, unit "M" and 9.5 * 1048576 = 9961472 bytes, while
    // "10MB" fails on its unit.
    if (!number || !(unit.empty() || scale > 1) || !(bytes >= 1 && bytes <= 1e15))
        throw UsageError{"Option " + option + " takes a size in bytes, or with K or M, not \"" + value + "\"."};
    // The cast truncates toward zero, so "1.5" becomes 1 byte.
    return static_cast<int64_t>(bytes);
}

// Redraws a 30-column bar in place by starting with a carriage return. For example, 7 of 21 done
// fills 7 * 30 / 21 = 10 columns. A total of 0 shows a full bar, and the line is ended only once
// done reaches total.
void drawProgress(int32_t done, int32_t total) {
    const int width = 30;
    const int filled = total > 0 ? done * width / total : width;
    std::fprintf(stderr, "\rExporting [%-*s] %d/%d", width, std::string(static_cast<size_t>(filled), '#').c_str(),
                 done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

int RunExport(const Args& args) {
    // A project found among the arguments supplies the starting settings; options parsed below
    // overwrite single fields of them.
    const std::optional<TProject> project = ProjectOfArguments(args);
    TExportSettings settings = project ? project->Settings : TExportSettings{};
    std::string output;
    // The bar is on by default only when standard error is a terminal; --progress turns it on
    // anyway.
    bool progress = isatty(STDERR_FILENO) != 0;
    std::vector<std::string> files;
    TEntryOptions entryOptions;
    // Held until parsing ends and then copied into the encode settings; when it is left unset, the
    // project's or the default lossy value stays.
    std::optional<int> lossy;
    std::optional<int64_t> maxSize;
    const auto option = [&](const std::string& arg, size_t& i) {
        // Each branch that takes a value advances i through OptionValue. An argument that no
        // branch claims falls to the shared render options, and their false answer lets
        // ParseArguments treat it as an unknown option or an operand.
        if (arg == "-o") output = OptionValue(args, i);
        else if (arg == "--delay") settings.DelayMs = ParseInt(arg, OptionValue(args, i), 10, 1000000);
        else if (arg == "--progress") progress = true;
        else if (ParseEntryOption(args, i, entryOptions)) return true;
        else if (arg == "--loop") settings.Encode.Loop = ParseInt(arg, OptionValue(args, i), 0, kMaxLoopPlays);
        else if (arg == "--quality")
            settings.Encode.Quality = static_cast<TGifQuality>(parseChoice(arg, OptionValue(args, i), {"standard", "high", "small"}));
        else if (arg == "--dither")
            settings.Encode.Dither = static_cast<TDither>(parseChoice(arg, OptionValue(args, i), {"none", "ordered", "diffusion"}));
        else if (arg == "--colors") settings.Encode.Colors = ParseInt(arg, OptionValue(args, i), 2, 256);
        else if (arg == "--optimize") settings.Encode.Optimize = true;
        else if (arg == "--lossy") lossy = ParseInt(arg, OptionValue(args, i), 0, 200);
        else if (arg == "--max-size") maxSize = parseByteSize(arg, OptionValue(args, i));
        else return ParseRenderOption(args, i, settings);
        return true;
    };
    const auto operand = [&](const std::string& arg) { files.push_back(arg); };
    // The help is the command's own text followed by the shared entry-option text; only its c_str
    // is passed, so this string must outlive the parse.
    const std::string help = std::string(kHelp) + kEntryOptionsHelp;
    if (!ParseArguments(args, "export", help.c_str(), option, operand)) return kExitOk;
    if (lossy) settings.Encode.Lossy = *lossy;
    // A crop from the command line replaces the project's crop; without one, the project's crop
    // (or none) stays.
    if (entryOptions.Crop) settings.Crop = entryOptions.Crop;
    // --max-size on the command line wins; only when it is absent is the project's limit taken.
    if (!maxSize && project) maxSize = project->MaxSizeBytes;
    if (output.empty()) throw UsageError{"export needs -o OUT.gif."};
    // Exactly one entry source is required; for example, files plus --entries counts 2 and is a
    // usage error.
    const int sources = !files.empty() + !entryOptions.EntryList.empty() + !entryOptions.Project.empty();
    if (sources == 0) throw UsageError{"export needs at least one file."};
    if (sources > 1) throw UsageError{"export takes files, --entries or --project, one of them."};

    TUnreadFiles unread;
    // A project's entries come first. Otherwise the files are expanded with the entry range,
    // collecting the ones that cannot be read in unread, or the entry list file is read.
    TEntryList list = project                             ? project->Entries
                      : entryOptions.EntryList.empty() ? ExpandFiles(files, entryOptions.Range, unread)
                                                        : ReadEntryList(entryOptions.EntryList);
    TImageView workView;
    // The strip commands edit the list in place. The callback renders entry i into workView with
    // the export crop and settings, and that same view is reused by the export below.
    ApplyStripCommands(list, entryOptions, settings.DelayMs, [&](size_t i) {
        return RenderEntryPicture(workView, list[i], settings.Crop, &settings);
    });
    TExportReport report;
    // A null callback turns the progress bar off.
    const TExportProgress shown = progress ? TExportProgress(drawProgress) : nullptr;
    std::optional<TSizeLimitResult> limited;
    // With an empty list no export runs at all and report stays default-constructed.
    if (!list.empty() && maxSize) {
        limited = ExportGifWithinSize(list, output, settings, *maxSize, workView, shown);
        report = limited->Report;
    } else if (!list.empty()) {
        report = ExportGif(list, output, settings, workView, shown);
    }

    // Unreadable files are listed even when the export fails, and on their own they make the
    // status 3 even though every entry was written.
    for (const auto& [file, why] : unread) std::fprintf(stderr, "%s: %s.\n", file.c_str(), why.c_str());
    // Only the size-limited path can decline to write; its reason is then the outcome, and no
    // entry summary follows.
    if (limited && !limited->Written) {
        std::fprintf(stderr, "Nothing written to %s: %s.\n", output.c_str(), limited->Reason.c_str());
        return kExitFailed;
    }
    if (limited) std::fprintf(stderr, "Within %s: %s.\n", FormatFileSize(*maxSize).c_str(), limited->Summary.c_str());
    // skip.Entry indexes the list as edited by the strip commands, so the path and frame shown are
    // those of the edited entry.
    for (const TExportSkip& skip : report.Skipped) {
        const TFrameListEntry& e = list[static_cast<size_t>(skip.Entry)];
        std::fprintf(stderr, "Skipped entry %d (%s, frame %d): %s.\n", skip.Entry, e.FullPath.c_str(),
                     e.Rec.FrameIndex, skip.Reason.c_str());
    }
    if (!report.FileError.empty()) {
        // The error names the file already: "out.gif: No space left on device".
        std::fprintf(stderr, "Cannot write %s.\n", report.FileError.c_str());
        return kExitFailed;
    }
    std::fprintf(stderr, "Wrote %d frame%s to %s; %zu entr%s skipped.\n", report.FramesWritten,
                 report.FramesWritten == 1 ? "" : "s", output.c_str(), report.Skipped.size(),
                 report.Skipped.size() == 1 ? "y" : "ies");
    // Zero frames written is a failure even without a file error; otherwise any skipped entry or
    // unreadable file gives 3.
    if (report.FramesWritten == 0) return kExitFailed;
    return report.Skipped.empty() && unread.empty() ? kExitOk : 3;
}

}  // namespace loopsmith::cli
