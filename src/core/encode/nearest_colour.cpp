#include "encode/nearest_colour.h"

#include <algorithm>
#include <limits>

namespace loopsmith {

namespace {

// 2^16 slots of 8 bytes. A panned photograph brings some 70 000 new colours
// a frame, most met once: four times the slots saved a tenth of the
// searches and lost it again to memory traffic.
constexpr int kCacheBits = 16;

// A padding entry lies this far out on every channel: farther from every
// colour of the cube than any entry, so it never becomes a candidate.
constexpr int32_t kFar = 1024;

int clampComponent(int v) { return std::clamp(v, 0, 255); }

inline size_t cacheSlot(uint32_t colour) { return (colour * 2654435761u) >> (32 - kCacheBits); }

// Squared distance from `c` to the nearest and the farthest point of the
// interval [lo, hi].
inline int32_t nearAxis(int32_t c, int32_t lo, int32_t hi) {
    const int32_t d = std::max(lo - c, 0) + std::max(c - hi, 0);
    return d * d;
}
inline int32_t farAxis(int32_t c, int32_t lo, int32_t hi) {
    const int32_t d = std::max(c - lo, hi - c);
    return d * d;
}

}  // namespace

// The loops a search spends its time in, written lane by lane for the
// compiler to vectorise, and built twice: for any x86-64, and for AVX2,
// whose eight lanes of 32 bits hold a block, taken when the processor has it.
struct TNearestColour::TKernels {
    uint8_t (*scan)(const TBlock* blocks, uint32_t count, int r, int g, int b);
    int32_t (*reach)(const TNearestColour& search, const TBox& cell, int32_t* near);

    static const TKernels& pick();

private:
    // A distance and an index in one number: the smallest is the nearest
    // entry, and of entries equally near the lowest index. Distances stay
    // below 2^23 (padding lies at most 1024 levels away on each channel).
    [[gnu::always_inline]] static uint8_t scanBlocks(const TBlock* blocks, uint32_t count, int r, int g, int b) {
        std::array<uint32_t, kLanes> best;
        best.fill(std::numeric_limits<uint32_t>::max());
        for (const TBlock* block = blocks; block != blocks + count; ++block)
            for (size_t lane = 0; lane < kLanes; ++lane) {
                const int dr = r - block->r[lane], dg = g - block->g[lane], db = b - block->b[lane];
                const auto rank = static_cast<uint32_t>(dr * dr + dg * dg + db * db) << 8 |
                                  static_cast<uint32_t>(block->index[lane]);
                best[lane] = std::min(best[lane], rank);
            }
        for (size_t half = kLanes / 2; half > 0; half /= 2)
            for (size_t lane = 0; lane < half; ++lane) best[lane] = std::min(best[lane], best[lane + half]);
        return static_cast<uint8_t>(best[0]);
    }

    // Each entry's distance to the nearest point of the cell, and the
    // smallest distance of any entry to the cell's farthest point. The
    // bounds are copied out so that the stores to `near` cannot be taken to
    // change them.
    [[gnu::always_inline]] static int32_t reachOf(const TNearestColour& search, const TBox& cell, int32_t* near) {
        const int32_t* __restrict red = search.m_red.data();
        const int32_t* __restrict green = search.m_green.data();
        const int32_t* __restrict blue = search.m_blue.data();
        int32_t* __restrict out = near;
        const int32_t r0 = cell.lo[0], g0 = cell.lo[1], b0 = cell.lo[2];
        const int32_t r1 = cell.hi[0], g1 = cell.hi[1], b1 = cell.hi[2];
        const size_t count = static_cast<size_t>(search.m_padded);
        int32_t bound = std::numeric_limits<int32_t>::max();
        for (size_t i = 0; i < count; ++i) {
            out[i] = nearAxis(red[i], r0, r1) + nearAxis(green[i], g0, g1) + nearAxis(blue[i], b0, b1);
            bound = std::min(bound, farAxis(red[i], r0, r1) + farAxis(green[i], g0, g1) + farAxis(blue[i], b0, b1));
        }
        return bound;
    }

