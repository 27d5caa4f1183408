#include <gtest/gtest.h>

#include <functional>

#include "encode/frame_optimizer.h"
#include "encode_support.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// 192 colours at most: few enough that the palette holds every one.
constexpr int32_t kW = 16, kH = 12;

TRGB base(int x, int y) { return MakeRGB(uint8_t(x * 10), uint8_t(y * 12), uint8_t((x + y) * 3)); }

// A sequence of frames, each made from the one before by `change(k, frame)`.
std::vector<TRaster> sequence(int count, const std::function<void(int k, TRaster& frame)>& change) {
    std::vector<TRaster> frames;
    TRaster frame = test::MakeRGBRaster(kW, kH, base);
    for (int k = 0; k < count; ++k) {
        if (k > 0) change(k, frame);
        frames.push_back(frame);
    }
    return frames;
}

void setColumn(TRaster& f, int x, TRGB c) {
    for (int y = 0; y < kH; ++y) f.SetPixelRGB(x, y, c);
}
void setRow(TRaster& f, int y, TRGB c) {
    for (int x = 0; x < kW; ++x) f.SetPixelRGB(x, y, c);
}
void setAlpha(TRaster& f, int x0, int y0, int x1, int y1, uint8_t a) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) f.AlphaChannel().Scanline(y)[x] = a;
}

struct Case {
    const char* name;
    std::function<void(int k, TRaster& frame)> change;
};

const Case kCases[] = {
    {"nothing changes", [](int, TRaster&) {}},
    {"one pixel changes", [](int k, TRaster& f) { f.SetPixelRGB(7, 5, MakeRGB(uint8_t(k * 40), 1, 2)); }},
    {"everything changes",
     [](int k, TRaster& f) {
         f = test::MakeRGBRaster(kW, kH, [k](int x, int y) { return MakeRGB(uint8_t(x * 9 + k), uint8_t(y * 7), 200); });
     }},
    {"top row", [](int k, TRaster& f) { setRow(f, 0, MakeRGB(250, uint8_t(k * 30), 0)); }},
    {"bottom row", [](int k, TRaster& f) { setRow(f, kH - 1, MakeRGB(uint8_t(k * 30), 250, 0)); }},
    {"left column", [](int k, TRaster& f) { setColumn(f, 0, MakeRGB(0, uint8_t(k * 30), 250)); }},
    {"right column", [](int k, TRaster& f) { setColumn(f, kW - 1, MakeRGB(uint8_t(k * 30), 0, 250)); }},
    {"corners", [](int k, TRaster& f) {
         f.SetPixelRGB(0, 0, MakeRGB(uint8_t(k), 0, 0));
         f.SetPixelRGB(kW - 1, kH - 1, MakeRGB(0, uint8_t(k), 0));
     }},
    {"a hole opens and closes",
     [](int k, TRaster& f) { setAlpha(f, 4, 3, 12, 9, k % 2 ? 0 : 255); }},
    {"a transparent band moves",
     [](int k, TRaster& f) {
         setAlpha(f, 0, 0, kW, kH, 255);
         setAlpha(f, 0, k * 2, kW, k * 2 + 3, 0);
     }},
    {"transparent from the start, filled later",
     [](int k, TRaster& f) { setAlpha(f, 0, 0, kW, kH, k >= 2 ? 255 : 128); }},
};

// Frames with few colours come out exactly, so every composed frame can be
// checked against its source, with and without the optimiser; the two
// files then show the same frames bit for bit.
TEST(FrameOptimizer, OptimisedFileShowsExactlyTheUnoptimisedFrames) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<TRaster> frames = sequence(5, c.change);
        if (std::string(c.name) == "transparent from the start, filled later") setAlpha(frames[0], 0, 0, kW, kH, 0);
        for (TGifQuality quality : {TGifQuality::High, TGifQuality::Standard}) {
            TEncodeSettings plain;
            plain.Quality = quality;
            plain.Colors = quality == TGifQuality::High ? 256 : 200;
            plain.Lossy = 0;  // High's own would move colours where most of a frame moves
            TEncodeSettings optimised = plain;
            optimised.Optimize = true;
            const auto plainBytes = test::EncodeFrames(frames, plain);
            const auto optimisedBytes = test::EncodeFrames(frames, optimised);
            const auto expected = test::ComposedFrames(plainBytes, 5);
            const auto actual = test::ComposedFrames(optimisedBytes, 5);
            ASSERT_EQ(expected.size(), 5u);
            ASSERT_EQ(actual.size(), 5u);
            for (size_t k = 0; k < 5; ++k) {
                EXPECT_EQ(actual[k], expected[k]) << "frame " << k;
                if (quality == TGifQuality::High) {
                    EXPECT_EQ(expected[k], test::Shown(frames[k])) << "frame " << k;
                }
            }
            const test::GiflibFile decoded = test::DecodeWithGiflib(optimisedBytes);
            ASSERT_TRUE(decoded.ok) << decoded.error;
            EXPECT_EQ(decoded.frames.size(), 5u);
            EXPECT_LE(optimisedBytes.size(), plainBytes.size());
        }
    }
}

