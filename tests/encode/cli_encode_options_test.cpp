/*
 * Checks the CLI `export` command's encoding options from end to end, running it as a shell
 * command on a shared three-frame GIF source. Each test inspects the exit status, the error text,
 * whether an output exists, or the file as giflib decodes it. Bad option values must be refused
 * with status 2, name the option and leave no output. Valid combinations must give three frames
 * with the expected loop count. Small quality with lossy 0 must equal High optimised, byte for
 * byte.
 */
#include <gtest/gtest.h>

#include "cli/cli_support.h"
#include "gif/gif_animation_writer.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// The file is built only when it is missing from the temp directory, so every test and case after
// the first reuses the same source. Each frame k shifts green by k * 20 and moves the dark-blue
// edge to x < 10 + k * 5, which puts it at 10, 15 and 20 columns, so all three frames differ.
std::filesystem::path threeFrameSource() {
    const auto gif = test::TempDir() / "encode-source.gif";
    if (std::filesystem::exists(gif)) return gif;
    TGifAnimationWriter writer(gif);
    TIOParams params;
    for (int k = 0; k < 3; ++k) {
        TRaster image = test::MakeRGBRaster(40, 30, [k](int x, int y) {
            return MakeRGB(uint8_t(x * 6), uint8_t(y * 8 + k * 20), uint8_t(x < 10 + k * 5 ? 30 : 220));
        });
        bool abort = false;
        TProgressContext ctx(abort);
        writer.AddFrame(image, params, ctx);
    }
    // Finish runs once, after the last AddFrame, to complete the file.
    writer.Finish();
    return gif;
}

TEST(CliEncodeOptions, BadValuesAreRefusedWithTheOptionNamed) {
    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"--quality best", "--quality"},   {"--quality", "--quality"},       {"--dither floyd", "--dither"},
        {"--colors 1", "--colors"},        {"--colors 257", "--colors"},     {"--colors many", "--colors"},
        {"--lossy -1", "--lossy"},         {"--lossy 201", "--lossy"},       {"--lossy 1.5", "--lossy"},
    };
    // Every case writes to this same path, so a bad value that slipped through and wrote the file
    // would also trip the existence check in the cases after it.
    const std::string out = (test::TempDir() / "refused.gif").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test::CliRun run =
            test::RunCli("export -o '" + out + "' '" + threeFrameSource().string() + "' " + c.arguments);
        // Status 2 is the exit code the CLI is expected to give for a refused option value.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(CliEncodeOptions, EachChoiceWritesAFileGiflibReadsWhole) {
    struct Choice {
        const char* arguments;
        int loopCount;  // in the NETSCAPE2.0 block; -1 for none
    };
    const Choice choices[] = {
        {"--quality high", 0},
        {"--quality small --loop 3", 2},
        {"--quality high --dither ordered --colors 16 --loop 1", -1},
        {"--quality high --dither diffusion --optimize", 0},
        {"--colors 64 --optimize --lossy 30", 0},
        {"--dither diffusion", 0},
    };
    const auto out = test::TempDir() / "choice.gif";
    // As the table shows, no `--loop` stores 0, `--loop 3` stores 2, and `--loop 1` writes no
    // NETSCAPE2.0 block at all.
    for (const auto& [choice, loopCount] : choices) {
        SCOPED_TRACE(choice);
        const test::CliRun run = test::RunCli("export -o '" + out.string() + "' --width 40 --height 30 '" +
                                              threeFrameSource().string() + "' " + std::string(choice));
        ASSERT_EQ(run.status, 0) << run.err;
        const test::GiflibFile decoded = test::DecodeWithGiflib(test::ReadFile(out));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.frames.size(), 3u);
        EXPECT_EQ(decoded.loopCount, loopCount);
        test::ExpectGiflibReadsWhole(out);
    }
}

// Small with no loss is High optimised, byte for byte.
TEST(CliEncodeOptions, SmallWithoutLossIsHighOptimised) {
    const auto source = threeFrameSource().string();
    const auto a = test::TempDir() / "small-lossless.gif", b = test::TempDir() / "high-optimised.gif";
    // Both exports set `--lossy 0`, so any difference in bytes can come only from how Small and
    // High optimised otherwise encode.
    ASSERT_EQ(test::RunCli("export -o '" + a.string() + "' --quality small --lossy 0 '" + source + "'").status, 0);
    ASSERT_EQ(test::RunCli("export -o '" + b.string() + "' --quality high --optimize --lossy 0 '" + source + "'").status,
              0);
    EXPECT_EQ(test::ReadFile(a), test::ReadFile(b));
    // Small's own lossy setting does change this source.
    ASSERT_EQ(test::RunCli("export -o '" + a.string() + "' --quality small '" + source + "'").status, 0);
    EXPECT_NE(test::ReadFile(a), test::ReadFile(b));
}

}  // namespace
}  // namespace loopsmith
