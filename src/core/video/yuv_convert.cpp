#include "video/yuv_convert.h"

#include <algorithm>
#include <cmath>

// The row loops are written for the compiler's vectoriser; on x86-64 they
// are built twice, for the baseline and for AVX2, and the loader picks the
// one the processor runs.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define LOOPSMITH_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef LOOPSMITH_VECTOR_CLONES
#define LOOPSMITH_VECTOR_CLONES
#endif

namespace loopsmith {

namespace {

constexpr double kFactorOne = 8192;       // matrix factors: 1.0
constexpr double kTableOne = 65536;       // FFmpeg's factors: 1.0
constexpr int kSixteenths = 16;           // converted values: one 8-bit step
constexpr int kChromaZero = 128 * 16;     // chroma 128 in sixteenths
constexpr int kRounding = kSixteenths / 2;

int16_t fixedFactor(double factor) {
    return static_cast<int16_t>(std::clamp(std::lround(factor * kFactorOne), -32767L, 32767L));
}

// The high half of a 16-bit product: one vector instruction.
inline int16_t mulHigh(int16_t a, int16_t b) {
    return static_cast<int16_t>((static_cast<int32_t>(a) * static_cast<int32_t>(b)) >> 16);
}

inline uint8_t toByte(int16_t sixteenths) {
    return static_cast<uint8_t>(std::clamp<int16_t>(static_cast<int16_t>(sixteenths >> 4), 0, 255));
}

// The loops run over whole blocks, a count the vectoriser plans for even
// at -O2; the rows they work on are copied into scratch rows padded to
// whole blocks.
constexpr int32_t kBlock = 32;

int32_t blocksOf(size_t n) { return static_cast<int32_t>((n + kBlock - 1) / kBlock); }
size_t paddedLength(size_t n) { return static_cast<size_t>(blocksOf(n)) * kBlock; }

// Luma is taken in 128ths and chroma (centred on 0) in 128ths too, so that
// each product's high half comes out in sixteenths.
LOOPSMITH_VECTOR_CLONES
void matrixRow(const uint8_t* __restrict luma, const int16_t* __restrict u, const int16_t* __restrict v,
               int32_t blocks, const TYuvMatrix m, uint8_t* __restrict blue, uint8_t* __restrict green,
               uint8_t* __restrict red) {
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t k = 0; k < kBlock; ++k) {
            const int32_t x = b * kBlock + k;
            const auto y = static_cast<int16_t>(mulHigh(static_cast<int16_t>(luma[x] << 7), m.luma) + m.lumaOffset);
            blue[x] = toByte(static_cast<int16_t>(y + mulHigh(u[x], m.uToBlue)));
            green[x] = toByte(static_cast<int16_t>(y + mulHigh(u[x], m.uToGreen) + mulHigh(v[x], m.vToGreen)));
            red[x] = toByte(static_cast<int16_t>(y + mulHigh(v[x], m.vToRed)));
        }
    }
}

LOOPSMITH_VECTOR_CLONES
void interleaveRow(const uint8_t* __restrict blue, const uint8_t* __restrict green, const uint8_t* __restrict red,
                   int32_t n, uint8_t* __restrict out) {
    for (int32_t x = 0; x < n; ++x) {
        out[3 * x] = blue[x];
        out[3 * x + 1] = green[x];
        out[3 * x + 2] = red[x];
    }
}

// Two chroma rows blended in quarters: first * (4 - q) + second * q.
LOOPSMITH_VECTOR_CLONES
void blendRows(const uint8_t* __restrict first, const uint8_t* __restrict second, int q, int32_t blocks,
               int16_t* __restrict out) {
    const int p = 4 - q;
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t k = 0; k < kBlock; ++k) {
            const int32_t i = b * kBlock + k;
            out[i] = static_cast<int16_t>(first[i] * p + second[i] * q);
        }
    }
}

// Blended samples (in quarters) to one chroma value per pixel, centred on
// 0, in 128ths: the even pixels from `even` and the one after it, the odd
// ones from `odd` and the one after it.
LOOPSMITH_VECTOR_CLONES
void widenRow(const int16_t* __restrict even, int evenQ, const int16_t* __restrict odd, int oddQ, int32_t blocks,
              int16_t* __restrict out) {
    const int evenP = 4 - evenQ, oddP = 4 - oddQ;
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t k = 0; k < kBlock; ++k) {
            const int32_t i = b * kBlock + k;
            out[2 * i] = static_cast<int16_t>((even[i] * evenP + even[i + 1] * evenQ - kChromaZero) * 8);
            out[2 * i + 1] = static_cast<int16_t>((odd[i] * oddP + odd[i + 1] * oddQ - kChromaZero) * 8);
        }
    }
}

