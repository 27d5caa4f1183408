/*
 * Drives the encoder directly on frames built in memory, with odd sizes, pixel layouts and
 * transparency. The first test runs every case under three qualities and two dither modes with the
 * optimiser on. It checks that giflib decodes the file, with the frame count kept and the screen
 * size taken from the first frame, and that the compositor returns every frame. The second test
 * checks that a wholly transparent frame after an opaque one composes to nothing but transparent
 * pixels.
 */
#include <gtest/gtest.h>

#include "encode_support.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

TRaster photo(int32_t w, int32_t h, uint32_t seed) { return test::MakePhotoLike(w, h, seed); }

// The raster is taken by value, so the conversion changes a copy and never the caller's image.
TRaster inLayout(TRaster image, TPixelLayout layout) {
    image.ConvertTo(layout);
    return image;
}

// Only the alpha plane is zeroed and the colour plane keeps whatever it was built with; since
// `Shown` maps any alpha below 255 to 0, the colour never matters.
TRaster transparent(int32_t w, int32_t h) {
    TRaster image(w, h, px24RGB);
    TRaster& alpha = image.AlphaChannel();
    for (int32_t y = 0; y < h; ++y) std::fill_n(alpha.Scanline(y), w, uint8_t{0});
    return image;
}

// Odd inputs still make a file that giflib reads whole, with every frame.
TEST(EncoderInputs, OddFramesMakeReadableFiles) {
    struct Case {
        const char* name;
        std::vector<TRaster> frames;
        int32_t colours;
    };
    // The screen size is expected from the first frame, so in "later frames larger and smaller"
    // the screen is 20x10 even though the second frame is 40x30.
    const Case cases[] = {
        {"one pixel", {photo(1, 1, 1), photo(1, 1, 2)}, 256},
        {"later frames larger and smaller", {photo(20, 10, 1), photo(40, 30, 2), photo(5, 3, 3)}, 256},
        {"grey, palette and 1-bit layouts",
         {inLayout(photo(16, 12, 1), px8g), inLayout(photo(16, 12, 2), px1g), inLayout(photo(16, 12, 3), px8p)},
         64},
        {"wholly transparent between opaque", {photo(12, 9, 1), transparent(12, 9), photo(12, 9, 1)}, 256},
        {"two colours with transparency", {transparent(8, 8), photo(8, 8, 4)}, 2},
    };
    for (const Case& c : cases) {
        // Three qualities times two dithers gives six encodes for each case.
        for (TGifQuality quality : {TGifQuality::High, TGifQuality::Small, TGifQuality::Standard}) {
            for (TDither dither : {TDither::None, TDither::Diffusion}) {
                SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(static_cast<int>(quality)) +
                             ", dither " + std::to_string(static_cast<int>(dither)));
                TEncodeSettings settings;
                settings.Quality = quality;
                settings.Colors = c.colours;
                settings.Dither = dither;
                settings.Optimize = true;
                const std::vector<uint8_t> bytes = test::EncodeFrames(c.frames, settings);
                const test::GiflibFile decoded = test::DecodeWithGiflib(bytes);
                ASSERT_TRUE(decoded.ok) << decoded.error;
                EXPECT_EQ(decoded.frames.size(), c.frames.size());
                EXPECT_EQ(decoded.screenWidth, c.frames[0].Width());
                EXPECT_EQ(decoded.screenHeight, c.frames[0].Height());
                // `ComposedFrames` stops early if a read sets the abort flag, so a full-length
                // result means the compositor read every frame.
                EXPECT_EQ(test::ComposedFrames(bytes, static_cast<int32_t>(c.frames.size())).size(), c.frames.size());
            }
        }
    }
}

// A wholly transparent frame shows nothing of the frame before it.
TEST(EncoderInputs, TransparentFrameClearsTheScreen) {
    TEncodeSettings settings;
    settings.Quality = TGifQuality::High;
    settings.Optimize = true;
    const auto frames = test::ComposedFrames(test::EncodeFrames({photo(12, 9, 1), transparent(12, 9)}, settings), 2);
    ASSERT_EQ(frames.size(), 2u);
    // 12 * 9 = 108 entries, all 0, which `TShown` uses for a transparent pixel.
    EXPECT_EQ(frames[1], test::TShown(12 * 9, 0u));
}

}  // namespace
}  // namespace loopsmith
