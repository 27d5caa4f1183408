#pragma once
// The palette entry nearest to a colour by squared RGB distance, exact, for
// every pixel of a frame; of entries equally near, the lowest index. A
// lazily filled grid of colour cells keeps, per cell, the few entries that
// can be nearest to anything inside it; a small cache answers colours met
// before.
// Thread-safe: one search serves one thread; distinct searches may run at once.

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/raster.h"

namespace loopsmith {

inline int32_t ColourDistance2(int r0, int g0, int b0, int r1, int g1, int b1) {
    const int dr = r0 - r1, dg = g0 - g1, db = b0 - b1;
    return dr * dr + dg * dg + db * db;
}

inline int32_t ColourDistance2(TRGB a, TRGB b) { return ColourDistance2(a.r, a.g, a.b, b.r, b.g, b.b); }

class TNearestColour {
public:
    // Cells of 2^(8 - cellBits) levels per channel: coarser cells cost less
    // to fill and more to search, which suits searches that touch many
    // cells once.
    explicit TNearestColour(int cellBits = 4);

    // Entries 0..count-1 of `palette` take part; count is 1..256.
    void Reset(const TRGB* palette, int32_t count);
    int32_t Count() const { return m_count; }
    const TRGB& Entry(int32_t i) const { return m_palette[static_cast<size_t>(i)]; }

    // Components may lie outside 0..255 (a dithered colour); they are clamped.
    uint8_t Find(int r, int g, int b);
    // The same for colours known to be in range, through the cache.
    uint8_t FindCached(uint8_t r, uint8_t g, uint8_t b);

private:
    // Candidates are searched this many at a time: one AVX2 register.
    static constexpr int kLanes = 8;
    struct TBlock {
        std::array<int32_t, kLanes> r, g, b, index;
    };
    static_assert(sizeof(TBlock) == 4 * kLanes * sizeof(int32_t), "its rows of lanes lie back to back");
    struct TBox {
        std::array<int32_t, 3> lo, hi;  // red, green, blue; inclusive
    };
    struct TKernels;  // the searching loops, built for the processor at hand
    struct TCellList {
        uint32_t first = 0;   // into m_blocks
        uint32_t blocks = 0;
        uint32_t filled = 0;  // the palette generation it was filled for
    };

    const TCellList& cellList(int cell);
    void addCandidate(size_t entry, int& lane);
    void nextGeneration();

    int m_cellBits;
    const TKernels* m_kernels;
    std::array<TRGB, 256> m_palette{};
    // The palette by channel, padded to whole blocks with entries too far
    // away to be a candidate, for loops the compiler can vectorise.
    std::array<int32_t, 256> m_red{}, m_green{}, m_blue{};
    int32_t m_count = 0;
    int32_t m_padded = 0;
    // Bumped by every Reset, so cells and cache slots filled for an older
    // palette read as empty without clearing them.
    uint32_t m_generation = 0;
    std::vector<TCellList> m_cells;
    std::vector<TBlock> m_blocks;  // the cells' candidates, back to back
    // Per slot: generation << 32 | colour << 8 | index; 0 is empty.
    std::vector<uint64_t> m_cache;
};

}  // namespace loopsmith
