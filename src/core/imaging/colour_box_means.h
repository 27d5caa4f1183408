#pragma once
// The horizontal pass of shrinking 24-bit colour in SIMD lanes: the mean of
// each channel over a box of neighbouring pixels, one box per output
// column. Sums stay below 255 n for a box of n pixels, so a 16-bit
// reciprocal of n divides them exactly (255 n^2 < 2^16 up to n = 16).
// Thread-safe: keeps nothing between calls.

#include <cstdint>
#include <vector>

namespace loopsmith {

// The reciprocal that divides a sum of n bytes by n exactly as
// (sum * r) >> 16, for n from 1 to 16.
inline uint32_t ShortBoxReciprocal(int64_t n) { return static_cast<uint32_t>(65536 / n + 1); }

class TColourBoxMeans {
public:
    // Box i starts at byte firstByte[i] of a row and holds count[i] pixels.
    TColourBoxMeans(const std::vector<int32_t>& firstByte, const std::vector<int32_t>& count, int32_t rowBytes);

    // Writes the means of the boxes taken here, three bytes each at their
    // place in `out`; the others are left to the caller.
    void Run(const uint8_t* row, uint8_t* out) const;
    const std::vector<int32_t>& LeftOver() const { return m_leftOver; }

    // Four boxes within 64 bytes, gathered by byte permutes (AVX-512).
    struct alignas(64) TQuad {
        uint8_t sumsLow[64];   // sums 0-7: blue, green, red of boxes 0, 1, then blue, green of box 2
        uint8_t sumsHigh[64];  // sums 8-11
        uint64_t lowLanes = 0, highLanes = 0;
        uint32_t divide[16] = {};
        int32_t firstByte = 0;
        int32_t box = 0;  // the first of the four
    };
    // One box of 2 to 5 pixels within 16 bytes (SSSE3).
    struct TSingle {
        uint8_t blueGreen[16];  // blue bytes in the low half, green in the high
        uint8_t red[16];
        uint16_t divide = 0;
        int32_t firstByte = 0;
        int32_t box = 0;
    };

private:
    bool addQuad(const std::vector<int32_t>& firstByte, const std::vector<int32_t>& count, int32_t box,
                 int32_t rowBytes);
    bool addSingle(int32_t firstByte, int32_t count, int32_t box, int32_t rowBytes);

    std::vector<TQuad> m_quads;
    std::vector<TSingle> m_singles;
    std::vector<int32_t> m_leftOver;
};

}  // namespace loopsmith
