/*
 * Checks the GIF export from start to finish. Small GIFs are written with the project's own writer
 * and listed as checked or unchecked entries. ExportGif turns the list into a file, and giflib
 * decodes it to check frame order, delays, transparency, margins, placement, loop blocks and skip
 * reports. ExportGifBySaveAndInsert serves as the reference: the export must match its bytes, its
 * skip reports and the view it leaves behind. The last test compares the processor snapshots the
 * export leaves with those from loading and sizing each checked entry by hand.
 */
#include <gtest/gtest.h>

#include "gif/gif_animation_writer.h"
#include "render/export.h"
#include "render/frame_render.h"
#include "frames/image_io.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// An animation whose frames carry their own delays, optionally with a
// transparent region, written by our own writer.
std::filesystem::path makeGif(const std::string& name, const std::vector<int>& delays, bool transparent,
                              uint8_t shade = 0) {
    // In each frame, red is shade + 20*k, while green and blue follow x and y. Frames of one file
    // therefore differ only in red: with shade 0, frames 0, 1 and 2 have red 0, 20 and 40. Each
    // frame's delay is set in params before its AddFrame.
    const auto path = test::TempDir() / name;
    TGifAnimationWriter writer(path);
    TIOParams params;
    for (size_t k = 0; k < delays.size(); ++k) {
        TRaster image = test::MakeRGBRaster(16, 12, [&](int x, int y) {
            return MakeRGB(uint8_t(shade + 20 * k), uint8_t(x * 10), uint8_t(y * 10));
        });
        // Only the top-left pixel's alpha is zeroed, which is enough for the frame to carry
        // transparency.
        if (transparent) image.AlphaChannel().Scanline(0)[0] = 0;
        params.GifDelay = delays[k];
        bool abort = false;
        TProgressContext ctx(abort);
        writer.AddFrame(image, params, ctx);
    }
    return path;
}

// Checked entries for frames 0 to frames-1 of one file, each labelled with the file's name.
std::vector<TFrameListEntry> entriesOf(const std::filesystem::path& file, int frames) {
    std::vector<TFrameListEntry> list;
    for (int n = 0; n < frames; ++n) list.push_back({file.string(), file.filename().string(), {true, n}});
    return list;
}

// Milliseconds become hundredths with ties to even. 155 is 15.5 and 165 is 16.5, and both give 16;
// 15 and 25 both give 2; 14 gives 1. The million-millisecond case checks that a large value still
// divides exactly.
TEST(Export, DelaysRoundHalvesToEven) {
    struct Case {
        int ms, cs;
    } cases[] = {{150, 15}, {155, 16}, {165, 16}, {10, 1}, {14, 1}, {15, 2}, {25, 2}, {1000000, 100000}};
    for (const Case& c : cases) EXPECT_EQ(DelayToCentiseconds(c.ms), c.cs) << c.ms;
}

TEST(Export, CheckedEntriesInListOrderWithTheSourcesOwnDelays) {
    const auto gif = makeGif("delays.gif", {7, 9, 11}, false);
    std::vector<TFrameListEntry> list = entriesOf(gif, 3);
    // Reversed, with two unchecked entries around them.
    std::reverse(list.begin(), list.end());
    // The unchecked entries at both ends must be left out entirely, not written as frames.
    list.insert(list.begin(), {gif.string(), "", {false, 0}});
    list.push_back({gif.string(), "", {false, 1}});
    TImageView view;
    TExportSettings settings;
    settings.Width = 16;
    settings.Height = 12;
    // 155 ms rounds to 16 hundredths, a value that only the first written frame should carry.
    settings.DelayMs = 155;
    const auto out = test::TempDir() / "order.gif";
    TExportReport report = ExportGif(list, out, settings, view);
    EXPECT_EQ(report.FramesWritten, 3);
    EXPECT_TRUE(report.Skipped.empty());
    test::GiflibFile decoded = test::DecodeWithGiflib(test::ReadFile(out));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.frames.size(), 3u);
    // A loop setting of 0 stores a loop count of 0, the loop-forever form.
    EXPECT_EQ(decoded.loopCount, 0);
    test::ExpectGiflibReadsWhole(out);
    // The first frame takes the setting, later ones the delay the GIF read left.
    EXPECT_EQ(decoded.frames[0].delayCs, 16);
    EXPECT_EQ(decoded.frames[1].delayCs, 9);
    EXPECT_EQ(decoded.frames[2].delayCs, 7);
    // After reversal the written frames come from source frames 2, 1 and 0, so pixel 0's red reads
    // 40, 20 and 0.
    const auto red = [&](int k) { return decoded.frames[k].colours[decoded.frames[k].indices[0]].r; };
    EXPECT_EQ(red(0), 40);
    EXPECT_EQ(red(1), 20);
    EXPECT_EQ(red(2), 0);
}