// What stays put costs next to nothing: a frame of one pixel.
TEST(FrameOptimizer, UnchangedFramesShrinkToOnePixel) {
    const std::vector<TRaster> frames = sequence(3, [](int, TRaster&) {});
    TEncodeSettings settings;
    settings.Quality = TGifQuality::High;
    settings.Optimize = true;
    const test::GiflibFile decoded = test::DecodeWithGiflib(test::EncodeFrames(frames, settings));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.frames.size(), 3u);
    for (size_t k = 1; k < 3; ++k) EXPECT_EQ(decoded.frames[k].width * decoded.frames[k].height, 1);
}

// A frame of two colours and a transparent slot after them.
TQuantizedFrame twoColourFrame(int32_t width, int32_t height, TRGB first, TRGB second, std::vector<uint8_t> indices) {
    TQuantizedFrame frame;
    frame.Width = width;
    frame.Height = height;
    frame.ColourCount = 2;
    frame.TransparentIndex = 2;
    frame.Palette = {first, second};
    frame.Indices = std::move(indices);
    return frame;
}

TEST(FrameOptimizer, ChangedRectBoundsEveryDifference) {
    TQuantizedFrame frame =
        twoColourFrame(5, 4, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), std::vector<uint8_t>(20, 0));
    TScreen screen(20, ShownColour(frame, 0));
    EXPECT_TRUE(ChangedRect(screen, frame).Empty());
    frame.Indices[1 * 5 + 3] = 1;
    frame.Indices[2 * 5 + 1] = 2;  // transparent over opaque counts as a change
    const TFrameRect rect = ChangedRect(screen, frame);
    EXPECT_EQ(rect.Left, 1);
    EXPECT_EQ(rect.Top, 1);
    EXPECT_EQ(rect.Width, 3);
    EXPECT_EQ(rect.Height, 2);
}

// What the screen shows may stand where it is opaque and lies within the
// bound of the frame's colour; where the picture moved, only as far as the
// rule lets it be farther from the true colour.
TEST(FrameOptimizer, SettledPixelsFollowTheRule) {
    const TQuantizedFrame frame =
        twoColourFrame(6, 1, MakeRGB(100, 100, 100), MakeRGB(200, 200, 200), {0, 0, 0, 2, 1, 0});
    const auto grey = [](int v) { return kOpaquePixel | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); };
    // Shown: within the bound, beyond it, within it, a transparent frame
    // pixel, exact, within it.
    const TScreen screen = {grey(103), grey(110), grey(103), grey(103), grey(200), grey(96)};
    TRaster before = test::MakeRGBRaster(6, 1, [](int, int) { return MakeRGB(100, 100, 100); });
    TRaster now = before;
    // The picture moved at 2 (to just above the frame's colour) and at 5
    // (to just below it, where the screen's 96 is nearer the truth).
    now.SetPixelRGB(2, 0, MakeRGB(101, 100, 100));
    now.SetPixelRGB(5, 0, MakeRGB(98, 98, 98));
    const TSettleRule still{3 * 5 * 5, true, -1};
    EXPECT_EQ(SettledPixels(screen, frame, now, before, still), (TSettled{1, 0, 0, 0, 0, 0}));
    struct Case {
        const char* name;
        TSettleRule rule;
        TSettled expected;  // empty: none may stand
    };
    const Case cases[] = {
        {"no bound", {0, true, 100}, {}},
        {"neither still nor moving", {75, false, -1}, {}},
        {"moving, no worse than the frame's colour", {75, false, 0}, {0, 0, 0, 0, 0, 1}},
        {"moving, a little worse too", {75, true, 40}, {1, 0, 1, 0, 0, 1}},
        {"moving, not that much worse", {75, true, 20}, {1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettledPixels(screen, frame, now, before, c.rule), c.expected);
    }
    EXPECT_TRUE(SettledPixels(screen, frame, now, TRaster(), still).empty());
    // Settled pixels are no change, and may be holes.
    const TSettled settled = SettledPixels(screen, frame, now, before, still);
    const TFrameRect rect = ChangedRect(screen, frame, settled);
    EXPECT_EQ(rect.Left, 1);
    EXPECT_EQ(rect.Width, 5);
    EXPECT_EQ(RectIndices(frame, TFrameRect{0, 0, 6, 1}, screen, 1, settled), (std::vector<uint8_t>{2, 0, 0, 2, 2, 0}));
}

// Unchanged pixels turn transparent only in runs of at least the length
// asked for; changed ones always keep their colour.
TEST(FrameOptimizer, HolesOnlyInLongEnoughRuns) {
    const TQuantizedFrame frame =
        twoColourFrame(10, 1, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), {0, 0, 1, 0, 0, 0, 1, 1, 0, 0});
    TScreen screen;
    for (uint8_t i : frame.Indices) screen.push_back(ShownColour(frame, i));
    screen[2] = screen[7] = 0;  // changed: the frame draws white over transparency
    const TFrameRect all{0, 0, 10, 1};
    struct Case {
        int32_t minRun;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0, {0, 0, 1, 0, 0, 0, 1, 1, 0, 0}},
        {1, {2, 2, 1, 2, 2, 2, 2, 1, 2, 2}},
        {3, {0, 0, 1, 2, 2, 2, 2, 1, 0, 0}},
        {5, {0, 0, 1, 0, 0, 0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minRun);
        EXPECT_EQ(RectIndices(frame, all, screen, c.minRun), c.expected);
    }
}

}  // namespace
}  // namespace loopsmith
