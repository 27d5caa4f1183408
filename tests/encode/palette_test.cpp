/*
 * Checks the High-quality path of TFrameQuantizer on its own terms and against the classic
 * TQuantizer. A picture with no more distinct colours than the palette holds must come back
 * pixel-exact. A photo-like picture must err clearly less than TQuantizer. Across two frames from
 * one quantizer, the unchanged half must keep both index and colour under every dither mode.
 * Transparent pixels must take the index just past the colours used. The helpers supply High
 * settings, an all-opaque mask and an error measured per channel.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "encode/frame_quantizer.h"
#include "quant/quantizer.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// High quality with the requested palette size; every other setting keeps its default.
TEncodeSettings high(int32_t colours = 256) {
    TEncodeSettings s;
    s.Quality = TGifQuality::High;
    s.Colors = colours;
    return s;
}

// One byte per pixel, all set to 1, so no pixel is transparent; the count is multiplied in size_t
// so large sizes cannot overflow int.
std::vector<uint8_t> allOpaque(const TRaster& image) {
    return std::vector<uint8_t>(static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()), 1);
}

// Sums the squared RGB distance from each pixel to the palette entry its index names, then divides
// by three times the pixel count, giving the error per channel; indices are row-major with a
// stride of Width.
double meanSquaredError(const TRaster& image, const std::vector<TRGB>& palette, const std::vector<uint8_t>& indices) {
    double sum = 0;
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            sum += ColourDistance2(image.PixelRGB(x, y),
                                   palette[indices[static_cast<size_t>(y) * static_cast<size_t>(image.Width()) + x]]);
    return sum / (3.0 * image.Width() * image.Height());
}

TEST(HighPalette, FewColoursAreKeptExactly) {
    for (int32_t colours : {2, 16, 255, 256}) {
        SCOPED_TRACE(colours);
        // As many distinct colours as the palette holds, spread so that no
        // two fall in one histogram cell.
        const TRaster image = test::MakeRGBRaster(40, 30, [&](int x, int y) {
            // i walks 0..colours-1 in row-major order, and the 1200 pixels cover every count
            // tested; 37 is odd, so the wrapped red byte is distinct for all 256 values of i, e.g.
            // i = 7 gives (259 wraps to 3, 77, 248).
            const int i = (x + y * 40) % colours;
            return MakeRGB(uint8_t(i * 37), uint8_t(i * 11), uint8_t(255 - i));
        });
        TFrameQuantizer quantizer(high(colours), false);
        TQuantizedFrame frame;
        quantizer.Quantize(image, allOpaque(image), frame);
        // -1 means the frame has no transparent slot, which is expected with false passed and
        // every pixel opaque.
        EXPECT_EQ(frame.TransparentIndex, -1);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(frame.Palette[frame.Indices[static_cast<size_t>(y) * 40 + x]], image.PixelRGB(x, y))
                    << x << "," << y;
    }
}

// Measured against the classic quantizer on the same picture.
TEST(HighPalette, ErrsLessThanTheClassicQuantizer) {
    for (int32_t colours : {16, 64, 256}) {
        SCOPED_TRACE(colours);
        const TRaster image = test::MakePhotoLike(160, 120, 3);
        TFrameQuantizer quantizer(high(colours), false);
        TQuantizedFrame frame;
        quantizer.Quantize(image, allOpaque(image), frame);

        // Zeroed buffer of 256 entries that TQuantizer fills as its palette.
        std::array<TRGB, 256> classic{};
        TQuantizer reference(image, classic.data(), colours);
        std::vector<uint8_t> classicIndices(160 * 120);
        // Each 160-pixel scanline is indexed into its own row of classicIndices.
        for (int32_t y = 0; y < 120; ++y) reference.IndexRow(image.Scanline(y), 160, classicIndices.data() + y * 160);
        const std::vector<TRGB> classicPalette(classic.begin(), classic.end());

        // High's error times 1.3 must still be below the classic error, so High must be at least
        // about 23% lower (1 / 1.3 ≈ 0.77).
        EXPECT_LT(meanSquaredError(image, frame.Palette, frame.Indices) * 1.3,
                  meanSquaredError(image, classicPalette, classicIndices));
    }
}

// Static parts keep their index and colour from frame to frame, so they
// neither shimmer nor defeat the frame-difference optimisation.
TEST(HighPalette, StaticPixelsKeepIndexAndColour) {
    const TRaster first = test::MakePhotoLike(96, 64, 1);
    // The right half (x 48..95) is then replaced with a different picture, so only the left 48 x
    // 64 = 3072 pixels stay static.
    TRaster second = first;
    const TRaster other = test::MakePhotoLike(96, 64, 9);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 48; x < 96; ++x) second.SetPixelRGB(x, y, other.PixelRGB(x, y));
    for (TDither dither : {TDither::None, TDither::Ordered, TDither::Diffusion}) {
        SCOPED_TRACE(static_cast<int>(dither));
        TEncodeSettings settings = high();
        settings.Dither = dither;
        TFrameQuantizer quantizer(settings, true);
        TQuantizedFrame a, b;
        quantizer.Quantize(first, allOpaque(first), a);
        quantizer.Quantize(second, allOpaque(second), b);
        // With true passed, the frame carries transparent index 255 even though every pixel is
        // opaque.
        EXPECT_EQ(a.TransparentIndex, 255);
        size_t kept = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                const size_t p = static_cast<size_t>(y) * 96 + static_cast<size_t>(x);
                // A pixel counts only when both its index and that index's colour match; the same
                // index under a changed palette entry would still shimmer.
                kept += a.Indices[p] == b.Indices[p] && a.Palette[a.Indices[p]] == b.Palette[b.Indices[p]];
            }
        // Entries too rare to lock may move; nearly all static pixels stay.
        EXPECT_GT(kept, size_t{48 * 64} * 95 / 100);
    }
}

TEST(HighPalette, TransparentPixelsTakeTheSlotAfterThePalette) {
    TRaster image = test::MakePhotoLike(32, 24, 2);
    std::vector<uint8_t> opaque = allOpaque(image);
    // Positions 5 and 100 are row-major in a 32-wide image, i.e. pixels (5,0) and (4,3).
    opaque[5] = opaque[100] = 0;
    TFrameQuantizer quantizer(high(64), false);
    TQuantizedFrame frame;
    quantizer.Quantize(image, opaque, frame);
    // Of the 64 requested slots, 63 carry colours and the last one, index 63, marks transparency.
    EXPECT_EQ(frame.ColourCount, 63);
    EXPECT_EQ(frame.TransparentIndex, 63);
    std::set<uint8_t> transparent;
    for (size_t p = 0; p < opaque.size(); ++p)
        if (frame.Indices[p] == 63) transparent.insert(static_cast<uint8_t>(p));
    EXPECT_EQ(transparent, (std::set<uint8_t>{5, 100}));
}

}  // namespace
}  // namespace loopsmith