TEST(Export, TransparencyFollowsTheFrame) {
    const auto transparent = makeGif("transparent.gif", {5}, true);
    const auto opaque = makeGif("opaque.gif", {5}, false, 100);
    std::vector<TFrameListEntry> list = {{transparent.string(), "", {true, 0}}, {opaque.string(), "", {true, 0}},
                                         {transparent.string(), "", {true, 0}}};
    TImageView view;
    TExportSettings settings{16, 12, 100, smStretch, false};
    const auto out = test::TempDir() / "transparency.gif";
    ASSERT_EQ(ExportGif(list, out, settings, view).FramesWritten, 3);
    test::GiflibFile decoded = test::DecodeWithGiflib(test::ReadFile(out));
    ASSERT_EQ(decoded.frames.size(), 3u);
    // The opaque file in the middle gets no transparent index, so transparency is decided per
    // frame and not carried over from the frame before.
    EXPECT_GE(decoded.frames[0].transparentIndex, 0);
    EXPECT_EQ(decoded.frames[1].transparentIndex, -1);
    EXPECT_GE(decoded.frames[2].transparentIndex, 0);
    test::ExpectGiflibReadsWhole(out);

    // With RemoveAlpha set, no frame may keep a transparent index, even those made from the
    // transparent source.
    settings.RemoveAlpha = true;
    ASSERT_EQ(ExportGif(list, out, settings, view).FramesWritten, 3);
    decoded = test::DecodeWithGiflib(test::ReadFile(out));
    for (const auto& frame : decoded.frames) EXPECT_EQ(frame.transparentIndex, -1);
}

TEST(Export, FitMarginsAreTransparentOrWhite) {
    const auto gif = makeGif("wide.gif", {5}, false);
    for (bool removeAlpha : {false, true}) {
        SCOPED_TRACE(removeAlpha);
        TImageView view;
        // A 16x12 frame fit into 16x16 keeps its width and leaves four spare rows, so the first
        // pixel lies in a margin.
        TExportSettings settings{16, 16, 100, smFit, removeAlpha};
        const auto out = test::TempDir() / "fit.gif";
        ASSERT_EQ(ExportGif(entriesOf(gif, 1), out, settings, view).FramesWritten, 1);
        test::ExpectGiflibReadsWhole(out);
        test::GiflibFile decoded = test::DecodeWithGiflib(test::ReadFile(out));
        const test::GiflibFrame& f = decoded.frames[0];
        const int corner = f.indices[0];  // in the top margin
        if (removeAlpha) {
            EXPECT_EQ(f.transparentIndex, -1);
            EXPECT_EQ(f.colours[corner], MakeRGB(255, 255, 255));
        } else {
            EXPECT_EQ(corner, f.transparentIndex);
        }
    }
}

TEST(Export, FramesFillTheOutputWhateverTheSourceScreen) {
    // A single image placed at (5, 3): its position belongs to the source.
    const auto offset = test::TempDir() / "offset.gif";
    TImageIO io;
    io.Bitmap() = test::MakePhotoLike(16, 12);
    io.Params().GifLeft = 5;
    io.Params().GifTop = 3;
    // The (5, 3) placement is saved into the file through the GifLeft and GifTop params.
    io.SaveGifFile(offset);
    std::vector<TFrameListEntry> list = {{offset.string(), "", {true, 0}}, {offset.string(), "", {true, 0}}};
    TImageView view;
    const auto out = test::TempDir() / "placed.gif";
    // The output screen takes its 20x10 size from the settings, and each frame must sit at (0, 0)
    // whatever offset the source stored.
    ASSERT_EQ(ExportGif(list, out, TExportSettings{20, 10, 100, smStretch, false}, view).FramesWritten, 2);
    test::GiflibFile decoded = test::DecodeWithGiflib(test::ReadFile(out));
    EXPECT_EQ(decoded.screenWidth, 20);
    EXPECT_EQ(decoded.screenHeight, 10);
    for (const auto& f : decoded.frames) {
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.top, 0);
    }
}

