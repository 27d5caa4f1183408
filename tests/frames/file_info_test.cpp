// What is read about one frame of a file for the properties dialog and the
// CLI's info command: frame counts of the multi-image kinds, videos with
// their size and delay, and files that describe no picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frames/file_info.h"
#include "frames/frame_count.h"
#include "support/test_support.h"
#include "support/video_clips.h"

namespace loopsmith {
namespace {

// The test data root comes from the build's LOOPSMITH_TEST_DATA definition.
const std::filesystem::path kData = LOOPSMITH_TEST_DATA;

TEST(FileFrameCount, MultiImageKindsCountTheirImages) {
    const std::filesystem::path mp4 = videotest::Clip("mpeg4.mp4");
    // An empty path stops the test here instead of being counted as a file with no frames.
    ASSERT_FALSE(mp4.empty());
    struct Case {
        std::filesystem::path path;
        int32_t frames;
    } const cases[] = {
        {kData / "gif/peers/ffmpeg_testsrc2.gif", 5},
        {kData / "tiff/multipage.tif", 3},
        {kData / "ico/multi.ico", 3},
        {kData / "pcx/pages.dcx", 3},
        {kData / "png/rgba8.png", 1},
        {mp4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        EXPECT_EQ(FileFrameCount(c.path), c.frames);
    }
}

TEST(ReadFileFrameInfo, VideosGiveTheirPictureSizeFrameCountAndDelay) {
    struct Case {
        const char* clip;
        TFileKind kind;
        int32_t frameDelayMs;
    } const cases[] = {
        {"raw_bgr24.avi", fkAVI, 40},
        {"mjpeg_ntsc.avi", fkAVI, 33},  // 30000/1001 frames a second, truncated
        {"mpeg4.mp4", fkUnknown, 40},
        {"mpeg1.mpg", fkUnknown, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::filesystem::path path = videotest::Clip(c.clip);
        ASSERT_FALSE(path.empty());
        const videotest::ClipRecipe& recipe = *videotest::FindClip(c.clip);
        // The second argument is the frame asked for, here the third one, which every clip has.
        const TFileFrameInfo info = ReadFileFrameInfo(path, 2);
        EXPECT_TRUE(info.HasImage);
        EXPECT_TRUE(info.IsVideo);
        EXPECT_EQ(info.Params.FileKind, c.kind);
        EXPECT_EQ(info.Params.ImageWidth, recipe.width);
        EXPECT_EQ(info.Params.ImageHeight, recipe.height);
        // Video files give no resolution, so the default DPI is reported.
        EXPECT_EQ(info.Params.DotsPerInchX, kDefaultDpi);
        EXPECT_EQ(info.FrameCount, recipe.frames);
        // For example, 40 ms is 1000/25 frames a second. The NTSC clip gives 1000 × 1001 / 30000 ≈
        // 33.37, which is cut to 33.
        EXPECT_EQ(info.DelayMs, c.frameDelayMs);
        // Only the AVI entry fills the AVI fields. Other containers report fkUnknown, because they
        // are read as generic media.
        if (c.kind == fkAVI) {
            EXPECT_EQ(info.Params.AVIFrameDelay, c.frameDelayMs);
            EXPECT_EQ(info.Params.AVIFrameCount, recipe.frames);
        }
    }
}

TEST(ReadFileFrameInfo, GifFramesCarryTheirOwnDelayOtherStillsNone) {
    const TFileFrameInfo gif = ReadFileFrameInfo(kData / "gif/peers/local_palettes_pil.gif", 2);
    EXPECT_TRUE(gif.HasImage);
    EXPECT_FALSE(gif.IsVideo);
    EXPECT_EQ(gif.Params.FileKind, fkGIF);
    EXPECT_EQ(gif.FrameCount, 3);
    // The delay is the one stored with the frame that was asked for, in milliseconds.
    EXPECT_EQ(gif.DelayMs, 100);

    const TFileFrameInfo page = ReadFileFrameInfo(kData / "tiff/multipage.tif", 2);
    EXPECT_TRUE(page.HasImage);
    EXPECT_EQ(page.FrameCount, 3);
    // A still frame other than a GIF's has no delay at all, which is distinct from a delay of
    // zero.
    EXPECT_EQ(page.DelayMs, std::nullopt);
}

// Files whose picture cannot be described: no image lines, no error.
TEST(ReadFileFrameInfo, FilesWithoutAPictureDescribeNone) {
    const std::filesystem::path dir = test::TempDir();
    std::vector<uint8_t> text;
    // Two hundred ten-byte lines give a file of 2000 bytes of plain text.
    for (int i = 0; i < 200; ++i) text.insert(text.end(), {'T', 'e', 'x', 't', ' ', 'l', 'i', 'n', 'e', '\n'});
    // FFmpeg would render text under these names as ANSI art.
    for (const char* name : {"notes.txt", "readme.nfo", "art.bin", "page.asc"}) test::WriteFile(dir / name, text);
    const std::filesystem::path audioOnly = videotest::AudioOnlyAvi();
    ASSERT_FALSE(audioOnly.empty());
    struct Case {
        std::filesystem::path path;
        int32_t frame;
    } const cases[] = {
        {dir / "notes.txt", 0},
        {dir / "readme.nfo", 0},
        {dir / "art.bin", 0},
        {dir / "page.asc", 0},
        {audioOnly, 0},
        {kData / "gif/peers/local_palettes_pil.gif", 3},  // past the last frame
        {kData / "tiff/multipage.tif", 3},
        {dir / "missing.gif", 0},
        {dir, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const TFileFrameInfo info = ReadFileFrameInfo(c.path, c.frame);
        EXPECT_FALSE(info.HasImage);
        EXPECT_FALSE(info.IsVideo);
        EXPECT_EQ(info.DelayMs, std::nullopt);
    }
}

}  // namespace
}  // namespace loopsmith
