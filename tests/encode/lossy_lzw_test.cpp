#include <gtest/gtest.h>

#include <random>

#include "encode/lossy_lzw.h"
#include "encode/nearest_colour.h"
#include "gif/gif_blocks.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// The coder's image data inside the smallest GIF giflib reads.
std::vector<uint8_t> wrapInGif(const std::vector<uint8_t>& data, int32_t w, int32_t h, int32_t bits,
                               const std::vector<TRGB>& palette) {
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    AppendUInt16(gif, static_cast<uint16_t>(w));
    AppendUInt16(gif, static_cast<uint16_t>(h));
    gif.insert(gif.end(), {static_cast<uint8_t>(0x80 | (bits - 1)), 0, 0});
    for (int i = 0; i < (1 << bits); ++i) {
        const TRGB c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : TRGB{};
        gif.insert(gif.end(), {c.r, c.g, c.b});
    }
    gif.push_back(0x2C);
    AppendUInt16(gif, 0);
    AppendUInt16(gif, 0);
    AppendUInt16(gif, static_cast<uint16_t>(w));
    AppendUInt16(gif, static_cast<uint16_t>(h));
    gif.push_back(0);
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B);
    return gif;
}

// A smooth picture with noise, as indices into a palette of close
// colours, so that a lossy coder has colours to trade.
std::vector<uint8_t> noisyGradient(int32_t w, int32_t h, int32_t colours, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = (x + y) * colours / (w + h) + static_cast<int32_t>(random() % 3) - 1;
            out.push_back(static_cast<uint8_t>(std::clamp(v, 0, colours - 1)));
        }
    return out;
}

std::vector<TRGB> rampPalette(int32_t colours) {
    std::vector<TRGB> palette;
    for (int32_t i = 0; i < colours; ++i) {
        const auto v = static_cast<uint8_t>(i * 255 / std::max(1, colours - 1));
        palette.push_back(MakeRGB(v, uint8_t(255 - v), uint8_t(v / 2)));
    }
    return palette;
}

struct Case {
    const char* name;
    int32_t w, h, bits, lossy;
};

// Sizes past 4096 codes make the coder reset its table mid-stream.
const Case kCases[] = {
    {"exact, 1 bit", 37, 23, 1, 0},     {"exact, 4 bits", 64, 48, 4, 0},  {"exact, 8 bits, resets", 300, 200, 8, 0},
    {"lossy 20, 8 bits", 300, 200, 8, 20}, {"lossy 80, 8 bits", 300, 200, 8, 80}, {"lossy 200, 5 bits", 120, 90, 5, 200},
    {"lossy 60, 2 bits", 50, 40, 2, 60},
};

TEST(LossyLzw, GiflibShowsTheIndicesTheCoderReportsWithinTheBound) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t colours = 1 << c.bits;
        const std::vector<TRGB> palette = rampPalette(colours);
        const std::vector<uint8_t> original = noisyGradient(c.w, c.h, colours, 7);
        std::vector<uint8_t> shown = original;
        std::vector<uint8_t> data;
        TLossyLzwInput input;
        input.Bits = c.bits;
        input.Palette = palette.data();
        input.PaletteCount = colours;
        input.MaxDistance2 = LossyBound(c.lossy);
        EncodeLzwLossy(data, shown, input);

        const test::GiflibFile decoded = test::DecodeWithGiflib(wrapInGif(data, c.w, c.h, c.bits, palette));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_EQ(decoded.frames.size(), 1u);
        EXPECT_EQ(decoded.frames[0].indices, shown);
        int32_t worst = 0;
        size_t moved = 0;
        for (size_t i = 0; i < original.size(); ++i) {
            worst = std::max(worst, ColourDistance2(palette[original[i]], palette[shown[i]]));
            moved += original[i] != shown[i];
        }
        EXPECT_LE(worst, LossyBound(c.lossy));
        if (c.lossy == 0) EXPECT_EQ(moved, 0u);
        if (c.lossy >= 60 && c.bits == 8) {
            EXPECT_GT(moved, 0u);
            std::vector<uint8_t> exactData, copy = original;
            input.MaxDistance2 = 0;
            EncodeLzwLossy(exactData, copy, input);
            EXPECT_LT(data.size(), exactData.size());
        }
    }
}

// The transparent index stands for the screen beneath, whatever colour its
// table entry has: it is never traded for a colour, nor a colour for it.
TEST(LossyLzw, TransparencyIsNeverTraded) {
    const std::vector<TRGB> palette(4, MakeRGB(10, 10, 10));
    std::vector<uint8_t> original;
    for (int i = 0; i < 4000; ++i) original.push_back(static_cast<uint8_t>((i * 7 + i / 13) % 4));
    std::vector<uint8_t> shown = original;
    std::vector<uint8_t> data;
    TLossyLzwInput input;
    input.Bits = 2;
    input.Palette = palette.data();
    input.PaletteCount = 4;
    input.TransparentIndex = 3;
    input.MaxDistance2 = LossyBound(200);
    EncodeLzwLossy(data, shown, input);
    for (size_t i = 0; i < original.size(); ++i) ASSERT_EQ(original[i] == 3, shown[i] == 3) << i;
}

// Pixels marked untradable come out as they went in; the others still trade.
TEST(LossyLzw, UntradablePixelsKeepTheirColour) {
    const std::vector<TRGB> palette = rampPalette(256);
    const std::vector<uint8_t> original = noisyGradient(300, 200, 256, 3);
    std::vector<uint8_t> tradable(original.size());
    for (size_t i = 0; i < tradable.size(); ++i) tradable[i] = (i / 300) % 2;  // every other row
    std::vector<uint8_t> shown = original;
    std::vector<uint8_t> data;
    TLossyLzwInput input;
    input.Bits = 8;
    input.Palette = palette.data();
    input.PaletteCount = 256;
    input.MaxDistance2 = LossyBound(120);
    input.Tradable = tradable.data();
    EncodeLzwLossy(data, shown, input);
    size_t moved = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        if (!tradable[i]) ASSERT_EQ(shown[i], original[i]) << i;
        moved += shown[i] != original[i];
    }
    EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace loopsmith
