/*
 * Turns a frame's pixels into a palette. Clear starts a frame and AddRow counts pixels into cells
 * of 4 levels per channel, keeping per-cell counts and channel sums. Build and MeanError then call
 * collectPoints, which turns each occupied cell into one point at its mean colour, weighted by its
 * count. Build starts from a variance cut unless seeded, then runs k-means rounds through
 * m_search: it moves free entries to the mean of the points they serve and reseeds entries that
 * serve none. TExactColours separately collects a frame's distinct colours in a fixed
 * open-addressed table.
 */
#include "encode/palette_builder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace loopsmith {

namespace {

// A run [begin, end) of the shared point array; boxes never overlap, so each can be sorted in
// place without disturbing another.
struct TBox {
    size_t begin = 0, end = 0;
    double error = 0;  // weighted squared error around the box's mean
};

// Weighted sums of a run of points, for means and squared errors.
struct TMoments {
    double weight = 0, r = 0, g = 0, b = 0, squares = 0;

    template <class P>
    void add(const P& p) {
        weight += p.weight;
        r += p.weight * p.r;
        g += p.weight * p.g;
        b += p.weight * p.b;
        squares += p.weight * (double(p.r) * p.r + double(p.g) * p.g + double(p.b) * p.b);
    }
    // The weighted sum of squared distances from the mean, as squares minus |sum|²/weight: for r =
    // 0 and r = 10 at weight 1 each, 100 - 10²/2 = 50, which is 5² + 5².
    double error() const {
        return weight > 0 ? squares - (r * r + g * g + b * b) / weight : 0;
    }
    TRGB mean() const {
        // Divides by weight unguarded, so callers check weight > 0 first.
        const auto c = [&](double s) { return static_cast<uint8_t>(std::clamp(std::lround(s / weight), 0L, 255L)); };
        return MakeRGB(c(r), c(g), c(b));
    }
};

uint8_t roundComponent(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Search cells of 16 levels: a photograph's histogram holds tens of
// thousands of colours, and with cells of 32 the candidates each looked
// through cost more than filling the finer cells (measured: 7 % of the
// processor time of a panned-photo export).
TPaletteBuilder::TPaletteBuilder() : m_counts(kCells, 0), m_sums(size_t{kCells} * 3, 0), m_search(4) {}

// Only cells touched since the last Clear are zeroed, so a frame costs its occupied cells, not all
// 2^18.
void TPaletteBuilder::Clear() {
    for (uint32_t cell : m_occupied) {
        m_counts[cell] = 0;
        m_sums[cell * 3] = m_sums[cell * 3 + 1] = m_sums[cell * 3 + 2] = 0;
    }
    m_occupied.clear();
}

void TPaletteBuilder::AddRow(const uint8_t* bgr, const uint8_t* take, int32_t count) {
    constexpr int shift = 8 - kBits;
    for (int32_t x = 0; x < count; ++x, bgr += 3) {
        if (take && !take[x]) continue;
        // kBits = 6 keeps each channel's top six bits: red in bits 12..17, green in 6..11, blue in
        // 0..5.
        const uint32_t cell = (uint32_t{bgr[2]} >> shift) << (2 * kBits) | (uint32_t{bgr[1]} >> shift) << kBits |
                              (uint32_t{bgr[0]} >> shift);
        // The post-increment reads 0 only on a cell's first pixel, so each cell enters m_occupied
        // once.
        if (m_counts[cell]++ == 0) m_occupied.push_back(cell);
        uint32_t* sums = &m_sums[cell * 3];
        sums[0] += bgr[2];
        sums[1] += bgr[1];
        sums[2] += bgr[0];
    }
}

void TPaletteBuilder::collectPoints() {
    m_points.resize(m_occupied.size());
    for (size_t i = 0; i < m_occupied.size(); ++i) {
        const uint32_t cell = m_occupied[i];
        const float n = static_cast<float>(m_counts[cell]);
        const uint32_t* sums = &m_sums[cell * 3];
        // n is at least 1, because every occupied cell has a count.
        m_points[i] = TPoint{float(sums[0]) / n, float(sums[1]) / n, float(sums[2]) / n, n};
    }
}

// Repeatedly halves the box of largest error along its widest channel, at
// the cut that leaves the least error in the two halves.
void TPaletteBuilder::varianceCut(std::vector<TRGB>& palette, int32_t count) const {
    // A working copy, because the boxes reorder their ranges while the method is const.
    std::vector<TPoint> points = m_points;
    std::vector<TBox> boxes;
    TMoments all;
    for (const TPoint& p : points) all.add(p);
    boxes.push_back(TBox{0, points.size(), all.error()});
    while (static_cast<int32_t>(boxes.size()) < count) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const TBox& a, const TBox& b) { return a.error < b.error; });
        // A box with no error or a single point cannot be split usefully, and being the worst it
        // means no box can, so the loop stops short of count.
        if (worst->error <= 0 || worst->end - worst->begin < 2) break;
        const TBox box = *worst;
        const auto first = points.begin() + static_cast<std::ptrdiff_t>(box.begin);
        const auto last = points.begin() + static_cast<std::ptrdiff_t>(box.end);
        float lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (auto it = first; it != last; ++it) {
            const float c[3] = {it->r, it->g, it->b};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
        }
        // Ties go to red, then green.
        const int axis = (hi[0] - lo[0] >= hi[1] - lo[1] && hi[0] - lo[0] >= hi[2] - lo[2]) ? 0
                         : (hi[1] - lo[1] >= hi[2] - lo[2])                               ? 1
                                                                                          : 2;
        std::sort(first, last, [axis](const TPoint& a, const TPoint& b) {
            return axis == 0 ? a.r < b.r : axis == 1 ? a.g < b.g : a.b < b.b;
        });
        TMoments whole;
        for (auto it = first; it != last; ++it) whole.add(*it);
        TMoments left;
        double bestError = -1;
        size_t bestCut = box.begin + 1;
        // Each cut i + 1 leaves both halves non-empty; the right half's moments come from whole
        // minus left, so the scan is linear after the sort.
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            left.add(points[i]);
            TMoments right{whole.weight - left.weight, whole.r - left.r, whole.g - left.g, whole.b - left.b,
                           whole.squares - left.squares};
            const double e = left.error() + right.error();
            if (bestError < 0 || e < bestError) bestError = e, bestCut = i + 1;
        }
        TMoments a, b;
        for (size_t i = box.begin; i < bestCut; ++i) a.add(points[i]);
        for (size_t i = bestCut; i < box.end; ++i) b.add(points[i]);
        *worst = TBox{box.begin, bestCut, std::max(0.0, a.error())};
        boxes.push_back(TBox{bestCut, box.end, std::max(0.0, b.error())});
    }
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        // When the cut stopped early, the entries past the last box repeat its mean.
        const TBox& box = boxes[std::min(i, boxes.size() - 1)];
        TMoments m;
        for (size_t j = box.begin; j < box.end; ++j) m.add(points[j]);
        palette[i] = m.weight > 0 ? m.mean() : TRGB{};
    }
}

