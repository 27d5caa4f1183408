/*
 * Dispatches the command named by the first argument to its Run function and turns the exceptions
 * it throws into exit codes: UsageError gives kExitUsage and any other exception gives
 * kExitFailed. The file also holds the parsing helpers the commands share. ParseArguments walks
 * the arguments and hands each one to an option callback or an operand callback; OptionValue,
 * ParseInt and ParseRenderOption read option values.
 */
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>

#include "cli.h"

namespace loopsmith::cli {

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// For example, StoppedAfter(1, "x") gives "stopped after 1 frame: x", and 3 gives "3 frames".
std::string StoppedAfter(int frames, const std::string& why) {
    return "stopped after " + std::to_string(frames) + (frames == 1 ? " frame: " : " frames: ") + why;
}

// Returns false after printing help, telling the caller to stop. The option callback may move i
// past a value it consumes.
bool ParseArguments(const Args& args, const char* command, const char* help,
                    const std::function<bool(const std::string& arg, size_t& i)>& option,
                    const std::function<void(const std::string& arg)>& operand) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsHelp(arg)) {
            std::fputs(help, stdout);
            return false;
        }
        if (option(arg, i)) continue;
        // A lone "-" has size 1 and passes as an operand; any other unclaimed dash argument
        // throws.
        if (arg.size() > 1 && arg[0] == '-') throw UsageError{"Unknown option " + arg + " for " + command + "."};
        operand(arg);
    }
    return true;
}

const std::string& OptionValue(const Args& args, size_t& i) {
    // Throws when the option is the last argument; otherwise moves i onto the value so the
    // caller's loop skips it.
    if (i + 1 >= args.size()) throw UsageError{"Option " + args[i] + " needs a value."};
    return args[++i];
}

// stol failures (not a number, out of long range) reset used to 0 so they reach the same
// UsageError. Trailing text is rejected: "12px" uses only 2 of 4 characters. The range check runs
// on the long before the cast to int.
int ParseInt(const std::string& option, const std::string& value, int min, int max) {
    size_t used = 0;
    long n = 0;
    try {
        n = std::stol(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || value.empty() || n < min || n > max)
        throw UsageError{"Option " + option + " takes a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not \"" + value + "\"."};
    return static_cast<int>(n);
}

bool ParseRenderOption(const Args& args, size_t& i, TExportSettings& settings) {
    const std::string& arg = args[i];
    // Width and height are limited to 1..2000.
    if (arg == "--width") settings.Width = ParseInt(arg, OptionValue(args, i), 1, 2000);
    else if (arg == "--height") settings.Height = ParseInt(arg, OptionValue(args, i), 1, 2000);
    else if (arg == "--remove-alpha") settings.RemoveAlpha = true;
    else if (arg == "--mode") {
        // Maps each mode name to the integer that SizeMode stores.
        static const std::map<std::string, int> kModes = {{"stretch", 0}, {"fit", 1}, {"cut", 2}, {"none", -1}};
        const std::string& value = OptionValue(args, i);
        auto mode = kModes.find(value);
        if (mode == kModes.end())
            throw UsageError{"Option --mode takes stretch, fit, cut or none, not \"" + value + "\"."};
        settings.SizeMode = mode->second;
    } else {
        return false;
    }
    return true;
}

namespace {

const char* kUsage =
    "Usage: loopsmith-cli COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Commands:\n"
    "  detect   the kind of each file\n"
    "  frames   the entries the files expand into, as JSON lines\n"
    "  info     the parameters of one frame of a file, as JSON\n"
    "  render   one frame rendered at the output size, as a PNG\n"
    "  export   the files as one looping animated GIF\n"
    "\n"
    "Run 'loopsmith-cli COMMAND --help' for a command's options.\n";

}  // namespace
}  // namespace loopsmith::cli

// The command gets only the arguments after its name.
int main(int argc, char** argv) {
    using namespace loopsmith::cli;
    // Past a file-size limit a write should fail with its reason, which is
    // reported, rather than the signal ending the program unexplained.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::map<std::string, int (*)(const Args&)> commands = {
        {"detect", RunDetect}, {"frames", RunFrames}, {"info", RunInfo}, {"render", RunRender}, {"export", RunExport}};
    // With no command, usage goes to stderr and exits with kExitUsage; an explicit help request
    // goes to stdout and exits ok.
    if (argc < 2 || IsHelp(argv[1])) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    auto command = commands.find(argv[1]);
    // An unknown command is reported as a usage error without running anything.
    if (command == commands.end()) {
        std::fprintf(stderr, "Unknown command \"%s\"; run loopsmith-cli --help for the list.\n", argv[1]);
        return kExitUsage;
    }
    try {
        return command->second(Args(argv + 2, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kExitFailed;
    }
}
