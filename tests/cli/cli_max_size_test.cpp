// loopsmith-cli export --max-size: sizes it takes, the file it keeps to
// the limit, and a limit nothing reaches.

#include <gtest/gtest.h>

#include "cli_support.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// Returns the PNG files that test::FilesWithExtensions finds in the samples folder beside the test
// data, each in single quotes with a leading space, so the string can be appended after the
// options of a shell command.
std::string samples() {
    std::string files;
    const auto dir = std::filesystem::path(LOOPSMITH_TEST_DATA) / "../../data/samples";
    for (const auto& file : test::FilesWithExtensions(dir, {".png"})) files += " '" + file.string() + "'";
    return files;
}

// Wraps a path in single quotes so the shell passes a path containing spaces as one argument.
std::string quoted(const std::filesystem::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

TEST(CliMaxSize, RefusesWhatIsNoSize) {
    const auto out = test::TempDir() / "max-size-usage.gif";
    // The values are empty, not a number, carrying an unknown or lone suffix, zero, negative, or
    // fractional. Each must end with usage status 2 and a message naming the option, and no output
    // file may be created.
    for (const char* value : {"", "abc", "10Q", "0", "-5", "1.5G", "K", "0.5"}) {
        SCOPED_TRACE(value);
        const test::CliRun run =
            test::RunCli("export -o " + quoted(out) + " --max-size '" + std::string(value) + "'" + samples());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--max-size"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(CliMaxSize, KeepsToTheLimitAndSaysWhatItChose) {
    const auto plain = test::TempDir() / "max-size-plain.gif";
    // The plain 320x240 export gives the reference size. For example, a 90000-byte plain file
    // makes the cases "45000", then "29K" (90000 / 3 / 1024 = 29, so 29696 bytes), then "1M",
    // which is expected to mean 1048576 bytes.
    ASSERT_EQ(test::RunCli("export -o " + quoted(plain) + " --width 320 --height 240" + samples()).status, 0);
    const auto plainSize = std::filesystem::file_size(plain);
    const auto out = test::TempDir() / "max-size.gif";
    const struct {
        std::string value;
        uintmax_t bytes;
    } cases[] = {
        {std::to_string(plainSize / 2), plainSize / 2},
        {std::to_string(plainSize / 3 / 1024) + "K", plainSize / 3 / 1024 * 1024},
        {"1M", 1024 * 1024},  // the plain file fits: written as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const test::CliRun run =
            test::RunCli("export -o " + quoted(out) + " --width 320 --height 240 --max-size " + c.value + samples());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_LE(std::filesystem::file_size(out), c.bytes);
        EXPECT_NE(run.err.find("Within "), std::string::npos) << run.err;
        // Only a limit at least as large as the plain file must keep the settings and give bytes
        // identical to the plain export. For the 1M case this holds only while the plain file
        // stays under 1 MiB.
        if (c.bytes >= plainSize) {
            EXPECT_NE(run.err.find("settings unchanged"), std::string::npos) << run.err;
            EXPECT_EQ(test::ReadFile(out), test::ReadFile(plain));
        }
        test::ExpectGiflibReadsWhole(out);
    }
}

TEST(CliMaxSize, NothingFitsNothingWritten) {
    const auto out = test::TempDir() / "max-size-kept.gif";
    // The output is filled with three bytes first, so the test can show that an unreachable limit
    // of 100 bytes exits with status 1 and leaves an existing file as it was.
    test::WriteFile(out, {1, 2, 3});
    const test::CliRun run = test::RunCli("export -o " + quoted(out) + " --max-size 100" + samples());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("over the limit of 100 bytes"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadFile(out), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace loopsmith