    static uint8_t scanPlain(const TBlock* blocks, uint32_t count, int r, int g, int b) {
        return scanBlocks(blocks, count, r, g, b);
    }
    static int32_t reachPlain(const TNearestColour& search, const TBox& cell, int32_t* near) {
        return reachOf(search, cell, near);
    }
#if defined(__x86_64__) || defined(__i386__)
    [[gnu::target("avx2")]] static uint8_t scanAvx2(const TBlock* blocks, uint32_t count, int r, int g, int b) {
        return scanBlocks(blocks, count, r, g, b);
    }
    [[gnu::target("avx2")]] static int32_t reachAvx2(const TNearestColour& search, const TBox& cell, int32_t* near) {
        return reachOf(search, cell, near);
    }
#endif
};

const TNearestColour::TKernels& TNearestColour::TKernels::pick() {
    static const TKernels plain{scanPlain, reachPlain};
#if defined(__x86_64__) || defined(__i386__)
    static const TKernels avx2{scanAvx2, reachAvx2};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return avx2;
#endif
    return plain;
}

TNearestColour::TNearestColour(int cellBits)
    : m_cellBits(std::clamp(cellBits, 1, 6)),
      m_kernels(&TKernels::pick()),
      m_cells(size_t{1} << (3 * m_cellBits)) {}

void TNearestColour::Reset(const TRGB* palette, int32_t count) {
    m_count = std::clamp(count, 1, 256);
    m_padded = (m_count + kLanes - 1) / kLanes * kLanes;
    std::copy(palette, palette + m_count, m_palette.begin());
    for (size_t i = 0; i < static_cast<size_t>(m_padded); ++i) {
        const bool real = i < static_cast<size_t>(m_count);
        m_red[i] = real ? m_palette[i].r : kFar;
        m_green[i] = real ? m_palette[i].g : kFar;
        m_blue[i] = real ? m_palette[i].b : kFar;
    }
    m_blocks.clear();
    nextGeneration();
}

// After 2^32 - 1 palettes the stamps would repeat: everything is emptied
// once instead.
void TNearestColour::nextGeneration() {
    if (++m_generation != 0) return;
    std::fill(m_cells.begin(), m_cells.end(), TCellList{});
    std::fill(m_cache.begin(), m_cache.end(), uint64_t{0});
    m_generation = 1;
}

// The entries that can be nearest to some colour of the cell: those whose
// nearest point of the cell is no farther than the best farthest point of
// any entry. They go into blocks in index order, the last block padded.
const TNearestColour::TCellList& TNearestColour::cellList(int cell) {
    TCellList& list = m_cells[static_cast<size_t>(cell)];
    if (list.filled == m_generation) return list;
    const int width = 256 >> m_cellBits;
    const int mask = (1 << m_cellBits) - 1;
    TBox box;
    box.lo = {(cell >> (2 * m_cellBits)) * width, ((cell >> m_cellBits) & mask) * width, (cell & mask) * width};
    for (size_t c = 0; c < 3; ++c) box.hi[c] = box.lo[c] + width - 1;
    std::array<int32_t, 256> near;
    const int32_t bound = m_kernels->reach(*this, box, near.data());
    list.first = static_cast<uint32_t>(m_blocks.size());
    int lane = kLanes;
    for (size_t i = 0; i < static_cast<size_t>(m_count); ++i) {
        if (near[i] > bound) continue;
        if (lane == kLanes) {
            m_blocks.push_back(TBlock{});
            TBlock& padding = m_blocks.back();
            padding.r.fill(kFar);
            padding.g.fill(kFar);
            padding.b.fill(kFar);
            lane = 0;
        }
        TBlock& block = m_blocks.back();
        block.r[static_cast<size_t>(lane)] = m_red[i];
        block.g[static_cast<size_t>(lane)] = m_green[i];
        block.b[static_cast<size_t>(lane)] = m_blue[i];
        block.index[static_cast<size_t>(lane)] = static_cast<int32_t>(i);
        ++lane;
    }
    list.blocks = static_cast<uint32_t>(m_blocks.size()) - list.first;
    list.filled = m_generation;
    return list;
}

uint8_t TNearestColour::Find(int r, int g, int b) {
    r = clampComponent(r);
    g = clampComponent(g);
    b = clampComponent(b);
    const int shift = 8 - m_cellBits;
    const int cell = ((r >> shift) << (2 * m_cellBits)) | ((g >> shift) << m_cellBits) | (b >> shift);
    const TCellList& list = cellList(cell);
    return m_kernels->scan(m_blocks.data() + list.first, list.blocks, r, g, b);
}

uint8_t TNearestColour::FindCached(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t colour = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    const uint64_t key = uint64_t{m_generation} << 24 | colour;
    // Only searches that use the cache pay for it.
    if (m_cache.empty()) m_cache.assign(size_t{1} << kCacheBits, 0);
    uint64_t& slot = m_cache[cacheSlot(colour)];
    if (slot >> 8 == key) return static_cast<uint8_t>(slot);
    const uint8_t index = Find(r, g, b);
    slot = key << 8 | index;
    return index;
}

}  // namespace loopsmith