void TPaletteBuilder::Build(std::vector<TRGB>& palette, int32_t count, bool seeded,
                            const std::vector<uint8_t>& locked, int32_t rounds) {
    count = std::clamp(count, 1, 256);
    // The palette grows to count entries but is never shrunk, so entries past count survive.
    palette.resize(std::max<size_t>(palette.size(), static_cast<size_t>(count)));
    collectPoints();
    // With no counted colours the palette keeps its current entries, untouched even by the
    // variance cut.
    if (m_points.empty()) return;
    std::vector<uint8_t> movable(static_cast<size_t>(count), 1);
    // Flags past the end of locked leave their entries free.
    for (size_t i = 0; i < movable.size() && i < locked.size(); ++i) movable[i] = locked[i] ? 0 : 1;
    if (!seeded) varianceCut(palette, count);

    std::vector<uint8_t> assignment(m_points.size());
    std::vector<double> weights(static_cast<size_t>(count));
    std::vector<double> sums(static_cast<size_t>(count) * 3);
    for (int32_t round = 0; round < rounds; ++round) {
        // The search is rebuilt every round because the entries moved in the last one.
        m_search.Reset(palette.data(), count);
        std::fill(weights.begin(), weights.end(), 0.0);
        std::fill(sums.begin(), sums.end(), 0.0);
        for (size_t i = 0; i < m_points.size(); ++i) {
            const TPoint& p = m_points[i];
            const uint8_t k = m_search.Find(roundComponent(p.r), roundComponent(p.g), roundComponent(p.b));
            assignment[i] = k;
            weights[k] += p.weight;
            sums[k * 3] += double(p.weight) * p.r;
            sums[k * 3 + 1] += double(p.weight) * p.g;
            sums[k * 3 + 2] += double(p.weight) * p.b;
        }
        for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
            // Locked entries still take points in the assignment above but never move; an entry no
            // point chose keeps its colour until reseeded.
            if (!movable[k] || weights[k] <= 0) continue;
            const auto c = [&](size_t ch) { return roundComponent(float(sums[k * 3 + ch] / weights[k])); };
            palette[k] = MakeRGB(c(0), c(1), c(2));
        }
        // This runs after the means step, so errors are measured against the entries' new colours.
        reseedDeadEntries(palette, movable, weights, assignment);
    }
}

