/*
 * Checks TGifAnimationWriter against saving a first frame and then inserting each later frame into
 * the file: for the same frames and settings, both paths must give identical bytes that giflib
 * decodes whole. FrameRecipe describes each frame. makeFrame builds the frame's pixels from a
 * seed, and applyRecipe copies the other fields into TIOParams after any per-case setup has run.
 * Further tests pin the loop extension bytes, writing into a stream that already holds data,
 * progress reports, and the error on a path that cannot be created.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gif/gif_animation_writer.h"
#include "frames/image_io.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

// w, h and alpha shape the pixels in makeFrame; the remaining fields go into TIOParams through
// applyRecipe.
struct FrameRecipe {
    int w, h, left, top, bits;
    bool alpha, interlaced;
    int delay;
};

// The seed makes the pixels repeatable, so both writing paths encode the same picture; each caller
// passes k + 1.
TRaster makeFrame(const FrameRecipe& f, uint32_t seed) {
    TRaster image = test::MakePhotoLike(f.w, f.h, seed);
    if (f.alpha) {
        // Alpha is 0 where x + y is a multiple of 5 and 255 elsewhere, so (0,0) and (4,1) are
        // transparent and (1,0) is opaque.
        TRaster& a = image.AlphaChannel();
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) a.Scanline(y)[x] = (x + y) % 5 == 0 ? 0 : 255;
    }
    return image;
}

// Only these five fields are set, so whatever the case setup set, such as comments or screen size,
// carries over to every frame.
void applyRecipe(TIOParams& p, const FrameRecipe& f) {
    p.ChannelBits = f.bits;
    p.GifLeft = f.left;
    p.GifTop = f.top;
    p.GifInterlaced = f.interlaced;
    p.GifDelay = f.delay;
}

// The reference: save the first frame, insert every later one at the end.
std::vector<uint8_t> saveAndInsert(const std::vector<FrameRecipe>& frames, const std::filesystem::path& path,
                                   const std::function<void(TIOParams&)>& setup) {
    TImageIO io;
    setup(io.Params());
    for (size_t k = 0; k < frames.size(); ++k) {
        io.Bitmap() = makeFrame(frames[k], static_cast<uint32_t>(k + 1));
        applyRecipe(io.Params(), frames[k]);
        if (k == 0) {
            io.SaveGifFile(path);
        } else {
            io.Params().SetImageIndex(static_cast<int32_t>(k));
            // The expected return of k + 1 matches the count that AddFrame returns for the same
            // frame in writeLinear.
            EXPECT_EQ(io.InsertGifFrame(path), static_cast<int32_t>(k + 1));
        }
    }
    return test::ReadFile(path);
}

std::vector<uint8_t> writeLinear(const std::vector<FrameRecipe>& frames, const std::filesystem::path& path,
                                 const std::function<void(TIOParams&)>& setup) {
    TIOParams params;
    setup(params);
    {
        // The file is read only after this scope closes, so the writer is destroyed before its
        // bytes are compared; Finish is never called here.
        TGifAnimationWriter writer(path);
        for (size_t k = 0; k < frames.size(); ++k) {
            TRaster image = makeFrame(frames[k], static_cast<uint32_t>(k + 1));
            applyRecipe(params, frames[k]);
            bool abort = false;
            TProgressContext ctx(abort);
            EXPECT_EQ(writer.AddFrame(image, params, ctx), static_cast<int32_t>(k + 1));
        }
    }
    return test::ReadFile(path);
}

TEST(TGifAnimationWriter, SameBytesAsSaveThenInsert) {
    struct Case {
        const char* name;
        std::vector<FrameRecipe> frames;
        std::function<void(TIOParams&)> setup;
    } cases[] = {
        {"single frame", {{30, 20, 0, 0, 8, false, false, 10}}, [](TIOParams&) {}},
        {"growing screen, mixed depths and alpha",
         {{30, 20, 0, 0, 8, false, false, 10},
          {40, 10, 5, 0, 4, true, false, 20},
          {10, 50, 0, 7, 1, false, true, 30},
          {12, 12, 70, 3, 1, true, false, 0},
          {35, 25, 0, 0, 8, true, true, 5}},
         [](TIOParams&) {}},
        {"comments, a larger screen set beforehand, depth 1 first",
         {{16, 16, 0, 0, 1, false, false, 3}, {16, 16, 2, 2, 8, false, false, 3}, {8, 8, 0, 0, 4, false, true, 3}},
         [](TIOParams& p) {
             // 400 characters exceed the 255-byte limit of one GIF data sub-block, so this comment
             // has to span several sub-blocks.
             p.GifComments = {"made by a test", std::string(400, 'c')};
             p.GifScreenWidth = 64;
             p.GifScreenHeight = 48;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reference = saveAndInsert(c.frames, test::TempDir() / "reference.gif", c.setup);
        auto linear = writeLinear(c.frames, test::TempDir() / "linear.gif", c.setup);
        EXPECT_EQ(linear, reference);
        test::ExpectGiflibReadsWhole(test::TempDir() / "linear.gif");
        test::GiflibFile decoded = test::DecodeWithGiflib(linear);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.frames.size(), c.frames.size());
        // Comments survive every insertion, as the first frame's file holds them.
        TIOParams start;
        c.setup(start);
        std::string comments, expected;
        // The texts are joined before comparing, so only the comment content is checked, not how
        // the decoder splits it into entries.
        for (const std::string& text : decoded.comments) comments += text;
        for (const std::string& text : start.GifComments) expected += text;
        EXPECT_EQ(comments, expected);
    }
}

// Players show an animation once and then repeat it as often as the
// NETSCAPE2.0 count says; 0 repeats is only possible without the block.
TEST(TGifAnimationWriter, LoopSettingIsThePlaysAPlayerShows) {
    const std::vector<FrameRecipe> frames = {{12, 8, 0, 0, 8, false, false, 4}, {12, 8, 0, 0, 8, false, false, 4}};
    const auto write = [&](int32_t loop, size_t count) {
        const auto path = test::TempDir() / ("loop" + std::to_string(loop) + "-" + std::to_string(count) + ".gif");
        TGifAnimationWriter writer(path, loop);
        TIOParams params;
        for (size_t k = 0; k < count; ++k) {
            applyRecipe(params, frames[k]);
            bool abort = false;
            TProgressContext ctx(abort);
            writer.AddFrame(makeFrame(frames[k], static_cast<uint32_t>(k + 1)), params, ctx);
        }
        writer.Finish();
        return path;
    };
    const std::vector<uint8_t> forever = test::ReadFile(write(0, 2));
    // The 6-byte header, the 7-byte screen descriptor and a 256-entry global colour table (3 * 256
    // = 768) place the NETSCAPE2.0 extension at this offset in the reference file.
    const size_t block = 13 + 768;
    // A setting of n plays stores n - 1 repeats (5 gives 4, 2 gives 1), 1 drops the block, 0 or a
    // negative setting stores 0 for forever, and 70000 clamps to the 16-bit maximum 65535.
    struct Case {
        int32_t loop;
        int count;  // -1: no loop extension
    } cases[] = {{0, 0}, {1, -1}, {2, 1}, {5, 4}, {65536, 65535}, {-3, 0}, {70000, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        const auto path = write(c.loop, 2);
        std::vector<uint8_t> expected = forever;
        if (c.count < 0) {
            // The extension is 19 bytes: 0x21 0xFF 0x0B, the 11-byte identifier, 0x03 0x01, two
            // count bytes and a terminating 0.
            expected.erase(expected.begin() + block, expected.begin() + block + 19);
        } else {
            // Offsets 16 and 17 hold the count low byte first, so 4 gives 0x04 0x00 and 65535
            // gives 0xFF 0xFF.
            expected[block + 16] = static_cast<uint8_t>(c.count & 0xFF);
            expected[block + 17] = static_cast<uint8_t>(c.count >> 8);
        }
        EXPECT_EQ(test::ReadFile(path), expected);
        test::GiflibSlurp slurp = test::SlurpWithGiflib(test::ReadFile(path));
        ASSERT_TRUE(slurp.ok) << slurp.error;
        EXPECT_EQ(slurp.loopCount, c.count);
        EXPECT_EQ(slurp.images.size(), 2u);
        // A single frame has nothing to repeat: no block, whatever the setting.
        EXPECT_EQ(test::ReadFile(write(c.loop, 1)), test::ReadFile(write(0, 1)));
    }
}

TEST(TGifAnimationWriter, WritesIntoAStreamAndReportsProgress) {
    TMemoryStream out;
    // Two bytes written first make the writer start mid-stream; the GIF is cut from offset 2
    // later, so those bytes must stay untouched.
    out.Write(std::vector<uint8_t>{'x', 'y'});
    std::vector<int> reports;
    {
        TGifAnimationWriter writer(out);
        TIOParams params;
        for (int k = 0; k < 3; ++k) {
            bool abort = false;
            // Each frame gets its own context, so the same 0, 30, 70, 100 sequence is expected
            // once per frame.
            TProgressContext ctx(abort, [&](void*, int p) { reports.push_back(p); });
            writer.AddFrame(test::MakePhotoLike(9, 9, k), params, ctx);
        }
        writer.Finish();
        EXPECT_EQ(writer.FrameCount(), 3);
    }
    std::vector<uint8_t> gif(out.bytes().begin() + 2, out.bytes().end());
    test::GiflibFile decoded = test::DecodeWithGiflib(gif);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.frames.size(), 3u);
    EXPECT_EQ(reports, (std::vector<int>{0, 30, 70, 100, 0, 30, 70, 100, 0, 30, 70, 100}));
}

TEST(TGifAnimationWriter, UncreatableFileIsAnError) {
    // The writer is built outside EXPECT_THROW, so the constructor must not throw; the error is
    // expected at the first AddFrame.
    TGifAnimationWriter writer(test::TempDir() / "no-such-folder" / "out.gif");
    TIOParams params;
    bool abort = false;
    TProgressContext ctx(abort);
    EXPECT_THROW(writer.AddFrame(test::MakePhotoLike(4, 4), params, ctx), EFileError);
}

}  // namespace
}  // namespace loopsmith
