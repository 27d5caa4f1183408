/*
 * Drives the detect, frames and info subcommands, and the exit statuses, of the command-line
 * program. The input is a three-frame GIF that TGifAnimationWriter writes to the temporary folder.
 * Output is parsed as JSON: one document per line for frames, and one whole document for info. A
 * dumped PNG frame is compared pixel by pixel with the same frame loaded by TImageIO.
 * makeAnimation overwrites the same three.gif on every call, so each test builds it again before
 * using it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gif/gif_animation_writer.h"
#include "frames/image_io.h"
#include "cli_support.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

using test::CliRun;

// Uses the default file-size limit of 0, which adds no ulimit.
CliRun runCli(const std::string& arguments) { return test::RunCli(arguments); }

// Parses each line as its own JSON document. Output ending in a newline yields no trailing empty
// line, because getline stops at the end of input.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// A three-frame animation with a comment, delays 10, 0 and 30.
std::filesystem::path makeAnimation() {
    const auto path = test::TempDir() / "three.gif";
    TIOParams params;
    params.GifComments = {"hello"};
    TGifAnimationWriter writer(path);
    const int delays[] = {10, 0, 30};
    for (int k = 0; k < 3; ++k) {
        // One params object serves all three frames: only GifDelay changes between AddFrame calls,
        // and GifComments stays set throughout.
        params.GifDelay = delays[k];
        bool abort = false;
        // Each frame gets a fresh abort flag of false, which the progress context is built around.
        TProgressContext ctx(abort);
        writer.AddFrame(test::MakePhotoLike(30, 20, k + 1), params, ctx);
    }
    writer.Finish();
    return path;
}

TRaster readPng(const std::filesystem::path& path) { return test::ReadPng(path); }

TEST(Cli, DetectPrintsCodeNameAndFile) {
    const auto gif = makeAnimation();
    const auto renamed = test::TempDir() / "really-a-gif.png";
    // A copy named .png lets detect show that it reports by content, giving 2 and fkGIF for both
    // files. With --check-ext, the renamed copy comes out as 0 and fkUnknown instead.
    std::filesystem::copy_file(gif, renamed, std::filesystem::copy_options::overwrite_existing);
    CliRun plain = runCli("detect " + gif.string() + " " + renamed.string());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "2\tfkGIF\t" + gif.string() + "\n2\tfkGIF\t" + renamed.string() + "\n");
    CliRun checked = runCli("detect --check-ext " + renamed.string());
    EXPECT_EQ(checked.out, "0\tfkUnknown\t" + renamed.string() + "\n");
}

TEST(Cli, FramesListsEveryEntryAndNamesFilesWithout) {
    const auto gif = makeAnimation();
    const auto junk = test::TempDir() / "junk.gif";
    test::WriteFile(junk, {'n', 'o', 'p', 'e'});
    const auto dump = test::TempDir() / "dump";
    // The GIF is given twice around a four-byte junk file. This yields six entries, with index
    // running 0 to 5 across both copies and frame restarting at 0. The junk file adds one stderr
    // line naming it, and no entries.
    CliRun run = runCli("frames --dump " + dump.string() + " " + gif.string() + " " + junk.string() + " " + gif.string());
    EXPECT_EQ(run.status, 0);
    auto lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 6u);
    // GIF delays are in hundredths of a second: 10 becomes 100 ms, 0 repeats the previous 100 ms,
    // and 30 becomes 300 ms.
    const int expectedDelays[] = {100, 100, 300};  // 0 takes the last non-zero delay
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i]["index"], i);
        EXPECT_EQ(lines[i]["file"], gif.string());
        EXPECT_EQ(lines[i]["frame"], i % 3);
        EXPECT_EQ(lines[i]["delay_ms"], expectedDelays[i % 3]);
        EXPECT_EQ(lines[i]["width"], 30);
        EXPECT_EQ(lines[i]["height"], 20);
        EXPECT_EQ(lines[i]["kind"], "fkGIF");
    }
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_NE(run.err.find(junk.string()), std::string::npos);

    // The dumped picture is the frame as a viewer shows it.
    TImageIO io;
    // Entry 4 is frame 1 of the second copy. So dump/00004.png, named by entry index, is compared
    // with image index 1 loaded directly.
    io.Params().SetImageIndex(1);
    io.LoadGifFile(gif);
    TRaster dumped = readPng(dump / "00004.png");
    ASSERT_EQ(dumped.Width(), 30);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(dumped.PixelRGB(x, y), io.Bitmap().PixelRGB(x, y)) << x << "," << y;
            ASSERT_EQ(dumped.Alpha(x, y), io.Bitmap().Alpha(x, y));
        }
}

TEST(Cli, ExitStatuses) {
    const auto junk = test::TempDir() / "junk.xyz";
    test::WriteFile(junk, {'n', 'o'});
    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {"", 2},
        {"nonsense", 2},
        {"frames", 2},
        {"frames --bogus x", 2},
        {"frames " + junk.string(), 1},
        {"info " + junk.string(), 1},
        {"info --frame -1 x.gif", 2},
        {"info --frame", 2},
        {"detect --help", 0},
        {"--help", 0},
    };
    for (const Case& c : cases) {
        CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        // Status 2 marks a usage error and must come with a message. Status 1 marks an input that
        // could not be read, and status 0 is given for help.
        if (c.status == 2) {
            EXPECT_FALSE(run.err.empty()) << c.arguments;
        }
    }
}

TEST(Cli, InfoReadsParametersOfTheFrame) {
    const auto gif = makeAnimation();
    // --frame 2 selects the third frame. Its delay appears raw as gif_delay 30, while frames
    // reports milliseconds.
    CliRun run = runCli("info --frame 2 " + gif.string());
    ASSERT_EQ(run.status, 0) << run.err;
    auto info = nlohmann::json::parse(run.out);
    EXPECT_EQ(info["file_kind"], 2);
    EXPECT_EQ(info["file_kind_name"], "fkGIF");
    EXPECT_EQ(info["width"], 30);
    EXPECT_EQ(info["height"], 20);
    EXPECT_EQ(info["frame_count"], 3);
    EXPECT_EQ(info["gif_delay"], 30);
    EXPECT_EQ(info["gif_comments"], nlohmann::json::array({"hello"}));
    EXPECT_EQ(info["channel_bits"], 8);
    for (const char* key : {"dpi_x", "dpi_y", "channel_count", "gif_transparent", "gif_disposal", "gif_screen_width",
                            "gif_screen_height", "artist", "title", "comment", "author", "keywords", "subject"})
        EXPECT_TRUE(info.contains(key)) << key;
}

}  // namespace
}  // namespace loopsmith
