#include "quant/neural_quantizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "quant/round_half_even.h"

// The learning and mapping loops run in SIMD lanes; the loader picks their
// AVX-512 or AVX2 builds where the processor has them. Not under
// ThreadSanitizer, whose runtime is not up yet when the loader picks.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define LOOPSMITH_SIMD_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define LOOPSMITH_SIMD_CLONES
#endif

namespace loopsmith {

namespace {

// Colour components are learnt in 1/16 units (0..4080).
constexpr int kNetBiasShift = 4;
constexpr int32_t kInitAlpha = 1024;
constexpr int32_t kAlphaRadBias = 262144;
constexpr int32_t kRadiusBias = 256;
constexpr int kRadiusDecrement = 30;
constexpr int32_t kBeta = 64;
constexpr int32_t kBetaGamma = 65536;
constexpr int kSteps[] = {499, 491, 487, 503};

// 1/64 neuron units to whole neurons; a radius of one neuron or less moves
// no neighbours.
int radiusToRad(int radius) {
    int rad = radius >> 6;
    return rad <= 1 ? 0 : rad;
}

}  // namespace

int TNeuralQuantizer::SamplingFactor(int64_t pixelCount, int quality) {
    if (quality >= 0 && quality <= 100) return static_cast<int>((100 - quality) / 100.0 * 29) + 1;
    if (pixelCount < 2000) return 1;
    double factor = RoundHalfEven(static_cast<double>(pixelCount - 2000) * 13 / 148000 + 2);
    return static_cast<int>(std::clamp(factor, 1.0, 30.0));
}

int TNeuralQuantizer::LearningStep(int64_t lengthCount) {
    for (int i = 0; i < 3; ++i)
        if (lengthCount % kSteps[i] != 0) return kSteps[i];
    return kSteps[3];
}

TNeuralQuantizer::TNeuralQuantizer(const TRaster& image, int neuronCount, int samplingFactor)
    : m_neuronCount(std::clamp(neuronCount, 1, 256)) {
    const size_t n = static_cast<size_t>(m_neuronCount);
    m_blue.resize(n);
    m_green.resize(n);
    m_red.resize(n);
    m_bias.assign(n, 0);
    m_frequency.assign(n, 65536 / m_neuronCount);
    m_maxRad = std::max(m_neuronCount / 8, 1);
    m_radiusPower.assign(static_cast<size_t>(2 * m_maxRad + 1), 0);
    for (int i = 0; i < m_neuronCount; ++i) {
        int32_t v = (i << (kNetBiasShift + 8)) / m_neuronCount;
        m_blue[i] = m_green[i] = m_red[i] = v;
    }
    learn(image, std::clamp(samplingFactor, 1, 30));
    unbias();
    buildGreenIndex();
}

namespace {

// The learning walk's position moves `step` pixels at a time, wrapping at
// the end of the image. Its row and column follow along without a division
// per sample; only a wrap (or a step longer than a tiny image) divides.
class TLearningWalk {
public:
    TLearningWalk(const TRaster& image, int64_t step)
        : m_image(image), m_width(image.Width()), m_pixels(m_width * image.Height()), m_step(step),
          m_stepRows(step / m_width), m_stepColumns(step % m_width) {}

    const uint8_t* Pixel() const { return m_image.Scanline(static_cast<int32_t>(m_row)) + 3 * m_column; }

