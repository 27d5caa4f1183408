// Saving under a size limit, on a clip, photographs and a screen recording:
// the file keeps to the limit and fills most of it, keeps the animation's
// length when frames are dropped, is the plain export when that fits, and a
// limit nothing reaches writes nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

#include "filesize/filesize_inputs.h"
#include "filesize/size_limit.h"
#include "render/image_view.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

using filesizetest::Input;

// Adds up every frame's delay in hundredths of a second. This is compared between files to show
// that dropping frames keeps the animation's length.
int totalDelayCs(const test::GiflibFile& gif) {
    return std::accumulate(gif.frames.begin(), gif.frames.end(), 0,
                           [](int sum, const test::GiflibFrame& f) { return sum + f.delayCs; });
}

// Empties and recreates a folder under the temp directory, so filesIn counts only what the export
// under test leaves there.
std::filesystem::path freshOutput(const std::string& name) {
    const auto dir = test::TempDir() / ("limit-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir / "out.gif";
}

// Counts the folder's direct entries only, without descending into subfolders.
size_t filesIn(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(SizeLimit, KeepsToTheLimitFillsMostOfItAndKeepsTheTime) {
    // Limits where a file of 85 % of the limit can be had: the clip's and
    // the photographs' files shrink smoothly along every step, and the
    // recording's limits lie where a step lands (its file halves when
    // frames go, and grows when its sharp text is scaled).
    const struct {
        // A function pointer keeps each input from being built until its case runs.
        const Input& (*input)();
        double share;  // of the plain export
    } cases[] = {
        {filesizetest::VideoClip, 0.8},         {filesizetest::VideoClip, 0.45},
        {filesizetest::VideoClip, 0.12},        {filesizetest::Photos, 0.8},
        {filesizetest::Photos, 0.3},            {filesizetest::ScreenRecording, 0.5},
        {filesizetest::ScreenRecording, 0.2},   {filesizetest::ScreenRecording, 0.08},
    };
    for (const auto& c : cases) {
        const Input& input = c.input();
        SCOPED_TRACE(input.name + " at " + std::to_string(c.share));
        if (input.list.empty()) GTEST_SKIP() << "ffmpeg could not make the clip";
        const std::vector<uint8_t> plain = filesizetest::PlainExport(input.list, input.settings);
        // The limit is the share of the plain export, truncated. For example, a plain export of
        // 1000000 bytes at 0.45 gives a limit of 450000, and the written file must then be between
        // 382500 and 450000 bytes.
        const auto limit = static_cast<int64_t>(static_cast<double>(plain.size()) * c.share);
        const auto output = freshOutput("fills");
        TImageView view;
        // A fresh view per case keeps rendered frames from carrying over between inputs.
        const TSizeLimitResult result = ExportGifWithinSize(input.list, output, input.settings, limit, view);
        ASSERT_TRUE(result.Written) << result.Reason;
        SCOPED_TRACE(result.Summary);
        const std::vector<uint8_t> bytes = test::ReadFile(output);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), result.Bytes);
        EXPECT_LE(static_cast<int64_t>(bytes.size()), limit);
        EXPECT_GE(static_cast<double>(bytes.size()), 0.85 * static_cast<double>(limit));
        // Only out.gif may remain, so every trial file the search wrote must already be gone.
        EXPECT_EQ(filesIn(output.parent_path()), 1u) << "a candidate file was left behind";

        // The chosen settings are the file's, and dropped frames leave the
        // animation as long as before, in whole hundredths.
        const test::GiflibFile gif = test::DecodeWithGiflib(bytes);
        ASSERT_TRUE(gif.ok) << gif.error;
        EXPECT_EQ(gif.screenWidth, result.Settings.Width);
        EXPECT_EQ(gif.screenHeight, result.Settings.Height);
        // This is a ceiling division. For example, 25 entries keeping every 3rd give (25 + 2) / 3
        // = 9 frames, namely entries 0, 3, …, 24.
        const size_t frames = (input.list.size() + static_cast<size_t>(result.KeepEvery) - 1) /
                              static_cast<size_t>(result.KeepEvery);
        EXPECT_EQ(gif.frames.size(), frames);
        EXPECT_EQ(result.List.size(), frames);
        // The total is taken from the plain export's decoded file, so whole-hundredth rounding in
        // either file would show up here.
        EXPECT_EQ(totalDelayCs(gif), totalDelayCs(test::DecodeWithGiflib(plain)));
    }
}

