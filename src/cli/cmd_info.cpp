/*
 * Runs the info command, which reads one frame's parameters from a single file and prints them as
 * one JSON object. The option callback takes only --frame, and the operand callback refuses a
 * second file. ReadFileFrameInfo does the reading and describe turns the result into JSON. When
 * the read finds no image, the status text goes to standard error and the exit status is 1.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "frames/file_info.h"
#include "imaging/file_kind.h"

namespace loopsmith::cli {

namespace {

const char* kHelp =
    "Usage: loopsmith-cli info [--frame N] FILE\n"
    "Reads the parameters of frame N (default 0) of FILE without its pixels,\n"
    "as \"Get Size and Delay time\" does, and prints them as one JSON object.\n"
    "A video (AVI, or media such as MP4) gives the size of its pictures, its\n"
    "frame count and, as delay_ms, its delay per frame in milliseconds.\n"
    "Exit status 1 when the kind is unknown or the read failed.\n";

// ordered_json keeps the keys in the order written here. file_kind is the numeric kind, printed
// next to its name.
nlohmann::ordered_json describe(const TFileFrameInfo& info) {
    const TIOParams& p = info.Params;
    nlohmann::ordered_json json = {{"file_kind", p.FileKind},
                                   {"file_kind_name", FileKindName(p.FileKind)},
                                   {"width", p.ImageWidth},
                                   {"height", p.ImageHeight},
                                   {"dpi_x", p.DotsPerInchX},
                                   {"dpi_y", p.DotsPerInchY},
                                   {"channel_bits", p.ChannelBits},
                                   {"channel_count", p.ChannelCount},
                                   {"frame_count", info.FrameCount},
                                   {"gif_delay", p.GifDelay},
                                   {"gif_transparent", p.GifTransparent},
                                   {"gif_disposal", p.GifDisposal},
                                   {"gif_screen_width", p.GifScreenWidth},
                                   {"gif_screen_height", p.GifScreenHeight},
                                   {"gif_comments", p.GifComments},
                                   {"artist", p.Artist},
                                   {"title", p.XPTitle},
                                   {"comment", p.XPComment},
                                   {"author", p.XPAuthor},
                                   {"keywords", p.XPKeywords},
                                   {"subject", p.XPSubject}};
    // delay_ms appears only for a video that reports a delay per frame; any other file's object
    // has no delay_ms key.
    if (info.IsVideo && info.DelayMs) json["delay_ms"] = *info.DelayMs;
    return json;
}

}  // namespace

int RunInfo(const Args& args) {
    int frame = 0;
    std::string file;
    const auto option = [&](const std::string& arg, size_t& i) {
        if (arg != "--frame") return false;
        // The bounds given to ParseInt are 0 and 1 << 30, that is 1073741824.
        frame = ParseInt(arg, OptionValue(args, i), 0, 1 << 30);
        return true;
    };
    const auto operand = [&](const std::string& arg) {
        // A second file is refused as soon as it is met, before the rest of the arguments are
        // parsed.
        if (!file.empty()) throw UsageError{"info takes one file."};
        file = arg;
    };
    if (!ParseArguments(args, "info", kHelp, option, operand)) return kExitOk;
    if (file.empty()) throw UsageError{"info needs a file."};

    const TFileFrameInfo info = ReadFileFrameInfo(file, frame);
    // HasImage alone decides success, and the status text says why it failed, such as an unknown
    // kind or a failed read.
    if (!info.HasImage) {
        std::fprintf(stderr, "%s: %s.\n", file.c_str(), info.Status.Text().c_str());
        return kExitFailed;
    }
    std::printf("%s\n", describe(info).dump().c_str());
    return kExitOk;
}

}  // namespace loopsmith::cli
