#include "encode/lossy_lzw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "encode/nearest_colour.h"

namespace loopsmith {

namespace {

constexpr int32_t kMaxCode = 4095;
constexpr size_t kHashSize = 8192;

// Codes go out least significant bit first in sub-blocks of up to 255 bytes.
class TCodeWriter {
public:
    explicit TCodeWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void put(int32_t code, int32_t width) {
        m_bits |= static_cast<uint64_t>(code) << m_held;
        m_held += width;
        while (m_held >= 8) {
            byte(static_cast<uint8_t>(m_bits));
            m_bits >>= 8;
            m_held -= 8;
        }
    }
    void finish() {
        if (m_held > 0) byte(static_cast<uint8_t>(m_bits));
        m_bits = 0;
        m_held = 0;
        flush();
        m_out.push_back(0);
    }

private:
    void byte(uint8_t b) {
        m_block[m_length++] = b;
        if (m_length == 255) flush();
    }
    void flush() {
        if (m_length == 0) return;
        m_out.push_back(static_cast<uint8_t>(m_length));
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + m_length);
        m_length = 0;
    }

    std::vector<uint8_t>& m_out;
    std::array<uint8_t, 255> m_block{};
    size_t m_length = 0;
    uint64_t m_bits = 0;
    int32_t m_held = 0;
};

// The dictionary: a hash from (prefix code, index) to the code of that
// string, and each code's prefix and last index to spell it out.
class TDictionary {
public:
    explicit TDictionary(int32_t clearCode) : m_clear(clearCode) { reset(); }

    void reset() {
        std::fill(m_keys.begin(), m_keys.end(), -1);
        m_next = m_clear + 2;
    }
    bool full() const { return m_next > kMaxCode; }
    int32_t next() const { return m_next; }

    int32_t find(int32_t prefix, uint8_t index) const {
        const int32_t key = prefix << 8 | index;
        for (size_t slot = hash(key);; slot = (slot + 1) & (kHashSize - 1)) {
            if (m_keys[slot] == key) return m_codes[slot];
            if (m_keys[slot] < 0) return -1;
        }
    }
    void add(int32_t prefix, uint8_t index) {
        const int32_t key = prefix << 8 | index;
        size_t slot = hash(key);
        while (m_keys[slot] >= 0) slot = (slot + 1) & (kHashSize - 1);
        m_keys[slot] = key;
        m_codes[slot] = static_cast<int16_t>(m_next);
        m_suffix[static_cast<size_t>(m_next)] = index;
        m_prefix[static_cast<size_t>(m_next)] = static_cast<int16_t>(prefix);
        ++m_next;
    }
    uint8_t suffix(int32_t code) const { return m_suffix[static_cast<size_t>(code)]; }
    int32_t prefix(int32_t code) const { return m_prefix[static_cast<size_t>(code)]; }

private:
    static size_t hash(int32_t key) { return (static_cast<uint32_t>(key) * 2654435761u) >> 19; }

    int32_t m_clear;
    int32_t m_next = 0;
    std::array<int32_t, kHashSize> m_keys{};
    std::array<int16_t, kHashSize> m_codes{};
    std::array<uint8_t, kMaxCode + 1> m_suffix{};
    std::array<int16_t, kMaxCode + 1> m_prefix{};
};

// The longest string of the dictionary that matches the pixels from `at`
// on, each pixel within the bound of its own colour. A depth-first search
// over the strings that stay within the bound, cut off after a fixed
// number of steps; on equal length the smaller error wins.
class TLossyMatcher {
public:
    TLossyMatcher(const TDictionary& dict, const std::vector<uint8_t>& pixels, const TLossyLzwInput& in)
        : m_dict(dict), m_pixels(pixels), m_in(in) {
        findNeighbours();
        if (m_in.Source && m_in.MaxDistance2 > 0) m_farthest.assign(pixels.size(), -1);
    }

    struct TMatch {
        int32_t code = 0;
        size_t length = 1;
    };

    TMatch find(size_t at) {
        TMatch best{m_pixels[at], 1};
        int64_t bestError = 0;
        m_stack.clear();
        m_stack.push_back(TNode{m_pixels[at], 1, 0, true});
        int32_t budget = kSearchBudget;
        while (!m_stack.empty() && budget > 0) {
            const TNode node = m_stack.back();
            m_stack.pop_back();
            // Following a string exactly costs nothing: only the trades
            // widen the search.
            if (!node.exact) --budget;
            if (node.length > best.length || (node.length == best.length && node.error < bestError)) {
                best = TMatch{node.code, node.length};
                bestError = node.error;
            }
            if (at + node.length >= m_pixels.size()) continue;
            pushChildren(node, at + node.length);
        }
        return best;
    }

private:
    struct TNode {
        int32_t code;
        size_t length;
        int64_t error;
        bool exact = false;
    };
    static constexpr int32_t kSearchBudget = 48;

    // For each colour, the others within the bound, nearest first: the
    // only strings a pixel of that colour may extend a match with.
    void findNeighbours() {
        const int32_t count = std::clamp(m_in.PaletteCount, 0, 256);
        m_first.assign(static_cast<size_t>(count) + 1, 0);
        if (m_in.MaxDistance2 <= 0) return;
        std::vector<std::pair<int32_t, uint8_t>> near;
        for (int32_t w = 0; w < count; ++w) {
            m_first[static_cast<size_t>(w)] = static_cast<uint32_t>(m_neighbours.size());
            if (w == m_in.TransparentIndex) continue;
            near.clear();
            for (int32_t q = 0; q < count; ++q) {
                const int32_t d = ColourDistance2(m_in.Palette[w], m_in.Palette[q]);
                if (q != w && q != m_in.TransparentIndex && d <= m_in.MaxDistance2)
                    near.emplace_back(d, static_cast<uint8_t>(q));
            }
            std::sort(near.begin(), near.end());
            for (const auto& [d, q] : near) {
                m_neighbours.push_back(q);
                m_distances.push_back(d);
            }
        }
        m_first[static_cast<size_t>(count)] = static_cast<uint32_t>(m_neighbours.size());
    }