    void Next() {
        m_position += m_step;
        if (m_position >= m_pixels) m_position -= m_pixels;
        if (m_step >= m_pixels || m_position < m_step) {
            // The position may stay past the end of a tiny image.
            const int64_t pixel = m_position % m_pixels;
            m_row = pixel / m_width;
            m_column = pixel % m_width;
            return;
        }
        m_row += m_stepRows;
        m_column += m_stepColumns;
        if (m_column >= m_width) {
            m_column -= m_width;
            ++m_row;
        }
    }

private:
    const TRaster& m_image;
    const int64_t m_width, m_pixels, m_step, m_stepRows, m_stepColumns;
    int64_t m_position = 0, m_row = 0, m_column = 0;
};

}  // namespace

void TNeuralQuantizer::learn(const TRaster& image, int samplingFactor) {
    const int64_t width = image.Width();
    const int64_t pixels = width * image.Height();
    if (pixels <= 0 || image.PixelLayout() != px24RGB) return;
    const int64_t lengthCount = 3 * pixels;
    const int64_t samplePixels = lengthCount / (3 * samplingFactor);
    const int64_t delta = std::max<int64_t>(samplePixels / 100, 1);
    const int32_t alphaDecrement = 30 + (samplingFactor - 1) / 3;
    const int64_t step = LearningStep(lengthCount);
    int32_t alpha = kInitAlpha;
    int radius = InitialRadius(m_neuronCount);
    int rad = radiusToRad(radius);
    setRadiusPowers(alpha, rad);

    TLearningWalk walk(image, step);
    for (int64_t i = 0; i < samplePixels;) {
        const uint8_t* p = walk.Pixel();
        const int32_t blue = p[0] << kNetBiasShift, green = p[1] << kNetBiasShift, red = p[2] << kNetBiasShift;
        int j = contest(blue, green, red);
        alterSingle(alpha, j, blue, green, red);
        if (rad != 0) alterNeighbours(rad, j, blue, green, red);
        walk.Next();
        ++i;
        if (i % delta == 0) {
            alpha -= alpha / alphaDecrement;
            radius -= radius / kRadiusDecrement;
            rad = radiusToRad(radius);
            setRadiusPowers(alpha, rad);
        }
    }
}

// Stored mirrored around the winner's slot, which stays 0 (the winner has
// moved already), so one pass over the neighbourhood moves both sides.
void TNeuralQuantizer::setRadiusPowers(int32_t alpha, int rad) {
    const int32_t radSquared = rad * rad;
    int32_t* centre = m_radiusPower.data() + m_maxRad;
    for (int j = 1; j < rad; ++j)
        centre[j] = centre[-j] = alpha * (((radSquared - j * j) * kRadiusBias) / radSquared);
}

// Finds the winner by biased distance, so rarely winning neurons catch up;
// keys pack distance and neuron number so one min picks the first on ties.
LOOPSMITH_SIMD_CLONES int TNeuralQuantizer::contest(int32_t blue, int32_t green, int32_t red) {
    const int n = m_neuronCount;
    const int32_t* nb = m_blue.data();
    const int32_t* ng = m_green.data();
    const int32_t* nr = m_red.data();
    int32_t* bias = m_bias.data();
    int32_t* frequency = m_frequency.data();
    int32_t bestKey = INT32_MAX;
    int32_t bestBiasKey = INT32_MAX;
    for (int i = 0; i < n; ++i) {
        int32_t dist = std::abs(nb[i] - blue) + std::abs(ng[i] - green) + std::abs(nr[i] - red);
        int32_t biasDist = dist - (bias[i] >> 12);
        int32_t betaFreq = frequency[i] >> 10;
        frequency[i] -= betaFreq;
        bias[i] += betaFreq * 1024;
        bestKey = std::min(bestKey, dist * 256 + i);
        bestBiasKey = std::min(bestBiasKey, biasDist * 256 + i);
    }
    const int bestPos = bestKey & 255;
    frequency[bestPos] += kBeta;
    bias[bestPos] -= kBetaGamma;
    return bestBiasKey & 255;
}

void TNeuralQuantizer::alterSingle(int32_t alpha, int j, int32_t blue, int32_t green, int32_t red) {
    m_blue[j] -= (m_blue[j] - blue) * alpha / kInitAlpha;
    m_green[j] -= (m_green[j] - green) * alpha / kInitAlpha;
    m_red[j] -= (m_red[j] - red) * alpha / kInitAlpha;
}

// Components stay within 0..4095 and powers within 1024 * 256, so the
// products fit 32-bit lanes.
LOOPSMITH_SIMD_CLONES void TNeuralQuantizer::alterNeighbours(int rad, int j, int32_t blue, int32_t green,
                                                             int32_t red) {
    const int lo = std::max(j - rad, -1);
    const int hi = std::min(j + rad, m_neuronCount);
    int32_t* __restrict nb = m_blue.data();
    int32_t* __restrict ng = m_green.data();
    int32_t* __restrict nr = m_red.data();
    const int32_t* __restrict power = m_radiusPower.data() + m_maxRad - j;
    for (int k = lo + 1; k < hi; ++k) {
        const int32_t a = power[k];
        nb[k] -= (nb[k] - blue) * a / kAlphaRadBias;
        ng[k] -= (ng[k] - green) * a / kAlphaRadBias;
        nr[k] -= (nr[k] - red) * a / kAlphaRadBias;
    }
}

void TNeuralQuantizer::unbias() {
    auto scale = [](int32_t& c) { c = std::clamp((c + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255); };
    for (int i = 0; i < m_neuronCount; ++i) {
        scale(m_blue[i]);
        scale(m_green[i]);
        scale(m_red[i]);
    }
}

void TNeuralQuantizer::WritePalette(TRGB* paletteOut) const {
    for (int i = 0; i < m_neuronCount; ++i)
        paletteOut[i] = TRGB{static_cast<uint8_t>(m_blue[i]), static_cast<uint8_t>(m_green[i]),
                             static_cast<uint8_t>(m_red[i])};
}

// Selection sort by green (first smallest wins), then for each green the
// position where the search starts: midway through its run of neurons.
void TNeuralQuantizer::buildGreenIndex() {
    const int n = m_neuronCount;
    m_sorted.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) m_sorted[i] = TNeuron{m_blue[i], m_green[i], m_red[i], i};
    int previous = 0, start = 0;
    for (int i = 0; i < n; ++i) {
        int smallest = i;
        for (int j = i + 1; j < n; ++j)
            if (m_sorted[j].green < m_sorted[smallest].green) smallest = j;
        std::swap(m_sorted[i], m_sorted[smallest]);
        const int green = m_sorted[i].green;
        if (green != previous) {
            m_greenIndex[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < green; ++j) m_greenIndex[j] = i;
            previous = green;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + n - 1) >> 1;
    for (int j = previous + 1; j < 256; ++j) m_greenIndex[j] = n - 1;
}

int TNeuralQuantizer::Search(int blue, int green, int red) const {
    const int n = m_neuronCount;
    int bestDist = 1000, best = -1;
    int up = m_greenIndex[static_cast<uint8_t>(green)], down = up - 1;
    // Once the green difference alone reaches the best distance, no neuron
    // further along that direction can win.
    auto consider = [&](const TNeuron& p, int dist) {
        dist += std::abs(p.blue - blue);
        if (dist >= bestDist) return;
        dist += std::abs(p.red - red);
        if (dist < bestDist) {
            bestDist = dist;
            best = p.index;
        }
    };
    while (up < n || down >= 0) {
        if (up < n) {
            const TNeuron& p = m_sorted[up];
            int dist = p.green - green;
            if (dist >= bestDist) {
                up = n;
            } else {
                ++up;
                consider(p, std::abs(dist));
            }
        }
        if (down >= 0) {
            const TNeuron& p = m_sorted[down];
            int dist = green - p.green;
            if (dist >= bestDist) {
                down = -1;
            } else {
                --down;
                consider(p, std::abs(dist));
            }
        }
    }
    return best;
}

namespace {

constexpr int kCellShift = 4;
constexpr int32_t kCellSide = 1 << kCellShift;
constexpr int kCellBits = 8 - kCellShift;
// An unused lane's colour: its distance keeps its key above every real one.
constexpr int32_t kFarAway = 2000;
constexpr int kMaxCandidates = 64;
constexpr int32_t kUsePlainSearch = -1;

size_t cellIndex(int blue, int green, int red) {
    return (static_cast<size_t>(red >> kCellShift) << (2 * kCellBits)) |
           (static_cast<size_t>(green >> kCellShift) << kCellBits) | static_cast<size_t>(blue >> kCellShift);
}

}  // namespace

TNeuralRowMapper::TNeuralRowMapper(const TNeuralQuantizer& network)
    : m_network(network), m_cells(size_t{1} << (3 * kCellBits)) {
    for (const auto& neuron : network.m_sorted) {
        m_blue.push_back(neuron.blue);
        m_green.push_back(neuron.green);
        m_red.push_back(neuron.red);
    }
    m_blocks.reserve(4096);
    m_recentColour.assign(size_t{1} << kRecentBits, 0);
    m_recentIndex.assign(size_t{1} << kRecentBits, 0);
}

namespace {

// Least and greatest distance from `value` to the levels of a cell side from `low`.
inline int32_t leastDistance(int32_t value, int32_t low) {
    return std::max(low - value, 0) + std::max(value - (low + kCellSide - 1), 0);
}
inline int32_t greatestDistance(int32_t value, int32_t low) {
    return std::max(value - low, low + kCellSide - 1 - value);
}

}  // namespace

// A neuron whose least distance to the cell exceeds another neuron's
// greatest distance to it is never the nearest for a colour inside. The
// bound comes from all neurons in SIMD lanes; candidates need a green within
// the bound of the cell's greens, a window of the green-sorted neurons.
LOOPSMITH_SIMD_CLONES const TNeuralRowMapper::TCellRange& TNeuralRowMapper::cell(int blue, int green, int red) {
    TCellRange& range = m_cells[cellIndex(blue, green, red)];
    if (range.start >= 0) return range;
    const int32_t lowBlue = blue & -kCellSide, lowGreen = green & -kCellSide, lowRed = red & -kCellSide;
    const int n = m_network.m_neuronCount;
    const int32_t* nb = m_blue.data();
    const int32_t* ng = m_green.data();
    const int32_t* nr = m_red.data();
    int32_t bound = INT32_MAX;
    for (int k = 0; k < n; ++k)
        bound = std::min(bound, greatestDistance(nb[k], lowBlue) + greatestDistance(ng[k], lowGreen) +
                                    greatestDistance(nr[k], lowRed));
    const int first = static_cast<int>(std::lower_bound(ng, ng + n, lowGreen - bound) - ng);
    const int end = static_cast<int>(std::upper_bound(ng, ng + n, lowGreen + kCellSide - 1 + bound) - ng);
    std::array<uint8_t, 256> candidates;
    int count = 0;
    for (int k = first; k < end; ++k) {
        const int32_t least =
            leastDistance(nb[k], lowBlue) + leastDistance(ng[k], lowGreen) + leastDistance(nr[k], lowRed);
        candidates[static_cast<size_t>(count)] = static_cast<uint8_t>(k);
        count += least <= bound ? 1 : 0;
    }
    range.start = static_cast<int32_t>(m_blocks.size());
    // A cell far from a tight cluster of neurons can keep nearly all of them;
    // such cells use the plain search, which bounds the tables' memory.
    if (count > kMaxCandidates) {
        range.count = kUsePlainSearch;
        return range;
    }
    const auto& sorted = m_network.m_sorted;
    for (int c = 0; c < count; c += kLanes) {
        TCandidateBlock& block = m_blocks.emplace_back();
        std::fill(std::begin(block.blue), std::end(block.blue), kFarAway);
        std::fill(std::begin(block.green), std::end(block.green), kFarAway);
        std::fill(std::begin(block.red), std::end(block.red), kFarAway);
        for (int lane = 0; lane < kLanes && c + lane < count; ++lane) {
            const auto& neuron = sorted[candidates[static_cast<size_t>(c + lane)]];
            block.blue[lane] = neuron.blue;
            block.green[lane] = neuron.green;
            block.red[lane] = neuron.red;
            block.position[lane] = candidates[static_cast<size_t>(c + lane)];
            block.index[lane] = neuron.index;
        }
    }
    range.count = static_cast<int32_t>(m_blocks.size()) - range.start;
    return range;
}

// Search walks the green-sorted neurons from its start position alternately
// up (visit 0, 2, 4, ...) and down (1, 3, 5, ...) and keeps the first of
// equally near neurons; the key orders by distance, then by that visit.
#if defined(__GNUC__)
// One block at a time in eight lanes. Absolute values are written out as
// (v ^ sign) - sign inline: a helper would pass vectors across the clones'
// differing calling rules.
LOOPSMITH_SIMD_CLONES int TNeuralRowMapper::nearest(int blue, int green, int red) {
    using TLanes = int32_t __attribute__((vector_size(32)));
    const TCellRange& range = cell(blue, green, red);
    if (range.count == kUsePlainSearch) return m_network.Search(blue, green, red);
    const TLanes sampleBlue = TLanes{} + blue, sampleGreen = TLanes{} + green, sampleRed = TLanes{} + red;
    const TLanes start = TLanes{} + m_network.m_greenIndex[static_cast<size_t>(green)];
    TLanes best = TLanes{} + INT32_MAX;
    for (int32_t b = range.start; b < range.start + range.count; ++b) {
        const TCandidateBlock& c = m_blocks[static_cast<size_t>(b)];
        TLanes cb, cg, cr, position, index;
        std::memcpy(&cb, c.blue, sizeof cb);
        std::memcpy(&cg, c.green, sizeof cg);
        std::memcpy(&cr, c.red, sizeof cr);
        std::memcpy(&position, c.position, sizeof position);
        std::memcpy(&index, c.index, sizeof index);
        const TLanes db = cb - sampleBlue, dg = cg - sampleGreen, dr = cr - sampleRed;
        const TLanes sb = db >> 31, sg = dg >> 31, sr = dr >> 31;
        const TLanes dist = ((db ^ sb) - sb) + ((dg ^ sg) - sg) + ((dr ^ sr) - sr);
        const TLanes offset = position - start;
        const TLanes key = (dist << 17) | (((offset * 2) ^ (offset >> 31)) << 8) | index;
        best = key < best ? key : best;
    }
    int32_t bestKey = best[0];
    for (int lane = 1; lane < kLanes; ++lane) bestKey = std::min(bestKey, best[lane]);
    return bestKey & 255;
}
#else
int TNeuralRowMapper::nearest(int blue, int green, int red) {
    const TCellRange& range = cell(blue, green, red);
    if (range.count == kUsePlainSearch) return m_network.Search(blue, green, red);
    const int32_t start = m_network.m_greenIndex[static_cast<size_t>(green)];
    int32_t bestKey = INT32_MAX;
    for (int32_t b = range.start; b < range.start + range.count; ++b) {
        const TCandidateBlock& c = m_blocks[static_cast<size_t>(b)];
        for (int lane = 0; lane < kLanes; ++lane) {
            const int32_t dist =
                std::abs(c.blue[lane] - blue) + std::abs(c.green[lane] - green) + std::abs(c.red[lane] - red);
            const int32_t offset = c.position[lane] - start;
            bestKey = std::min(bestKey, (dist << 17) | (((offset * 2) ^ (offset >> 31)) << 8) | c.index[lane]);
        }
    }
    return bestKey & 255;
}
#endif

void TNeuralRowMapper::MapRow(const uint8_t* bgr, int32_t count, uint8_t* out) {
    uint32_t previous = 0xFFFFFFFFu;
    uint8_t previousIndex = 0;
    for (int32_t i = 0; i < count; ++i, bgr += 3) {
        const uint32_t colour = bgr[0] | (uint32_t{bgr[1]} << 8) | (uint32_t{bgr[2]} << 16);
        if (colour != previous) {
            previous = colour;
            const size_t slot = (colour * 0x9E3779B1u) >> (32 - kRecentBits);
            if (m_recentColour[slot] != colour + 1) {
                m_recentColour[slot] = colour + 1;
                m_recentIndex[slot] = static_cast<uint8_t>(nearest(bgr[0], bgr[1], bgr[2]));
            }
            previousIndex = m_recentIndex[slot];
        }
        out[i] = previousIndex;
    }
}

}  // namespace loopsmith
