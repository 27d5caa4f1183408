/*
 * Runs the render command. It loads one frame of one file into an image view, sizes it with
 * ApplySizeMode from the render options, and writes the result as an 8-bit RGBA PNG. A failed load
 * (a file that cannot be opened included) or a failed write is reported on standard error with
 * exit 1.
 */
#include <cstdio>

#include "cli.h"
#include "png_writer.h"
#include "render/frame_render.h"
#include "util/stream.h"

namespace loopsmith::cli {

namespace {
const char* kHelp =
    "Usage: loopsmith-cli render [--frame N] [--width W] [--height H]\n"
    "                            [--mode stretch|fit|cut|none] [--remove-alpha] -o OUT.png FILE\n"
    "Renders frame N of FILE exactly as the export renders it and writes it as an\n"
    "8-bit RGBA PNG. Defaults: frame 0, 200 x 100, stretch, alpha kept.\n";
}

int RunRender(const Args& args) {
    int frame = 0;
    TExportSettings settings;
    std::string output, file;
    const auto option = [&](const std::string& arg, size_t& i) {
        if (arg == "--frame") frame = ParseInt(arg, OptionValue(args, i), 0, 1 << 30);
        else if (arg == "-o") output = OptionValue(args, i);
        else return ParseRenderOption(args, i, settings);
        return true;
    };
    const auto operand = [&](const std::string& arg) {
        if (!file.empty()) throw UsageError{"render takes one file."};
        file = arg;
    };
    if (!ParseArguments(args, "render", kHelp, option, operand)) return kExitOk;
    if (file.empty()) throw UsageError{"render needs a file."};
    if (output.empty()) throw UsageError{"render needs -o OUT.png."};

    TImageView view;
    view.Params().ClearInfo();
    TLoadResult load;
    // An EFileError raised while opening becomes an ordinary load failure, so it is reported as
    // this command's exit 1 rather than escaping to main.
    try {
        load = LoadSourceFrame(view, file, frame);
    } catch (const EFileError& e) {
        load.Reason = std::string("the file cannot be opened (") + e.what() + ")";
    }
    if (!load.Ok) {
        std::fprintf(stderr, "%s: %s.\n", file.c_str(), load.Reason.c_str());
        return kExitFailed;
    }
    // The size, mode and alpha removal come only from the render options, and default to
    // TExportSettings' values when those are not given.
    ApplySizeMode(view, settings.Width, settings.Height, settings.SizeMode, settings.RemoveAlpha, false);
    try {
        WriteRgbaPng(output, view.Bitmap());
    } catch (const EFileError& e) {
        std::fprintf(stderr, "Cannot write %s: %s.\n", output.c_str(), e.reason().c_str());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace loopsmith::cli
