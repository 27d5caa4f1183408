#include "encode/nearest_colour.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// The loops a search spends its time in, built twice: for any x86-64, and
// for AVX2, whose eight lanes of 32 bits hold a block, taken when the
// processor has it. Most are written lane by lane for the compiler to
// vectorise.
struct TNearestColour::TKernels {
    uint8_t (*scan)(const TBlock* blocks, uint32_t count, int r, int g, int b);
    void (*mark)(const TNearestColour& search, const TBox& cell, uint8_t* candidates);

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
        return static_cast<uint8_t>(*std::min_element(best.begin(), best.end()));
    }

    // Marks the entries that can be nearest to some colour of the cell:
    // those whose nearest point of the cell is no farther than the best
    // farthest point of any entry. The bounds are copied out so that the
    // stores cannot be taken to change them.
    [[gnu::always_inline]] static void markOf(const TNearestColour& search, const TBox& cell, uint8_t* candidates) {
        const int32_t* __restrict red = search.m_red.data();
        const int32_t* __restrict green = search.m_green.data();
        const int32_t* __restrict blue = search.m_blue.data();
        uint8_t* __restrict out = candidates;
        const int32_t r0 = cell.lo[0], g0 = cell.lo[1], b0 = cell.lo[2];
        const int32_t r1 = cell.hi[0], g1 = cell.hi[1], b1 = cell.hi[2];
        const size_t count = static_cast<size_t>(search.m_padded);
        std::array<int32_t, 256> near;
        int32_t bound = std::numeric_limits<int32_t>::max();
        for (size_t i = 0; i < count; ++i) {
            near[i] = nearAxis(red[i], r0, r1) + nearAxis(green[i], g0, g1) + nearAxis(blue[i], b0, b1);
            bound = std::min(bound, farAxis(red[i], r0, r1) + farAxis(green[i], g0, g1) + farAxis(blue[i], b0, b1));
        }
        for (size_t i = 0; i < count; ++i) out[i] = near[i] <= bound;
    }

    static uint8_t scanPlain(const TBlock* blocks, uint32_t count, int r, int g, int b) {
        return scanBlocks(blocks, count, r, g, b);
    }
    static void markPlain(const TNearestColour& search, const TBox& cell, uint8_t* candidates) {
        markOf(search, cell, candidates);
    }
#if defined(__x86_64__) || defined(__i386__)
    // The same as scanBlocks in AVX2 instructions: the compiler's own
    // version spills the lanes to memory for the last step.
    [[gnu::target("avx2")]] static uint8_t scanAvx2(const TBlock* blocks, uint32_t count, int r, int g, int b) {
        const __m256i red = _mm256_set1_epi32(r), green = _mm256_set1_epi32(g), blue = _mm256_set1_epi32(b);
        __m256i best = _mm256_set1_epi32(-1);
        for (const TBlock* block = blocks; block != blocks + count; ++block) {
            const auto* lanes = reinterpret_cast<const __m256i*>(block);  // r, g, b, index
            const __m256i dr = _mm256_sub_epi32(red, _mm256_loadu_si256(lanes));
            const __m256i dg = _mm256_sub_epi32(green, _mm256_loadu_si256(lanes + 1));
            const __m256i db = _mm256_sub_epi32(blue, _mm256_loadu_si256(lanes + 2));
            const __m256i d = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dr, dr), _mm256_mullo_epi32(dg, dg)),
                                               _mm256_mullo_epi32(db, db));
            best = _mm256_min_epu32(best, _mm256_or_si256(_mm256_slli_epi32(d, 8), _mm256_loadu_si256(lanes + 3)));
        }
        __m128i half = _mm_min_epu32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
        half = _mm_min_epu32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        half = _mm_min_epu32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint8_t>(_mm_cvtsi128_si32(half));
    }
    [[gnu::target("avx2")]] static void markAvx2(const TNearestColour& search, const TBox& cell, uint8_t* candidates) {
        markOf(search, cell, candidates);
    }
#endif
};

const TNearestColour::TKernels& TNearestColour::TKernels::pick() {
    static const TKernels plain{scanPlain, markPlain};
#if defined(__x86_64__) || defined(__i386__)
    static const TKernels avx2{scanAvx2, markAvx2};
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

const TNearestColour::TCellList& TNearestColour::cellList(int cell) {
    TCellList& list = m_cells[static_cast<size_t>(cell)];
    if (list.filled == m_generation) return list;
    const int width = 256 >> m_cellBits;
    const int mask = (1 << m_cellBits) - 1;
    TBox box;
    box.lo = {(cell >> (2 * m_cellBits)) * width, ((cell >> m_cellBits) & mask) * width, (cell & mask) * width};
    for (size_t c = 0; c < 3; ++c) box.hi[c] = box.lo[c] + width - 1;
    std::array<uint8_t, 256> marks;
    m_kernels->mark(*this, box, marks.data());
    list.first = static_cast<uint32_t>(m_blocks.size());
    int lane = kLanes;
    // Eight marks at a time: a cell has a few candidates among many entries.
    for (size_t group = 0; group < static_cast<size_t>(m_padded); group += 8) {
        uint64_t bits;
        std::memcpy(&bits, marks.data() + group, sizeof bits);
        for (; bits != 0; bits &= bits - 1)
            addCandidate(group + static_cast<size_t>(__builtin_ctzll(bits)) / 8, lane);
    }
    list.blocks = static_cast<uint32_t>(m_blocks.size()) - list.first;
    list.filled = m_generation;
    return list;
}

// Into the last block at `lane`, or a new one padded with far entries.
void TNearestColour::addCandidate(size_t entry, int& lane) {
    if (lane == kLanes) {
        m_blocks.push_back(TBlock{});
        TBlock& padding = m_blocks.back();
        padding.r.fill(kFar);
        padding.g.fill(kFar);
        padding.b.fill(kFar);
        lane = 0;
    }
    TBlock& block = m_blocks.back();
    const auto at = static_cast<size_t>(lane++);
    block.r[at] = m_red[entry];
    block.g[at] = m_green[entry];
    block.b[at] = m_blue[entry];
    block.index[at] = static_cast<int32_t>(entry);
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
