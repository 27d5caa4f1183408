/*
 * Exercises `ExportGif` with the encoder's settings on a four-frame source GIF that has its own
 * delays and one transparent pixel. The source is listed one frame at a time and exported first
 * with default settings (the "classic" file), then with High and with Small quality. High with
 * lossy 0 must compose exactly the classic frames, and both qualities must keep each frame's delay
 * and decode whole in giflib. Two more tests cover failure: an output folder that does not exist
 * is reported and leaves no file, and a cancelled export leaves an existing file's bytes as they
 * were.
 */
#include <gtest/gtest.h>

#include "encode_support.h"
#include "gif/gif_animation_writer.h"
#include "render/export.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// Four frames of few colours with their own delays; the third has a hole.
std::filesystem::path sourceGif() {
    // Unlike an existence-checked cache, this writer rebuilds the source on every call.
    const auto path = test::TempDir() / "export-encoder-source.gif";
    TGifAnimationWriter writer(path);
    TIOParams params;
    for (int k = 0; k < 4; ++k) {
        TRaster image = test::MakeRGBRaster(20, 15, [k](int x, int y) {
            // The blue edge sits at x > 4 + 3k, that is at 4, 7, 10 and 13, so each frame differs
            // from the one before.
            return MakeRGB(uint8_t(x * 12), uint8_t(y * 16), uint8_t(x > 4 + 3 * k ? 240 : 10));
        });
        // Only the pixel at x 6, y 4 of the third frame is made transparent.
        if (k == 2) image.AlphaChannel().Scanline(4)[6] = 0;
        // The delays are 4, 5, 6 and 7, so a writer that gave every frame one shared delay would
        // fail the per-frame comparison below.
        params.GifDelay = 4 + k;
        bool abort = false;
        TProgressContext ctx(abort);
        writer.AddFrame(image, params, ctx);
    }
    writer.Finish();
    return path;
}

std::vector<TFrameListEntry> entries(const std::filesystem::path& file) {
    std::vector<TFrameListEntry> list;
    // One entry per frame index 0 to 3, all from the same file.
    for (int n = 0; n < 4; ++n) list.push_back({file.string(), "", {true, n}});
    return list;
}

// Sources the palette holds exactly come out as the classic file shows
// them, with the same delays, whatever the encoder's choices.
TEST(ExportEncoder, ShowsWhatTheClassicFileShows) {
    const auto list = entries(sourceGif());
    TExportSettings settings;
    settings.Width = 20;
    settings.Height = 15;
    // This one settings object feeds the classic export and is then changed in the loop, so size
    // and DelayMs are the same for all three exports.
    settings.DelayMs = 120;
    const auto classicPath = test::TempDir() / "classic.gif";
    TImageView classicView;
    ASSERT_EQ(ExportGif(list, classicPath, settings, classicView).FramesWritten, 4);
    const auto classic = test::ReadFile(classicPath);
    const test::GiflibFile classicDecoded = test::DecodeWithGiflib(classic);

    for (TGifQuality quality : {TGifQuality::High, TGifQuality::Small}) {
        SCOPED_TRACE(static_cast<int>(quality));
        settings.Encode.Quality = quality;
        settings.Encode.Optimize = true;
        // High's own lossy setting may move colours where most of a frame moves.
        if (quality == TGifQuality::High) settings.Encode.Lossy = 0;
        const auto path = test::TempDir() / "encoded.gif";
        TImageView view;
        const TExportReport report = ExportGif(list, path, settings, view);
        EXPECT_EQ(report.FramesWritten, 4);
        EXPECT_TRUE(report.FileError.empty()) << report.FileError;
        const auto bytes = test::ReadFile(path);
        if (quality == TGifQuality::High) {
            // Only High is compared pixel for pixel; for Small the test checks only delays and
            // that the file decodes whole.
            EXPECT_EQ(test::ComposedFrames(bytes, 4), test::ComposedFrames(classic, 4));
        }
        const test::GiflibFile decoded = test::DecodeWithGiflib(bytes);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_EQ(decoded.frames.size(), 4u);
        // Delays are compared frame by frame as giflib reads them from each file.
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(decoded.frames[k].delayCs, classicDecoded.frames[k].delayCs);
        test::ExpectGiflibReadsWhole(path);
    }
}

TEST(ExportEncoder, AnOutputThatCannotBeCreatedIsReportedAndLeavesNothing) {
    TExportSettings settings;
    settings.Encode.Quality = TGifQuality::High;
    // The parent folder is never created, so the output cannot be opened.
    const auto path = test::TempDir() / "no-such-folder" / "out.gif";
    TImageView view;
    const TExportReport report = ExportGif(entries(sourceGif()), path, settings, view);
    EXPECT_FALSE(report.FileError.empty());
    EXPECT_EQ(report.FileError.find(".part"), std::string::npos) << report.FileError;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ExportEncoder, CancelledExportLeavesTheOldFile) {
    const auto path = test::TempDir() / "kept.gif";
    // Three known bytes stand in the way, so the test can tell whether the cancelled export
    // touched the file.
    test::WriteFile(path, {1, 2, 3});
    TExportSettings settings;
    settings.Encode.Quality = TGifQuality::Small;
    std::atomic<bool> cancel{false};
    TImageView view;
    const TExportReport report = ExportGif(
        entries(sourceGif()), path, settings, view, [&](int32_t done, int32_t) { cancel = done >= 2; }, &cancel);
    EXPECT_TRUE(report.Cancelled);
    // The file must still hold exactly the three bytes written before the export.
    EXPECT_EQ(test::ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace loopsmith