    // A colour farther from the pixel's own than this cannot lie within the
    // worsening of its true colour (triangle inequality). The search comes
    // to a pixel again and again, and the square roots are its costliest
    // step: each pixel's is worked out once.
    int32_t farthestTrade(size_t at, int32_t own) {
        int32_t& farthest = m_farthest[at];
        if (farthest < 0) {
            const double reach = std::sqrt(double(own + m_in.MaxWorsening2)) + std::sqrt(double(own));
            farthest = static_cast<int32_t>(reach * reach) + 1;
        }
        return farthest;
    }

    // The exact child last, so that it is searched first.
    void pushChildren(const TNode& node, size_t at) {
        const uint8_t want = m_pixels[at];
        const bool tradable = !m_in.Tradable || m_in.Tradable[at];
        if (tradable && want < m_in.PaletteCount && want != m_in.TransparentIndex) {
            const TRGB* source = m_in.Source ? m_in.Source + at : nullptr;
            const int32_t own = source ? ColourDistance2(*source, m_in.Palette[want]) : 0;
            const int32_t farthest = source ? farthestTrade(at, own) : m_in.MaxDistance2;
            for (uint32_t i = m_first[want]; i < m_first[want + 1u] && m_distances[i] <= farthest; ++i) {
                const uint8_t q = m_neighbours[i];
                const int32_t worse = source ? ColourDistance2(*source, m_in.Palette[q]) - own
                                             : ColourDistance2(m_in.Palette[want], m_in.Palette[q]);
                if (source && worse > m_in.MaxWorsening2) continue;
                const int32_t c = m_dict.find(node.code, q);
                if (c >= 0) m_stack.push_back(TNode{c, node.length + 1, node.error + worse, false});
            }
        }
        const int32_t exact = m_dict.find(node.code, want);
        if (exact >= 0) m_stack.push_back(TNode{exact, node.length + 1, node.error, true});
    }

    const TDictionary& m_dict;
    const std::vector<uint8_t>& m_pixels;
    const TLossyLzwInput& m_in;
    std::vector<TNode> m_stack;
    std::vector<uint8_t> m_neighbours;
    std::vector<int32_t> m_distances;  // of each neighbour from its colour
    std::vector<uint32_t> m_first;  // per colour, where its neighbours start
    std::vector<int32_t> m_farthest;  // per pixel, -1 until worked out
};

// The longest exact match from `at` on.
TLossyMatcher::TMatch exactMatch(const TDictionary& dict, const std::vector<uint8_t>& pixels, size_t at) {
    TLossyMatcher::TMatch match{pixels[at], 1};
    while (at + match.length < pixels.size()) {
        const int32_t code = dict.find(match.code, pixels[at + match.length]);
        if (code < 0) break;
        match.code = code;
        ++match.length;
    }
    return match;
}

}  // namespace

int32_t LossyBound(int32_t lossy) {
    // A setting of N lets a pixel move about N / 4 steps on each channel.
    const int32_t n = std::clamp(lossy, 0, 1000);
    return n * n * 3 / 16;
}

// Measured on photo-like and synthetic clips, a quarter of the bound gives
// the most bytes for the least loss.
int32_t LossyWorsening(int32_t lossy) { return LossyBound(lossy) / 4; }

// The code width grows after the code emitted once the next free code has
// passed the largest code of the width, and a clear code returns it to the
// initial width: the timing GIF decoders expect.
void EncodeLzwLossy(std::vector<uint8_t>& out, std::vector<uint8_t>& indices, const TLossyLzwInput& input) {
    const int32_t minCodeSize = std::max(2, std::min(input.Bits, 8));
    out.push_back(static_cast<uint8_t>(minCodeSize));
    const int32_t clear = 1 << minCodeSize, end = clear + 1, initialWidth = minCodeSize + 1;
    TCodeWriter writer(out);
    auto dict = std::make_unique<TDictionary>(clear);
    int32_t width = initialWidth;
    bool resetPending = false;
    const auto emit = [&](int32_t code) {
        writer.put(code, width);
        if (resetPending) {
            width = initialWidth;
            resetPending = false;
        } else if (dict->next() > (1 << width) - 1 && width < 12) {
            ++width;
        }
    };
    writer.put(clear, width);
    if (indices.empty()) {
        writer.put(end, width);
        writer.finish();
        return;
    }
    const bool lossy = input.MaxDistance2 > 0 && input.Palette;
    TLossyMatcher matcher(*dict, indices, input);
    size_t at = 0;
    while (at < indices.size()) {
        const TLossyMatcher::TMatch match = lossy ? matcher.find(at) : exactMatch(*dict, indices, at);
        // What the decoder will show: the matched string, last pixel first.
        for (int32_t code = match.code, i = static_cast<int32_t>(match.length) - 1; i > 0; --i) {
            indices[at + static_cast<size_t>(i)] = dict->suffix(code);
            code = dict->prefix(code);
        }
        emit(match.code);
        at += match.length;
        if (at >= indices.size()) break;
        if (!dict->full()) {
            dict->add(match.code, indices[at]);
        } else {
            dict->reset();
            resetPending = true;
            emit(clear);
        }
    }
    emit(end);
    writer.finish();
}

}  // namespace loopsmith
