#include <gtest/gtest.h>

#include <random>

#include "encode/nearest_colour.h"

namespace loopsmith {
namespace {

// Every entry looked at: the nearest, and of equally near ones the first.
uint8_t bruteNearest(const std::vector<TRGB>& palette, int r, int g, int b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    size_t best = 0;
    for (size_t i = 1; i < palette.size(); ++i)
        if (ColourDistance2(r, g, b, palette[i].r, palette[i].g, palette[i].b) <
            ColourDistance2(r, g, b, palette[best].r, palette[best].g, palette[best].b))
            best = i;
    return static_cast<uint8_t>(best);
}

// Colours drawn from a few levels only, so that entries repeat and many
// colours lie equally far from two or more of them.
std::vector<TRGB> coarsePalette(int32_t count, std::mt19937& random) {
    std::vector<TRGB> palette;
    for (int32_t i = 0; i < count; ++i) {
        const auto level = [&] { return static_cast<uint8_t>(random() % 5 * 60); };
        palette.push_back(MakeRGB(level(), level(), level()));
    }
    return palette;
}

std::vector<TRGB> spreadPalette(int32_t count, std::mt19937& random) {
    std::vector<TRGB> palette;
    for (int32_t i = 0; i < count; ++i)
        palette.push_back(MakeRGB(uint8_t(random()), uint8_t(random()), uint8_t(random())));
    return palette;
}

struct Case {
    const char* name;
    int cellBits;
    int32_t count;
    bool coarse;
};

// Counts around the search's groups of eight, and every cell size.
const Case kCases[] = {
    {"one entry", 4, 1, false},        {"7 spread, cells of 2", 1, 7, false}, {"8 tied, cells of 4", 2, 8, true},
    {"9 spread, cells of 8", 3, 9, false}, {"100 tied", 4, 100, true},        {"255 spread, cells of 8", 5, 255, false},
    {"256 spread, cells of 4", 6, 256, false}, {"256 tied, cells of 16", 4, 256, true},
};

TEST(NearestColour, FindsTheNearestAndOfTiesTheLowestIndex) {
    std::mt19937 random(11);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<TRGB> palette = c.coarse ? coarsePalette(c.count, random) : spreadPalette(c.count, random);
        TNearestColour search(c.cellBits);
        search.Reset(palette.data(), c.count);
        for (int i = 0; i < 20000; ++i) {
            // Dithered colours reach past both ends of the range.
            const int r = int(random() % 600) - 170, g = int(random() % 600) - 170, b = int(random() % 600) - 170;
            ASSERT_EQ(search.Find(r, g, b), bruteNearest(palette, r, g, b)) << r << "," << g << "," << b;
            const auto cr = uint8_t(std::clamp(r, 0, 255)), cg = uint8_t(std::clamp(g, 0, 255)),
                       cb = uint8_t(std::clamp(b, 0, 255));
            ASSERT_EQ(search.FindCached(cr, cg, cb), bruteNearest(palette, cr, cg, cb)) << r << "," << g << "," << b;
        }
    }
}

// Cells and cached answers of one palette must not answer for the next,
// however many palettes come and go.
TEST(NearestColour, AResetForgetsTheOldPalette) {
    std::mt19937 random(5);
    TNearestColour search;
    std::vector<TRGB> colours(64);
    for (TRGB& c : colours) c = MakeRGB(uint8_t(random()), uint8_t(random()), uint8_t(random()));
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::vector<TRGB> palette = spreadPalette(1 + round % 40, random);
        search.Reset(palette.data(), static_cast<int32_t>(palette.size()));
        for (const TRGB& c : colours) {
            ASSERT_EQ(search.FindCached(c.r, c.g, c.b), bruteNearest(palette, c.r, c.g, c.b));
            ASSERT_EQ(search.Find(c.r, c.g, c.b), bruteNearest(palette, c.r, c.g, c.b));
        }
    }
}

}  // namespace
}  // namespace loopsmith
