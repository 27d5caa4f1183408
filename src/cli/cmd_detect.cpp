/*
 * Runs the detect command. It treats every operand as a file name and takes only --check-ext as an
 * option. For each file, in the order given, it prints a tab-separated line with the numeric kind,
 * the kind's name and the name as typed, and it exits 0 whatever kinds are found.
 */
#include <cstdio>

#include "cli.h"
#include "formats/detect.h"
#include "imaging/file_kind.h"

namespace loopsmith::cli {

namespace {
const char* kHelp =
    "Usage: loopsmith-cli detect [--check-ext] FILE...\n"
    "Prints one line per file: the kind code, a tab, the kind's name, a tab,\n"
    "the file name. --check-ext also requires the extension to agree.\n";
}

int RunDetect(const Args& args) {
    bool checkExtension = false;
    std::vector<std::string> files;
    const auto option = [&](const std::string& arg, size_t&) {
        if (arg != "--check-ext") return false;
        checkExtension = true;
        return true;
    };
    const auto operand = [&](const std::string& arg) { files.push_back(arg); };
    if (!ParseArguments(args, "detect", kHelp, option, operand)) return kExitOk;
    // A help request has already returned by now, so an empty list means no file was given; main
    // turns this into exit status 2.
    if (files.empty()) throw UsageError{"detect needs at least one file."};
    for (const std::string& file : files) {
        TFileKind kind = DetectFileKind(file, checkExtension);
        std::printf("%d\t%s\t%s\n", kind, FileKindName(kind), file.c_str());
    }
    return kExitOk;
}

}  // namespace loopsmith::cli