// palette must hold at least the clamped count entries, since the search reads them from
// palette.data().
double TPaletteBuilder::MeanError(const std::vector<TRGB>& palette, int32_t count) {
    collectPoints();
    m_search.Reset(palette.data(), std::clamp(count, 1, 256));
    double error = 0, weight = 0;
    for (const TPoint& p : m_points) {
        const TRGB& e = m_search.Entry(m_search.Find(roundComponent(p.r), roundComponent(p.g), roundComponent(p.b)));
        const double dr = p.r - e.r, dg = p.g - e.g, db = p.b - e.b;
        error += p.weight * (dr * dr + dg * dg + db * db);
        weight += p.weight;
    }
    // With no counted colours the error is 0.
    return weight > 0 ? error / weight : 0;
}

// A free entry no colour chose is wasted: it goes to the colour that is
// worst served, one dead entry per colour, worst first.
void TPaletteBuilder::reseedDeadEntries(std::vector<TRGB>& palette, const std::vector<uint8_t>& movable,
                                        const std::vector<double>& weights, const std::vector<uint8_t>& assignment) {
    std::vector<size_t> dead;
    for (size_t k = 0; k < movable.size(); ++k)
        if (movable[k] && weights[k] <= 0) dead.push_back(k);
    if (dead.empty()) return;
    std::vector<std::pair<double, size_t>> errors;
    errors.reserve(m_points.size());
    for (size_t i = 0; i < m_points.size(); ++i) {
        const TPoint& p = m_points[i];
        const TRGB& e = palette[assignment[i]];
        const double dr = p.r - e.r, dg = p.g - e.g, db = p.b - e.b;
        const double error = p.weight * (dr * dr + dg * dg + db * db);
        // Points that are already served almost exactly are not worth a spare entry.
        if (error > 0.5) errors.emplace_back(error, i);
    }
    // With fewer badly served points than dead entries, the extra dead entries keep their colour.
    const size_t n = std::min(dead.size(), errors.size());
    std::partial_sort(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(n), errors.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t j = 0; j < n; ++j) {
        const TPoint& p = m_points[errors[j].second];
        // The j-th worst point gets the j-th dead entry, so no two dead entries land on the same
        // colour.
        palette[dead[j]] = MakeRGB(roundComponent(p.r), roundComponent(p.g), roundComponent(p.b));
    }
}

TExactColours::TExactColours() : m_slots(1024, 0) {}

void TExactColours::Clear() {
    std::fill(m_slots.begin(), m_slots.end(), 0u);
    m_colours.clear();
}

bool TExactColours::AddRow(const uint8_t* bgr, const uint8_t* take, int32_t count, int32_t limit) {
    uint32_t last = 0;
    for (int32_t x = 0; x < count; ++x, bgr += 3) {
        if (take && !take[x]) continue;
        // Bit 24 makes every key non-zero, so black is told apart from an empty slot.
        const uint32_t key = (uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0]) | (1u << 24);
        // A run of one colour is looked up once.
        if (key == last) continue;
        last = key;
        // The 32-bit product wraps, and its top 10 bits pick one of the 1024 slots; collisions
        // probe forward with wraparound.
        size_t slot = ((key * 2654435761u) >> 22) & (m_slots.size() - 1);
        while (m_slots[slot] != 0 && m_slots[slot] != key) slot = (slot + 1) & (m_slots.size() - 1);
        if (m_slots[slot] == key) continue;
        // The limit is checked only when a new colour would be added, so reaching exactly limit
        // colours still returns true.
        if (static_cast<int32_t>(m_colours.size()) >= limit) return false;
        m_slots[slot] = key;
        m_colours.push_back(MakeRGB(bgr[2], bgr[1], bgr[0]));
    }
    return true;
}

}  // namespace loopsmith
