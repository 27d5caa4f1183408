#pragma once
// loopsmith-cli: the engine from the command line, for scripts and checks.

#include <functional>
#include <string>
#include <vector>

#include "render/export.h"

namespace loopsmith::cli {

// Exit statuses shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

// Thrown for a command line that cannot be run; main prints it and exits 2.
struct UsageError {
    std::string message;
};

int RunDetect(const Args& args);
int RunFrames(const Args& args);
int RunInfo(const Args& args);
int RunRender(const Args& args);
int RunExport(const Args& args);

// Takes --width, --height, --mode or --remove-alpha at args[i] (and its
// value) into the output settings render and export share; false for any
// other argument.
bool ParseRenderOption(const Args& args, size_t& i, TExportSettings& settings);

// Walks a command's arguments in order. --help or -h prints `help` and ends
// the walk with false. `option` takes an option at args[i] (advancing i past
// its value) and answers false for any other argument; what it does not take
// and starts with "-" is an unknown option of `command`; the rest goes to
// `operand`.
bool ParseArguments(const Args& args, const char* command, const char* help,
                    const std::function<bool(const std::string& arg, size_t& i)>& option,
                    const std::function<void(const std::string& arg)>& operand);

// "stopped after 3 frames: <why>", for a file read only in part.
std::string StoppedAfter(int frames, const std::string& why);

// Helpers for the small option parsers of the commands.
bool IsHelp(const std::string& arg);
int ParseInt(const std::string& option, const std::string& value, int min, int max);
const std::string& OptionValue(const Args& args, size_t& i);

}  // namespace loopsmith::cli
