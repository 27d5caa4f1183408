#include "encode/nearest_colour.h"

#include <algorithm>
#include <limits>

namespace loopsmith {

namespace {

constexpr size_t kCacheSize = size_t{1} << 16;

int clampComponent(int v) { return std::clamp(v, 0, 255); }

// Squared distance from `c` to the nearest and the farthest point of the
// interval [lo, hi].
inline int nearAxis(int c, int lo, int hi) {
    const int d = c < lo ? lo - c : (c > hi ? c - hi : 0);
    return d * d;
}
inline int farAxis(int c, int lo, int hi) {
    const int d = std::max(c - lo, hi - c);
    return d * d;
}

inline size_t cacheSlot(uint32_t colour) { return (colour * 2654435761u) >> 16; }

}  // namespace

TNearestColour::TNearestColour(int cellBits)
    : m_cellBits(std::clamp(cellBits, 1, 6)),
      m_cells(size_t{1} << (3 * m_cellBits)),
      m_cacheKeys(kCacheSize, 0),
      m_cacheValues(kCacheSize, 0) {}

void TNearestColour::Reset(const TRGB* palette, int32_t count) {
    m_count = std::clamp(count, 1, 256);
    std::copy(palette, palette + m_count, m_palette.begin());
    for (size_t i = 0; i < static_cast<size_t>(m_count); ++i) {
        m_red[i] = m_palette[i].r;
        m_green[i] = m_palette[i].g;
        m_blue[i] = m_palette[i].b;
    }
    std::fill(m_cells.begin(), m_cells.end(), TCellList{});
    m_candidates.clear();
    std::fill(m_cacheKeys.begin(), m_cacheKeys.end(), 0u);
}

// The entries that can be nearest to some colour of the cell: those whose
// nearest point of the cell is no farther than the best farthest point of
// any entry.
const TNearestColour::TCellList& TNearestColour::cellList(int cell) {
    TCellList& list = m_cells[static_cast<size_t>(cell)];
    if (list.ready) return list;
    const int width = 256 >> m_cellBits;
    const int mask = (1 << m_cellBits) - 1;
    const int r0 = (cell >> (2 * m_cellBits)) * width, g0 = ((cell >> m_cellBits) & mask) * width,
              b0 = (cell & mask) * width;
    const int r1 = r0 + width - 1, g1 = g0 + width - 1, b1 = b0 + width - 1;
    std::array<int32_t, 256> near;
    int32_t bound = std::numeric_limits<int32_t>::max();
    for (int i = 0; i < m_count; ++i) {
        const int r = m_red[static_cast<size_t>(i)], g = m_green[static_cast<size_t>(i)],
                  b = m_blue[static_cast<size_t>(i)];
        near[static_cast<size_t>(i)] = nearAxis(r, r0, r1) + nearAxis(g, g0, g1) + nearAxis(b, b0, b1);
        bound = std::min(bound, farAxis(r, r0, r1) + farAxis(g, g0, g1) + farAxis(b, b0, b1));
    }
    list.first = static_cast<uint32_t>(m_candidates.size());
    for (int i = 0; i < m_count; ++i)
        if (near[static_cast<size_t>(i)] <= bound) m_candidates.push_back(static_cast<uint8_t>(i));
    list.count = static_cast<uint16_t>(m_candidates.size() - list.first);
    list.ready = true;
    return list;
}

uint8_t TNearestColour::Find(int r, int g, int b) {
    r = clampComponent(r);
    g = clampComponent(g);
    b = clampComponent(b);
    const int shift = 8 - m_cellBits;
    const int cell = ((r >> shift) << (2 * m_cellBits)) | ((g >> shift) << m_cellBits) | (b >> shift);
    const TCellList& list = cellList(cell);
    const uint8_t* candidates = m_candidates.data() + list.first;
    uint8_t best = candidates[0];
    const TRGB& first = m_palette[best];
    int bestDistance = ColourDistance2(r, g, b, first.r, first.g, first.b);
    for (uint16_t i = 1; i < list.count && bestDistance > 0; ++i) {
        const TRGB& p = m_palette[candidates[i]];
        const int d = ColourDistance2(r, g, b, p.r, p.g, p.b);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidates[i];
        }
    }
    return best;
}

uint8_t TNearestColour::FindCached(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t key = (uint32_t{r} << 16 | uint32_t{g} << 8 | b) | (1u << 24);
    const size_t slot = cacheSlot(key);
    if (m_cacheKeys[slot] == key) return m_cacheValues[slot];
    const uint8_t index = Find(r, g, b);
    m_cacheKeys[slot] = key;
    m_cacheValues[slot] = index;
    return index;
}

}  // namespace loopsmith