TEST(Export, MissingSourcesAreSkippedAndReported) {
    const auto gif = makeGif("kept.gif", {5, 6}, false);
    const auto gone = makeGif("gone.gif", {5}, false);
    // Deleting the file just after writing it gives a path that does not exist.
    std::filesystem::remove(gone);
    std::vector<TFrameListEntry> list = {{gone.string(), "", {true, 0}}, {gif.string(), "", {true, 1}}};
    TImageView view;
    const auto out = test::TempDir() / "skips.gif";
    TExportReport report = ExportGif(list, out, TExportSettings{}, view);
    EXPECT_EQ(report.FramesWritten, 1);
    ASSERT_EQ(report.Skipped.size(), 1u);
    // Entry holds the list index of the skipped item, here 0, the deleted file.
    EXPECT_EQ(report.Skipped[0].Entry, 0);
    EXPECT_NE(report.Skipped[0].Reason.find("does not exist"), std::string::npos) << report.Skipped[0].Reason;
    EXPECT_EQ(test::DecodeWithGiflib(test::ReadFile(out)).frames.size(), 1u);

    // Same list with a target in a missing folder: a file error is set and no frame counts as
    // written, though one source loads.
    TExportReport unwritable = ExportGif(list, test::TempDir() / "no-folder" / "x.gif", TExportSettings{}, view);
    EXPECT_FALSE(unwritable.FileError.empty());
    EXPECT_EQ(unwritable.FramesWritten, 0);
}

TEST(Export, SameBytesAsSaveThenInsert) {
    const auto a = makeGif("a.gif", {3, 0, 12}, true);
    const auto b = makeGif("b.gif", {40}, false, 60);
    std::vector<TFrameListEntry> list = entriesOf(a, 3);
    list.push_back({b.string(), "", {true, 0}});
    list.push_back({a.string(), "", {true, 1}});
    // Every size mode is tried, with alpha removal on only for cut; the fast and reference exports
    // must write identical files.
    for (int mode : {smStretch, smFit, smCut, smNone}) {
        SCOPED_TRACE(mode);
        TExportSettings settings{24, 10, 130, mode, mode == smCut};
        TImageView fast, reference;
        ASSERT_EQ(ExportGif(list, test::TempDir() / "fast.gif", settings, fast).FramesWritten, 5);
        ASSERT_EQ(ExportGifBySaveAndInsert(list, test::TempDir() / "slow.gif", settings, reference).FramesWritten, 5);
        EXPECT_EQ(test::ReadFile(test::TempDir() / "fast.gif"), test::ReadFile(test::TempDir() / "slow.gif"));
        test::ExpectGiflibReadsWhole(test::TempDir() / "fast.gif");
    }
}

// A loop setting alone changes the loop block and nothing else of the
// classic file; with the encoder's other choices it reaches the file too.
TEST(Export, LoopSettingReachesTheFile) {
    const auto gif = makeGif("loop-source.gif", {5, 6}, false);
    const auto exported = [&](int32_t loop, TGifQuality quality) {
        TExportSettings settings;
        settings.Encode.Loop = loop;
        settings.Encode.Quality = quality;
        TImageView view;
        const auto out = test::TempDir() / "loop.gif";
        EXPECT_EQ(ExportGif(entriesOf(gif, 2), out, settings, view).FramesWritten, 2);
        return test::ReadFile(out);
    };
    const std::vector<uint8_t> forever = exported(0, TGifQuality::Standard);
    // The classic file's loop block starts after the 13-byte header and screen descriptor and a
    // 768-byte global colour table (256 x 3). Byte 3 of the block begins the NETSCAPE2.0
    // application name.
    const size_t block = 13 + 768;  // after the global table
    ASSERT_EQ(forever[block + 3], 'N');
    struct Case {
        int32_t loop;
        int count;  // -1: no loop extension
    } cases[] = {{0, 0}, {1, -1}, {3, 2}, {65536, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        std::vector<uint8_t> expected = forever;
        if (c.count < 0) {
            // Without a loop block, all 19 of its bytes are gone: introducer, label, size byte,
            // 11-byte name, 3-byte data sub-block with its size and terminator.
            expected.erase(expected.begin() + block, expected.begin() + block + 19);
        } else {
            // The count is stored little-endian at offsets 16 and 17 of the block.
            expected[block + 16] = static_cast<uint8_t>(c.count & 0xFF);
            expected[block + 17] = static_cast<uint8_t>(c.count >> 8);
        }
        EXPECT_EQ(exported(c.loop, TGifQuality::Standard), expected);
        for (TGifQuality quality : {TGifQuality::Standard, TGifQuality::High}) {
            // Both qualities are only read back for loop and image counts, since the high-quality
            // bytes are not predicted here.
            test::GiflibSlurp slurp = test::SlurpWithGiflib(exported(c.loop, quality));
            ASSERT_TRUE(slurp.ok) << slurp.error;
            EXPECT_EQ(slurp.loopCount, c.count);
            EXPECT_EQ(slurp.images.size(), 2u);
        }
    }
}

// Frames are written while the next entry renders: entries that fail
// between and after written ones are still reported in list order, every
// frame keeps its number, and the view ends holding the last frame written
// with the transparency and screen the writer gave it.
TEST(Export, FailuresBetweenWrittenFramesSettleInListOrder) {
    const auto a = makeGif("order-a.gif", {3, 4, 5}, true);
    const auto b = makeGif("order-b.gif", {6}, false, 90);
    const auto gone = test::TempDir() / "order-gone.gif";
    std::filesystem::remove(gone);
    const auto bad = test::TempDir() / "order-bad.gif";
    test::WriteFile(bad, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 2, 3});
    // Written frames come from entries 0, 2 and 4. Entries 1, 3 and 6 fail to load. Entry 5 is
    // unchecked, so it is neither written nor reported.
    const std::vector<TFrameListEntry> list = {
        {a.string(), "", {true, 0}},    {gone.string(), "", {true, 0}}, {b.string(), "", {true, 0}},
        {bad.string(), "", {true, 0}},  {a.string(), "", {true, 2}},    {gone.string(), "", {false, 0}},
        {gone.string(), "", {true, 0}},
    };
    for (int mode : {smStretch, smNone}) {
        SCOPED_TRACE(mode);
        const TExportSettings settings{8, 6, 70, mode, false};
        TImageView fast, reference;
        const TExportReport got = ExportGif(list, test::TempDir() / "order-fast.gif", settings, fast);
        const TExportReport want =
            ExportGifBySaveAndInsert(list, test::TempDir() / "order-slow.gif", settings, reference);
        EXPECT_EQ(got.FramesWritten, 3);
        ASSERT_EQ(got.Skipped.size(), want.Skipped.size());
        for (size_t i = 0; i < got.Skipped.size(); ++i) {
            EXPECT_EQ(got.Skipped[i].Entry, want.Skipped[i].Entry);
            EXPECT_EQ(got.Skipped[i].Reason, want.Skipped[i].Reason);
        }
        EXPECT_EQ((std::vector<int32_t>{got.Skipped[0].Entry, got.Skipped[1].Entry, got.Skipped[2].Entry}),
                  (std::vector<int32_t>{1, 3, 6}));
        EXPECT_EQ(test::ReadFile(test::TempDir() / "order-fast.gif"), test::ReadFile(test::TempDir() / "order-slow.gif"));
        // The last entry failed to load; the view's frame is frame 2 of a.
        EXPECT_TRUE(fast.Params().GifTransparent);
        // In none mode the screen keeps the source's 16-pixel width; the stretch mode uses the 8
        // set here.
        EXPECT_EQ(fast.Params().GifScreenWidth, mode == smNone ? 16 : 8);
        EXPECT_EQ(test::ComparePictures(fast.Bitmap(), reference.Bitmap()), "");
    }
}

