// Exports of video entries: frames written in the background while the next
// entry renders, the decoder reading ahead, give the bytes of the plain
// save-then-insert export, and the frames rendering each entry alone gives.

#include <gtest/gtest.h>

#include <vector>

#include "render/export.h"
#include "render/frame_render.h"
#include "support/test_support.h"
#include "support/video_clips.h"

namespace loopsmith {
namespace {

// Looks up each palette index in the frame's own colour table, so two frames whose palettes or
// index orders differ still compare equal when they show the same colours; at() throws on an index
// beyond the table.
std::vector<TRGB> colours(const test::GiflibFrame& frame) {
    std::vector<TRGB> pixels;
    for (uint8_t index : frame.indices) pixels.push_back(frame.colours.at(index));
    return pixels;
}

// The frame lists jump backwards (47 to 3, 9 down to 5), repeat a frame (5, 5) and return to frame
// 0, so the decoder that reads ahead must seek and decode again rather than only step forward.
TEST(ExportVideo, SameBytesAsSaveThenInsertInAnyOrder) {
    const struct {
        const char* clip;
        std::vector<int32_t> frames;
    } cases[] = {
        {"long_h264.mp4", {40, 41, 42, 43, 44, 45, 46, 47, 3, 4, 100, 101, 102}},
        {"raw_pal8.avi", {0, 1, 2, 3, 9, 8, 7, 5}},
        {"ffv1_odd.mkv", {0, 1, 2, 3, 4, 5, 5, 0}},
        {"long_mpeg2.mpg", {60, 61, 62, 63, 10, 11, 119}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        const videotest::ClipRecipe& recipe = *videotest::FindClip(c.clip);
        // Clips whose recipe needs an encoder this ffmpeg lacks are never made, so those cases are
        // skipped rather than failed.
        if (recipe.needs && !videotest::HasEncoder(recipe.needs)) continue;
        const auto clip = videotest::Clip(c.clip);
        ASSERT_FALSE(clip.empty());
        std::vector<TFrameListEntry> list;
        for (int32_t n : c.frames) list.push_back({clip.string(), "", {true, n}});
        const TExportSettings settings{20, 14, 40, smStretch, false};
        TImageView fast, reference;
        const auto fastOut = test::TempDir() / "video-fast.gif";
        const auto slowOut = test::TempDir() / "video-slow.gif";
        const auto count = static_cast<int32_t>(c.frames.size());
        ASSERT_EQ(ExportGif(list, fastOut, settings, fast).FramesWritten, count);
        ASSERT_EQ(ExportGifBySaveAndInsert(list, slowOut, settings, reference).FramesWritten, count);
        // Both exports must give identical bytes, not just similar pictures.
        EXPECT_EQ(test::ReadFile(fastOut), test::ReadFile(slowOut));

        // Each frame shows what exporting its entry alone shows.
        const test::GiflibFile written = test::DecodeWithGiflib(test::ReadFile(fastOut));
        ASSERT_EQ(written.frames.size(), c.frames.size());
        // Each entry is exported alone into the same file, which is overwritten on every pass, and
        // its one frame must show the colours of frame k of the full export.
        for (size_t k = 0; k < list.size(); ++k) {
            TImageView alone;
            const auto aloneOut = test::TempDir() / "video-alone.gif";
            ASSERT_EQ(ExportGif({list[k]}, aloneOut, settings, alone).FramesWritten, 1);
            const test::GiflibFile single = test::DecodeWithGiflib(test::ReadFile(aloneOut));
            ASSERT_EQ(single.frames.size(), 1u);
            EXPECT_EQ(colours(written.frames[k]), colours(single.frames[0])) << "frame " << k;
        }
    }
}

}  // namespace
}  // namespace loopsmith