LOOPSMITH_VECTOR_CLONES
void copyRow(const int16_t* __restrict column, int32_t blocks, int16_t* __restrict out) {
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t k = 0; k < kBlock; ++k) {
            const int32_t i = b * kBlock + k;
            out[i] = static_cast<int16_t>((column[i] * 4 - kChromaZero) * 8);
        }
    }
}

// For the pixel of the given parity in a pair, the chroma sample before it
// (0 or -1 from its pair's sample) and its weight on the sample after, in
// quarters. A sample at `site` lies h half-pixels into its pair; the pixel
// 2i + parity then sits at chroma position i + (2 * parity - h) / 4.
void neighbours(TChromaSite site, int parity, int& base, int& q) {
    const int quarters = 2 * parity - static_cast<int>(site);
    base = quarters < 0 ? -1 : 0;
    q = quarters - 4 * base;
}

int32_t halvedUp(int32_t size, int shift) { return (size + (1 << shift) - 1) >> shift; }

}  // namespace

TYuvMatrix MakeYuvMatrix(const TYuvCoefficients& c, bool fullRange) {
    // Limited range spreads 219 luma levels over 255; FFmpeg's factors
    // already spread 224 chroma levels, which full range takes back.
    const double luma = fullRange ? 1.0 : 255.0 / 219.0;
    const double chroma = (fullRange ? 224.0 / 255.0 : 1.0) / kTableOne;
    const double black = fullRange ? 0.0 : 16.0;
    TYuvMatrix m;
    m.luma = fixedFactor(luma);
    m.lumaOffset = static_cast<int16_t>(std::lround(-black * luma * kSixteenths) + kRounding);
    m.vToRed = fixedFactor(c.vToRed * chroma);
    m.uToBlue = fixedFactor(c.uToBlue * chroma);
    m.uToGreen = fixedFactor(-c.uToGreen * chroma);
    m.vToGreen = fixedFactor(-c.vToGreen * chroma);
    return m;
}

void TYuvConverter::chromaRow(const TYuvPicture& picture, int plane, int32_t y, int16_t* out) {
    const int32_t width = halvedUp(picture.width, picture.chromaShiftX);
    const int32_t height = halvedUp(picture.height, picture.chromaShiftY);
    int32_t first = y;
    int q = 0;
    if (picture.chromaShiftY) {
        int base = 0;
        neighbours(picture.siteY, y & 1, base, q);
        first = (y >> 1) + base;
    }
    const auto copy = [&](int32_t r, std::vector<uint8_t>& to) {
        const uint8_t* from =
            picture.planes[plane] + static_cast<ptrdiff_t>(std::clamp(r, 0, height - 1)) * picture.strides[plane];
        std::copy_n(from, width, to.begin());
    };
    copy(first, m_first);
    copy(first + 1, m_second);
    const int32_t blocks = blocksOf(static_cast<size_t>(width));
    int16_t* column = m_column.data() + 1;
    blendRows(m_first.data(), m_second.data(), q, blocks, column);
    // Past either edge the nearest sample stands in.
    column[-1] = column[0];
    column[width] = column[width - 1];
    if (!picture.chromaShiftX) return copyRow(column, blocks, out);
    int evenBase = 0, evenQ = 0, oddBase = 0, oddQ = 0;
    neighbours(picture.siteX, 0, evenBase, evenQ);
    neighbours(picture.siteX, 1, oddBase, oddQ);
    widenRow(column + evenBase, evenQ, column + oddBase, oddQ, blocks, out);
}

void TYuvConverter::Convert(const TYuvPicture& picture, const TYuvMatrix& matrix, TRaster& frame) {
    const auto width = static_cast<size_t>(picture.width);
    const auto chromaWidth = static_cast<size_t>(halvedUp(picture.width, picture.chromaShiftX));
    // Block loops read and write up to the end of their last block; the
    // chroma column has a sample of margin each side on top.
    m_first.assign(paddedLength(chromaWidth), 0);
    m_second.assign(paddedLength(chromaWidth), 0);
    m_column.assign(paddedLength(chromaWidth) + 2, 0);
    m_u.resize(paddedLength(chromaWidth) << picture.chromaShiftX);
    m_v.resize(m_u.size());
    m_luma.assign(paddedLength(width), 0);
    m_blue.resize(m_luma.size());
    m_green.resize(m_luma.size());
    m_red.resize(m_luma.size());
    for (int32_t y = 0; y < picture.height; ++y) {
        chromaRow(picture, 1, y, m_u.data());
        chromaRow(picture, 2, y, m_v.data());
        std::copy_n(picture.planes[0] + static_cast<ptrdiff_t>(y) * picture.strides[0], width, m_luma.begin());
        matrixRow(m_luma.data(), m_u.data(), m_v.data(), blocksOf(width), matrix, m_blue.data(), m_green.data(),
                  m_red.data());
        interleaveRow(m_blue.data(), m_green.data(), m_red.data(), picture.width, frame.Scanline(y));
    }
}

}  // namespace loopsmith