TEST(Export, LeavesTheSnapshotsThatRenderingEachEntryWould) {
    const auto gif = makeGif("snapshots.gif", {5, 5, 5, 5}, false);
    std::vector<TFrameListEntry> list = entriesOf(gif, 4);
    // Unchecking entry 1 leaves three frames to render, which matches the asserted count.
    list[1].Rec.Checked = false;
    struct Case {
        int limit;
        int32_t mode;
    } cases[] = {{1, smStretch}, {2, smStretch}, {2, smFit}, {3, smCut}, {0, smStretch}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.mode));
        const TExportSettings settings{40, 20, 100, c.mode, false};
        TImageView exported;
        // Both processors get the same limit, including 0, so their snapshot counts must agree at
        // each limit.
        exported.Proc().SetSnapshotLimit(c.limit);
        ASSERT_EQ(ExportGif(list, test::TempDir() / "snapshots-out.gif", settings, exported).FramesWritten, 3);
        EXPECT_TRUE(exported.Proc().AutoSnapshot);

        TImageView rendered;
        rendered.Proc().SetSnapshotLimit(c.limit);
        // The reference loads each checked entry and applies its size mode by hand, the steps
        // whose snapshots the export is expected to leave.
        for (const TFrameListEntry& e : list) {
            if (!e.Rec.Checked) continue;
            ASSERT_TRUE(LoadSourceFrame(rendered, e.FullPath, e.Rec.FrameIndex).Ok);
            ApplySizeMode(rendered, settings.Width, settings.Height, settings.SizeMode, false, false);
        }
        ASSERT_EQ(exported.Proc().SnapshotCount(), rendered.Proc().SnapshotCount());
        // Restoring snapshot p in both views and comparing the pictures checks their contents, not
        // just how many there are.
        for (int p = 0; p < rendered.Proc().SnapshotCount(); ++p) {
            exported.Proc().RestoreSnapshot(p);
            rendered.Proc().RestoreSnapshot(p);
            EXPECT_EQ(test::ComparePictures(exported.Bitmap(), rendered.Bitmap()), "") << "snapshot " << p;
        }
    }
}

}  // namespace
}  // namespace loopsmith
