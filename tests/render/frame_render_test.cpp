/*
 * Checks how a loaded frame is resized for export and how source frames are read. The
 * ApplySizeMode tests run fit, cut, stretch and no resizing on gradient rasters and check output
 * size, where transparent margins fall, flattening of alpha and that a restoring call starts again
 * from the frame as loaded. The LoadSourceFrame tests check that a frame is picked by index, that
 * failed reads leave the view's picture alone, that a rewritten file is detected again and that
 * metafiles come out at a fixed size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "gif/gif_animation_writer.h"
#include "render/frame_render.h"
#include "formats/detect.h"
#include "frames/image_io.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

// Red follows x and green follows y, both wrapping past 255 through the uint8_t cast, and blue is
// fixed, so misplaced rows or columns show up.
TRaster gradient(int w, int h) {
    return test::MakeRGBRaster(w, h, [](int x, int y) { return MakeRGB(uint8_t(x), uint8_t(y), 90); });
}

struct Geometry {
    const char* name;
    int srcW, srcH, W, H, mode;
    int outW, outH;
    // Rows (Fit) or columns (Cut) of the source's first/last line in the output.
    int firstOpaqueRow, lastOpaqueRow;
};

TEST(ApplySizeMode, FitCutStretchAndNone) {
    // Fitting 400x300 into 200x200 scales it to 200x150 and leaves 50 rows, 25 above and 25 below,
    // so the opaque rows run from 25 to 174. Fitting 100x47 into 100x100 leaves 53 rows, split 26
    // above and 27 below, which gives 26 to 72.
    const Geometry cases[] = {
        {"fit landscape pads rows", 400, 300, 200, 200, smFit, 200, 200, 25, 174},
        {"fit 100x47 leaves 26 above, 27 below", 100, 47, 100, 100, smFit, 100, 100, 26, 72},
        {"fit square", 400, 400, 200, 200, smFit, 200, 200, 0, 199},
        {"cut landscape crops columns", 400, 300, 200, 200, smCut, 200, 200, 0, 199},
        {"stretch to a line", 10, 10, 2000, 1, smStretch, 2000, 1, 0, 0},
        {"no size mode keeps the size", 37, 21, 200, 100, smNone, 37, 21, 0, 20},
    };
    for (const Geometry& c : cases) {
        SCOPED_TRACE(c.name);
        TImageView view;
        view.Bitmap() = gradient(c.srcW, c.srcH);
        ApplySizeMode(view, c.W, c.H, c.mode, false, false);
        const TRaster& out = view.Bitmap();
        ASSERT_EQ(out.Width(), c.outW);
        ASSERT_EQ(out.Height(), c.outH);
        // Only a Fit that leaves margins is expected to gain an alpha plane; every other case, the
        // square Fit included, must come out without one.
        if (c.mode == smFit && c.firstOpaqueRow > 0) {
            ASSERT_TRUE(out.HasAlphaChannel());
            EXPECT_EQ(out.Alpha(0, c.firstOpaqueRow - 1), 0);
            EXPECT_EQ(out.Alpha(0, c.firstOpaqueRow), 255);
            EXPECT_EQ(out.Alpha(0, c.lastOpaqueRow), 255);
            EXPECT_EQ(out.Alpha(0, c.lastOpaqueRow + 1), 0);
            EXPECT_EQ(out.PixelRGB(0, 0), MakeRGB(255, 255, 255));  // the white background
        } else {
            EXPECT_FALSE(out.HasAlphaChannel());
        }
    }
}

TEST(ApplySizeMode, CutKeepsTheMiddleColumns) {
    // 400x300 -> Resample(-1, 200) = 266x200 -> columns 33..232 kept.
    TImageView view;
    view.Bitmap() = gradient(400, 300);
    ApplySizeMode(view, 200, 200, smCut, false, false);
    TImageView reference;
    reference.Bitmap() = gradient(400, 300);
    reference.Proc().Resample(-1, 200);
    ASSERT_EQ(reference.Bitmap().Width(), 266);
    // The 266-pixel rows lose 66 columns, 33 on each side, so output column x shows reference
    // column x + 33.
    for (int x : {0, 100, 199})
        EXPECT_EQ(view.Bitmap().PixelRGB(x, 50), reference.Bitmap().PixelRGB(x + 33, 50)) << x;
}

TEST(ApplySizeMode, RemoveAlphaTurnsMarginsWhiteAndDropsThePlane) {
    TImageView view;
    view.Bitmap() = test::MakeRGBRaster(40, 10, [](int, int) { return MakeRGB(0, 0, 0); });
    // Only the top-left source pixel is made half transparent (128); over white it flattens to 255
    // * (255 - 128) / 255 = 127.
    view.Bitmap().AlphaChannel().Scanline(0)[0] = 128;
    // A 40x10 picture fitted into 40x40 keeps its scale and gets 15 rows of margin above and
    // below, so source row 0 lands on row 15 and row 20 lies inside the black picture.
    ApplySizeMode(view, 40, 40, smFit, true, false);
    const TRaster& out = view.Bitmap();
    EXPECT_FALSE(out.HasAlphaChannel());
    EXPECT_EQ(out.PixelRGB(0, 0), MakeRGB(255, 255, 255));   // margin
    EXPECT_EQ(out.PixelRGB(0, 15), MakeRGB(127, 127, 127));  // half-transparent black over white
    EXPECT_EQ(out.PixelRGB(5, 20), MakeRGB(0, 0, 0));
}

TEST(ApplySizeMode, RestoreStartsFromTheFrameAsLoaded) {
    TImageView view;
    view.Proc().SetSnapshotLimit(4);
    view.Bitmap() = gradient(300, 100);
    ApplySizeMode(view, 50, 50, smFit, false, false);
    // The last argument asks for a restore first, so the result must equal a single stretch of the
    // original 300x100, not a stretch of the 50x50 fitted frame.
    ApplySizeMode(view, 90, 30, smStretch, false, true);
    TImageView fresh;
    fresh.Bitmap() = gradient(300, 100);
    ApplySizeMode(fresh, 90, 30, smStretch, false, false);
    EXPECT_EQ(test::ComparePictures(view.Bitmap(), fresh.Bitmap()), "");
}

TEST(LoadSourceFrame, ReadsTheFrameByIndexAndFailsWithoutTouchingTheImage) {
    const auto path = test::TempDir() / "frames.gif";
    {
        // Writes three 6x4 frames whose red is 0, 50 and 100, so index 2 reads back as red 100;
        // the inner block destroys the writer before the file is read.
        TGifAnimationWriter writer(path);
        TIOParams params;
        for (int k = 0; k < 3; ++k) {
            bool abort = false;
            TProgressContext ctx(abort);
            writer.AddFrame(test::MakeRGBRaster(6, 4, [k](int, int) { return MakeRGB(uint8_t(50 * k), 0, 0); }), params,
                            ctx);
        }
    }
    TImageView view;
    ASSERT_TRUE(LoadSourceFrame(view, path, 2).Ok);
    EXPECT_EQ(view.Bitmap().PixelRGB(0, 0), MakeRGB(100, 0, 0));

    const auto junk = test::TempDir() / "junk.xyz";
    test::WriteFile(junk, {'x'});
    // A one-byte file of no known kind must fail with a reason and leave the frame from index 2 in
    // the view.
    TLoadResult failed = LoadSourceFrame(view, junk, 0);
    EXPECT_FALSE(failed.Ok);
    EXPECT_FALSE(failed.Reason.empty());
    EXPECT_EQ(view.Bitmap().PixelRGB(0, 0), MakeRGB(100, 0, 0));
    const TLoadResult missing = LoadSourceFrame(view, test::TempDir() / "missing.gif", 0);
    EXPECT_EQ(missing.Status.Error, TReadError::FileMissing);
    EXPECT_EQ(view.Bitmap().PixelRGB(0, 0), MakeRGB(100, 0, 0));
}

// The view remembers the kind of the file it read last; a file rewritten
// with another kind under the same name is detected afresh.
TEST(LoadSourceFrame, FileRewrittenInPlaceIsDetectedAgain) {
    const auto path = test::TempDir() / "rewritten.img";
    std::filesystem::remove(path);
    {
        TGifAnimationWriter writer(path);
        TIOParams params;
        bool abort = false;
        TProgressContext ctx(abort);
        writer.AddFrame(gradient(6, 4), params, ctx);
    }
    TImageView view;
    ASSERT_TRUE(LoadSourceFrame(view, path, 0).Ok);
    EXPECT_EQ(view.Bitmap().Width(), 6);
    // The GIF is replaced by a BMP under the same name. The reload must match a view that never
    // saw the GIF, and its width must no longer be 6.
    std::filesystem::copy_file(std::filesystem::path(LOOPSMITH_TEST_DATA) / "bmp" / "bw1.bmp", path,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(LoadSourceFrame(view, path, 0).Ok);
    TImageView fresh;
    ASSERT_TRUE(LoadSourceFrame(fresh, path, 0).Ok);
    EXPECT_EQ(test::ComparePictures(view.Bitmap(), fresh.Bitmap()), "");
    EXPECT_NE(view.Bitmap().Width(), 6);
}

TEST(LoadSourceFrame, MetafilesAreDrawnAtTheirStatedSize) {
    const std::filesystem::path folder = std::filesystem::path(LOOPSMITH_TEST_DATA) / "metafile";
    for (const char* name : {"shapes.wmf", "shapes.emf"}) {
        SCOPED_TRACE(name);
        TImageView view;
        const TLoadResult result = LoadSourceFrame(view, folder / name, 0);
        ASSERT_TRUE(result.Ok) << result.Reason;
        EXPECT_EQ(view.Bitmap().Width(), 187);
        EXPECT_EQ(view.Bitmap().Height(), 137);
        EXPECT_TRUE(view.Bitmap().HasAlphaChannel());
    }
}

}  // namespace
}  // namespace loopsmith