// A limit of a quarter of the plain export must be met partly by keeping fewer frames, and the
// summary must say so.
TEST(SizeLimit, DropsFramesOfAClipBeforeScalingIt) {
    const Input& input = filesizetest::VideoClip();
    if (input.list.empty()) GTEST_SKIP() << "ffmpeg could not make the clip";
    const std::vector<uint8_t> plain = filesizetest::PlainExport(input.list, input.settings);
    TImageView view;
    const auto output = freshOutput("drop");
    const TSizeLimitResult result = ExportGifWithinSize(input.list, output, input.settings,
                                                        static_cast<int64_t>(plain.size() / 4), view);
    ASSERT_TRUE(result.Written) << result.Reason;
    EXPECT_GT(result.KeepEvery, 1) << result.Summary;
    EXPECT_NE(result.Summary.find(" frame"), std::string::npos) << result.Summary;
    // The kept entries are every k-th, each carrying the delays of its group.
    for (size_t i = 0; i < result.List.size(); ++i) {
        // Kept entry i is source frame i × KeepEvery; with KeepEvery 2 these are 0, 2, 4, …. Each
        // delay is a whole multiple of 10 ms, so it maps exactly onto the GIF's hundredths.
        EXPECT_EQ(result.List[i].Rec.FrameIndex, static_cast<int32_t>(i) * result.KeepEvery);
        ASSERT_TRUE(result.List[i].Rec.DelayMs.has_value());
        EXPECT_EQ(*result.List[i].Rec.DelayMs % 10, 0);
    }
}

TEST(SizeLimit, AFileThatFitsIsThePlainExport) {
    for (const Input* input : {&filesizetest::ScreenRecording(), &filesizetest::Photos()}) {
        SCOPED_TRACE(input->name);
        const std::vector<uint8_t> plain = filesizetest::PlainExport(input->list, input->settings);
        // The limit either equals the plain size exactly or exceeds it by 5000. Both must give the
        // plain export byte for byte, found with a single full export.
        for (const int64_t slack : {0, 5000}) {
            const auto output = freshOutput("fits");
            TImageView view;
            const TSizeLimitResult result = ExportGifWithinSize(
                input->list, output, input->settings, static_cast<int64_t>(plain.size()) + slack, view);
            ASSERT_TRUE(result.Written) << result.Reason;
            EXPECT_EQ(test::ReadFile(output), plain);
            // rfind with a start position of 0 acts as a starts-with test.
            EXPECT_EQ(result.Summary.rfind("settings unchanged: ", 0), 0u) << result.Summary;
            EXPECT_EQ(result.KeepEvery, 1);
            EXPECT_EQ(result.Settings.Width, input->settings.Width);
            EXPECT_EQ(result.Settings.Encode.Colors, input->settings.Encode.Colors);
            EXPECT_EQ(result.FullExports, 1);
        }
    }
}

// At 300 bytes even the smallest setting is too big. A file already at the output path must
// survive untouched, and no trial file may appear beside it.
TEST(SizeLimit, ALimitNothingReachesWritesNothing) {
    const Input& input = filesizetest::ScreenRecording();
    const auto output = freshOutput("unreachable");
    const std::vector<uint8_t> before = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
    test::WriteFile(output, before);
    TImageView view;
    const TSizeLimitResult result = ExportGifWithinSize(input.list, output, input.settings, 300, view);
    EXPECT_FALSE(result.Written);
    EXPECT_NE(result.Reason.find("even the smallest setting"), std::string::npos) << result.Reason;
    EXPECT_NE(result.Reason.find("over the limit of 300 bytes"), std::string::npos) << result.Reason;
    EXPECT_EQ(test::ReadFile(output), before);
    EXPECT_EQ(filesIn(output.parent_path()), 1u);
}

// Each case runs in an emptied folder and must leave it empty. In the missing-folder case the
// output sits in a subfolder that was never created, so the reason quotes the path followed by the
// system's error text.
TEST(SizeLimit, FailuresSayWhyAndWriteNothing) {
    const Input& input = filesizetest::ScreenRecording();
    std::vector<TFrameListEntry> unchecked = input.list;
    for (TFrameListEntry& e : unchecked) e.Rec.Checked = false;
    // This is one checked record for a file that does not exist in the temp folder.
    const std::vector<TFrameListEntry> missing = {{(test::TempDir() / "gone.png").string(), "", {true, 0, {}, {}}}};
    std::atomic<bool> stop{true};
    const struct {
        const char* name;
        const std::vector<TFrameListEntry>& list;
        int64_t limit;
        const std::atomic<bool>* cancel;
        const char* folder;  // of the output, under the test's own
        const char* reason;
    } cases[] = {
        {"no checked entry", unchecked, 100000, nullptr, "", "no entry is checked"},
        {"missing source", missing, 100000, nullptr, "", "gone.png"},
        {"no room at all", input.list, 0, nullptr, "", "at least 1 byte"},
        {"cancelled", input.list, 100000, &stop, "", "cancelled"},
        {"output in a missing folder", input.list, 100000, nullptr, "nowhere", "nowhere/out.gif: No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = freshOutput("failures").parent_path();
        // An empty folder name puts out.gif directly in the emptied folder.
        const auto output = dir / c.folder / "out.gif";
        TImageView view;
        const TSizeLimitResult result =
            ExportGifWithinSize(c.list, output, input.settings, c.limit, view, {}, c.cancel);
        EXPECT_FALSE(result.Written);
        EXPECT_EQ(result.Cancelled, c.cancel != nullptr);
        EXPECT_NE(result.Reason.find(c.reason), std::string::npos) << result.Reason;
        EXPECT_EQ(filesIn(dir), 0u);
    }
}

}  // namespace
}  // namespace loopsmith
