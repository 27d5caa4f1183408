/*
 * Checks the NeuQuant-style network behind TQuantizer's neural mode: its helper numbers (sampling
 * factor, learning step, initial radius), a network small enough to work by hand, a palette search
 * that must return a nearest entry, and the error on a photo-like picture. TPlainNeuQuant then
 * learns the same network again with 64-bit integers and linear scans, and
 * expectMatchesPlainReference requires identical palette entries and identical indices for every
 * image pixel and for a 4096-colour grid. Its constructor runs one fixed sequence: grey diagonal,
 * learning, unbiasing to 0..255, then the green index that Search depends on.
 */
#include "quant/neural_quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "quant/quantizer.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

using test::MakePhotoLike;
using test::MakeRGBRaster;

// Manhattan distance over the three channels, the measure the network's search minimises.
int distance(TRGB a, TRGB b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Below 2000 pixels every pixel is learnt; above that the factor grows linearly, rounds half to
// even and stops at 30; a quality from 0 to 100 overrides it, 0 giving 30 and 100 giving 1.
TEST(TNeuralQuantizer, SamplingFactor) {
    struct Case {
        int64_t pixels;
        int quality;
        int factor;
    } const cases[] = {
        {1000, -1, 1},
        {1999, -1, 1},
        {2000, -1, 2},
        {320 * 240, -1, 9},
        {76000, -1, 8},    // 8.5: half to even
        {224000, -1, 22},  // 21.5: half to even
        {1280 * 720, -1, 30},
        {int64_t{1} << 40, -1, 30},
        {320 * 240, 0, 30},
        {320 * 240, 100, 1},
        {320 * 240, 50, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNeuralQuantizer::SamplingFactor(c.pixels, c.quality), c.factor) << c.pixels << " q " << c.quality;
}

// The step is the first of 499, 491 and 487 that does not divide the length (3 bytes per pixel),
// or 503 when all three divide it; the second case is divisible by 499, so 491.
TEST(TNeuralQuantizer, LearningStepIsAPrimeNotDividingTheLength) {
    struct Case {
        int64_t lengthCount;
        int step;
    } const cases[] = {
        {3 * 1000, 499},
        {3 * 499 * 3, 491},  // a 499 x 3 image
        {int64_t{499} * 491, 487},
        {int64_t{499} * 491 * 487, 503},
    };
    for (const Case& c : cases) EXPECT_EQ(TNeuralQuantizer::LearningStep(c.lengthCount), c.step) << c.lengthCount;
}

TEST(TNeuralQuantizer, OddNeuronCountKeepsItsSize) {
    // The radius is neurons / 8 in 64ths, so 255 / 8 truncates to 31.
    EXPECT_EQ(TNeuralQuantizer::InitialRadius(255), 31 * 64);
    EXPECT_EQ(TNeuralQuantizer::InitialRadius(256), 32 * 64);
    const TRaster image = MakePhotoLike(64, 48);
    TNeuralQuantizer network(image, 255, 1);
    EXPECT_EQ(network.NeuronCount(), 255);
}

// Two neurons, three pixels, learnt in the order 0, 1, 2 (step 499 taken
// modulo 3); worked by hand:
//   sample 0 (3200, 3200, 1600): neuron 1 is nearest and wins, alpha 1024
//     moves it onto the sample; alpha becomes 990.
//   sample 1 (160, 320, 480): neuron 0 wins and moves by 990/1024 of the
//     way, truncating: (154, 309, 464); alpha becomes 957.
//   sample 2 (1600, 1920, 960): neuron 1 wins: (1705, 2004, 1002).
//   Unbiased: (10, 19, 29) and (107, 125, 63) as blue, green, red.
TEST(TNeuralQuantizer, TinyNetworkLearnsAsWorkedByHand) {
    const TRGB pixels[] = {MakeRGB(100, 200, 200), MakeRGB(30, 20, 10), MakeRGB(60, 120, 100)};
    const TRaster image = MakeRGBRaster(3, 1, [&](int32_t x, int32_t) { return pixels[x]; });
    std::array<TRGB, 256> palette{};
    TQuantizer q(image, palette.data(), 2, TQuantizerSettings{0, -1});
    ASSERT_EQ(q.Mode(), TQuantizer::TMode::Neural);
    // Neuron 0 unbiased is b 10, g 19, r 29, which MakeRGB takes red first as (29, 19, 10).
    EXPECT_EQ(palette[0], MakeRGB(29, 19, 10));
    EXPECT_EQ(palette[1], MakeRGB(63, 125, 107));
    EXPECT_EQ(q.RGBIndex(pixels[0]), 1);
    EXPECT_EQ(q.RGBIndex(pixels[1]), 0);
    EXPECT_EQ(q.RGBIndex(pixels[2]), 1);
}

// The green-ordered search must find a nearest entry, however it walks.
TEST(TNeuralQuantizer, SearchFindsTheNearestPaletteEntry) {
    const TRaster image = MakePhotoLike(160, 120, 5);
    for (int n : {256, 255, 128}) {
        SCOPED_TRACE(n);
        std::array<TRGB, 256> palette{};
        TQuantizer q(image, palette.data(), n);
        ASSERT_EQ(q.Mode(), TQuantizer::TMode::Neural);
        int wrong = 0;
        // Each probe is checked against a brute-force minimum over the first n entries; an index
        // outside 0..n-1 also counts as wrong.
        for (int i = 0; i < 20000; ++i) {
            const TRGB c = MakeRGB(uint8_t(i * 37), uint8_t(i * 11 + (i >> 8)), uint8_t(i * 5 + (i >> 5)));
            int best = 1000;
            for (int k = 0; k < n; ++k) best = std::min(best, distance(c, palette[k]));
            const int index = q.RGBIndex(c);
            wrong += index < 0 || index >= n || distance(c, palette[index]) != best;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(TNeuralQuantizer, PhotoQualityIsReasonable) {
    const TRaster image = MakePhotoLike(320, 240, 11);
    std::array<TRGB, 256> palette{};
    TQuantizer q(image, palette.data(), 256);
    ASSERT_EQ(q.Mode(), TQuantizer::TMode::Neural);
    int64_t error = 0;
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            const TRGB c = image.PixelRGB(x, y);
            error += distance(c, palette[q.RGBIndex(c)]);
        }
    // The picture's own noise is about 4 per channel; an untrained network
    // (its grey diagonal) is off by tens.
    const double meanPerChannel = double(error) / (3.0 * image.Width() * image.Height());
    EXPECT_LT(meanPerChannel, 9.0);
}

// --- NeuQuant written out plainly from its description ---

// One step at a time, in 64-bit integers, with no shortcut: what the
// quantizer's network must learn and how it must answer.
class TPlainNeuQuant {
public:
    // Neurons start on the grey diagonal in 16ths of a channel, neuron i at i * 4096 / n, so 2
    // neurons start at 0 and 2048; every frequency starts at 65536 / n and every bias at 0.
    TPlainNeuQuant(const TRaster& image, int n) : m_n(n) {
        for (int i = 0; i < n; ++i) {
            const int64_t v = int64_t{i} * 4096 / n;
            m_neurons.push_back({v, v, v, i});
        }
        m_bias.assign(n, 0);
        m_frequency.assign(n, 65536 / n);
        learn(image);
        for (Neuron& neuron : m_neurons)
            for (int64_t* c : {&neuron.b, &neuron.g, &neuron.r}) *c = std::min<int64_t>((*c + 8) / 16, 255);
        // Must come after the unbiasing, because the green index is keyed by green values 0 to
        // 255.
        buildGreenIndex();
    }

    TRGB Entry(int i) const {
        const Neuron& p = m_neurons[i];
        return TRGB{uint8_t(p.b), uint8_t(p.g), uint8_t(p.r)};
    }

    // Starts at the green index's position and walks outward both ways through the green-sorted
    // copy; a side stops once its green gap alone reaches the best distance, since the list is
    // sorted and every further neuron on that side has a gap at least as large.
    int Search(TRGB c) const {
        // 1000 is above the largest possible distance, 3 * 255 = 765, so the first neuron
        // considered always becomes the best.
        int64_t bestDistance = 1000;
        int best = -1;
        int up = m_greenIndex[c.g], down = up - 1;
        auto consider = [&](const Neuron& p, int64_t greenDistance) {
            const int64_t d = std::abs(greenDistance) + std::abs(p.b - c.b);
            // Blue is added before red so a partial sum can already reject; ties keep the earlier
            // neuron, and in each round the upward side is met before the downward one.
            if (d >= bestDistance || d + std::abs(p.r - c.r) >= bestDistance) return;
            bestDistance = d + std::abs(p.r - c.r);
            best = p.index;
        };
        while (up < m_n || down >= 0) {
            if (up < m_n) {
                const Neuron& p = m_sorted[up];
                if (p.g - c.g >= bestDistance) up = m_n;
                else ++up, consider(p, p.g - c.g);
            }
            if (down >= 0) {
                const Neuron& p = m_sorted[down];
                if (c.g - p.g >= bestDistance) down = -1;
                else --down, consider(p, c.g - p.g);
            }
        }
        return best;
    }

private:
    struct Neuron {
        int64_t b, g, r;
        int index;
    };

    // Rounds toward minus infinity where / truncates: floorDiv(-1, 4096) is -1, not 0.
    static int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); }

    static int samplingFactor(int64_t pixels) {
        if (pixels < 2000) return 1;
        return std::clamp(static_cast<int>(std::nearbyint(double(pixels - 2000) * 13 / 148000 + 2)), 1, 30);
    }

    static int64_t step(int64_t lengthCount) {
        for (int64_t prime : {499, 491, 487})
            if (lengthCount % prime != 0) return prime;
        return 503;
    }

    // The radius is kept in 64ths; 2048 (256 neurons) gives rad 32, and any radius below 128 gives
    // 0, so no neighbour moves.
    static int radOf(int64_t radius) { return radius >> 6 <= 1 ? 0 : static_cast<int>(radius >> 6); }

    void setPowers(int64_t alpha, int rad) {
        m_power.assign(rad, 0);
        const int64_t radSquared = int64_t{rad} * rad;
        // Neighbour k is pulled by alpha * (rad^2 - k^2) * 256 / rad^2, later divided by 262144 =
        // 1024 * 256, so neighbours next to the winner move nearly as far as it and those near rad
        // barely move; entry 0 is never read.
        for (int j = 0; j < rad; ++j) m_power[j] = alpha * (((radSquared - j * j) * 256) / radSquared);
    }

    // The winner by biased distance; the nearest neuron gains frequency.
    int contest(int64_t b, int64_t g, int64_t r) {
        // Every neuron's frequency loses 1/1024 and its bias gains that loss times 1024; the
        // nearest by plain distance then gains 64 frequency and loses 65536 bias. The winner is
        // chosen by distance minus bias / 4096, using each neuron's bias from before this sample's
        // update.
        int64_t bestDistance = INT64_MAX, bestBiased = INT64_MAX;
        int nearest = 0, winner = 0;
        for (int i = 0; i < m_n; ++i) {
            const Neuron& p = m_neurons[i];
            const int64_t d = std::abs(p.b - b) + std::abs(p.g - g) + std::abs(p.r - r);
            const int64_t biased = d - floorDiv(m_bias[i], 4096);
            if (d < bestDistance) bestDistance = d, nearest = i;
            if (biased < bestBiased) bestBiased = biased, winner = i;
            const int64_t betaFrequency = m_frequency[i] / 1024;
            m_frequency[i] -= betaFrequency;
            m_bias[i] += betaFrequency * 1024;
        }
        m_frequency[nearest] += 64;
        m_bias[nearest] -= 65536;
        return winner;
    }

    static void move(Neuron& p, int64_t b, int64_t g, int64_t r, int64_t amount, int64_t scale) {
        // Division truncates toward zero: neuron 0 at b 0, pulled toward 160 with alpha 990, moves
        // by (0 - 160) * 990 / 1024 = -154, so b becomes 154.
        p.b -= (p.b - b) * amount / scale;
        p.g -= (p.g - g) * amount / scale;
        p.r -= (p.r - r) * amount / scale;
    }

    void learn(const TRaster& image) {
        const int64_t pixels = int64_t{image.Width()} * image.Height();
        const int factor = samplingFactor(pixels);
        // One sample per factor pixels: 63 x 63 = 3969 pixels at factor 2 gives 1984.
        const int64_t samples = 3 * pixels / (3 * factor);
        // Alpha and the radius shrink once every delta samples; for three pixels delta is 1 and
        // alpha goes 1024 - 1024 / 30 = 990, then 957, as in the worked test.
        const int64_t delta = std::max<int64_t>(samples / 100, 1);
        const int64_t alphaDecrement = 30 + (factor - 1) / 3;
        const int64_t stride = step(3 * pixels);
        int64_t alpha = 1024, radius = int64_t{m_n / 8} * 64;
        int rad = radOf(radius);
        setPowers(alpha, rad);
        int64_t pos = 0;
        for (int64_t i = 1; i <= samples; ++i) {
            // When the stride exceeds the image, pos can stay above pixels after one subtraction,
            // so the pixel is taken modulo pixels: with 3 pixels and step 499 the order is 0, 496
            // % 3 = 1, 992 % 3 = 2.
            const int64_t pixel = pos % pixels;
            const TRGB c = image.PixelRGB(static_cast<int32_t>(pixel % image.Width()),
                                          static_cast<int32_t>(pixel / image.Width()));
            // Samples are scaled by 16 into the network's units.
            const int64_t b = c.b * 16, g = c.g * 16, r = c.r * 16;
            const int j = contest(b, g, r);
            move(m_neurons[j], b, g, r, alpha, 1024);
            // lo and hi are exclusive bounds, so neighbours run from j - rad + 1 to j + rad - 1,
            // clipped to the network.
            const int lo = std::max(j - rad, -1), hi = std::min(j + rad, m_n);
            for (int k = 1; rad > 0 && (j + k < hi || j - k > lo); ++k) {
                if (j + k < hi) move(m_neurons[j + k], b, g, r, m_power[k], 262144);
                if (j - k > lo) move(m_neurons[j - k], b, g, r, m_power[k], 262144);
            }
            pos += stride;
            if (pos >= pixels) pos -= pixels;
            if (i % delta == 0) {
                alpha -= alpha / alphaDecrement;
                radius -= radius / 30;
                rad = radOf(radius);
                setPowers(alpha, rad);
            }
        }
    }

    // After the selection sort by green, m_greenIndex maps each green to a starting position: a
    // run of green 7 at positions 2 to 4 followed by a run at 5 maps 7 to (2 + 5) / 2 = 3 and the
    // greens between to 5; greens above the last run map to m_n - 1.
    void buildGreenIndex() {
        m_sorted = m_neurons;
        for (int i = 0; i < m_n; ++i) {
            int smallest = i;
            for (int j = i + 1; j < m_n; ++j)
                if (m_sorted[j].g < m_sorted[smallest].g) smallest = j;
            std::swap(m_sorted[i], m_sorted[smallest]);
        }
        int64_t previous = 0;
        int start = 0;
        for (int i = 0; i < m_n; ++i) {
            const int64_t v = m_sorted[i].g;
            if (v == previous) continue;
            m_greenIndex[previous] = (start + i) / 2;
            for (int64_t x = previous + 1; x < v; ++x) m_greenIndex[x] = i;
            previous = v;
            start = i;
        }
        m_greenIndex[previous] = (start + m_n - 1) / 2;
        for (int64_t x = previous + 1; x < 256; ++x) m_greenIndex[x] = m_n - 1;
    }

    int m_n;
    std::vector<Neuron> m_neurons, m_sorted;
    std::vector<int64_t> m_bias, m_frequency, m_power;
    std::array<int, 256> m_greenIndex{};
};

std::string rgbText(TRGB c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Both the per-colour RGBIndex and the row-wise IndexRow must agree with the reference for every
// pixel of the image.
void expectMatchesPlainReference(int32_t width, int32_t height, int neurons) {
    const TRaster image = MakePhotoLike(width, height, 3);
    std::array<TRGB, 256> palette{};
    TQuantizer q(image, palette.data(), neurons);
    ASSERT_EQ(q.Mode(), TQuantizer::TMode::Neural);
    const TPlainNeuQuant reference(image, neurons);
    for (int i = 0; i < neurons; ++i)
        ASSERT_EQ(palette[i], reference.Entry(i))
            << "entry " << i << ": " << rgbText(palette[i]) << ", expected " << rgbText(reference.Entry(i));

    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        q.IndexRow(image.Scanline(y), width, row.data());
        for (int32_t x = 0; x < width; ++x) {
            const int expected = reference.Search(image.PixelRGB(x, y));
            ASSERT_EQ(q.RGBIndex(image.PixelRGB(x, y)), expected) << "pixel " << x << "," << y;
            ASSERT_EQ(row[static_cast<size_t>(x)], expected) << "pixel " << x << "," << y;
        }
    }
    // Colours the image lacks, such as a background or transparent colour.
    for (int v = 0; v < 4096; ++v) {
        // Each channel takes 16 levels, 0 to 255 in steps of 17, giving 16^3 = 4096 colours.
        const TRGB colour = MakeRGB(uint8_t((v >> 8) * 17), uint8_t((v >> 4 & 15) * 17), uint8_t((v & 15) * 17));
        ASSERT_EQ(q.RGBIndex(colour), reference.Search(colour)) << rgbText(colour);
    }
}

// Each sample count lies just below a multiple of 100, so that a learning
// cycle one sample too short or too long changes when alpha and the radius
// shrink.
TEST(TNeuralQuantizer, PaletteAndIndicesMatchAPlainReference) {
    struct Case {
        int32_t width, height;
        int neurons;
        const char* what;
    } const cases[] = {
        {63, 63, 256, "sampling factor 2, 1984 samples"},
        {45, 44, 255, "factor 1, an odd network, 1980 samples"},
        {499, 3, 128, "step 491, 1497 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectMatchesPlainReference(c.width, c.height, c.neurons);
    }
}

}  // namespace
}  // namespace loopsmith
