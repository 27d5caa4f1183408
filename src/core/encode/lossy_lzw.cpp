#include "encode/lossy_lzw.h"

#include <algorithm>
#include <array>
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
// string, each code's children linked for the lossy search to walk, and
// each code's prefix and last index to spell it out.
class TDictionary {
public:
    explicit TDictionary(int32_t clearCode) : m_clear(clearCode) { reset(); }

    // Any pixel value may start a string, even one past the clear code.
    void reset() {
        std::fill(m_keys.begin(), m_keys.end(), -1);
        std::fill(m_firstChild.begin(), m_firstChild.begin() + 256, int16_t{-1});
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
    // A lossy match can stop short of a string the dictionary holds; the
    // code is taken all the same, as a decoder takes it, but `known` keeps
    // it out of the lookups, which go on finding the first.
    void add(int32_t prefix, uint8_t index, bool known) {
        const auto code = static_cast<size_t>(m_next);
        m_suffix[code] = index;
        m_prefix[code] = static_cast<int16_t>(prefix);
        m_firstChild[code] = -1;
        ++m_next;
        if (known) return;
        const int32_t key = prefix << 8 | index;
        size_t slot = hash(key);
        while (m_keys[slot] >= 0) slot = (slot + 1) & (kHashSize - 1);
        m_keys[slot] = key;
        m_codes[slot] = static_cast<int16_t>(code);
        m_nextSibling[code] = m_firstChild[static_cast<size_t>(prefix)];
        m_firstChild[static_cast<size_t>(prefix)] = static_cast<int16_t>(code);
    }
    uint8_t suffix(int32_t code) const { return m_suffix[static_cast<size_t>(code)]; }
    int32_t prefix(int32_t code) const { return m_prefix[static_cast<size_t>(code)]; }
    // The strings one index longer than `code`, newest first; -1 ends them.
    int32_t firstChild(int32_t code) const { return m_firstChild[static_cast<size_t>(code)]; }
    int32_t nextSibling(int32_t code) const { return m_nextSibling[static_cast<size_t>(code)]; }

private:
    static size_t hash(int32_t key) { return (static_cast<uint32_t>(key) * 2654435761u) >> 19; }

    int32_t m_clear;
    int32_t m_next = 0;
    std::array<int32_t, kHashSize> m_keys{};
    std::array<int16_t, kHashSize> m_codes{};
    std::array<uint8_t, kMaxCode + 1> m_suffix{};
    std::array<int16_t, kMaxCode + 1> m_prefix{};
    std::array<int16_t, kMaxCode + 1> m_firstChild{};
    std::array<int16_t, kMaxCode + 1> m_nextSibling{};
};

// The longest string of the dictionary that matches the pixels from `at`
// on, each pixel within the bound of its own colour. A depth-first search
// over the strings that stay within the bound, cut off after a fixed
// number of steps; on equal length the smaller error wins.
class TLossyMatcher {
public:
    TLossyMatcher(const TDictionary& dict, const std::vector<uint8_t>& pixels, const TLossyLzwInput& in)
        : m_dict(dict), m_pixels(pixels), m_in(in), m_count(std::clamp(in.PaletteCount, 0, 256)) {
        findNear();
    }

    struct TMatch {
        int32_t code = 0;
        size_t length = 1;
        bool known = false;   // the dictionary holds it followed by the next pixel
        bool traded = false;  // some pixel of it changes colour
    };

    // The exact child is searched first. It goes on from the node just
    // searched rather than through the stack, where it would be the next
    // taken anyway.
    TMatch find(size_t at) {
        TMatch best{m_pixels[at], 1};
        int64_t bestError = 0;
        m_stack.clear();
        TNode node{m_pixels[at], 1, 0, true, false};
        int32_t budget = kSearchBudget;
        for (;;) {
            // Following a string exactly costs nothing: only the trades
            // widen the search.
            if (!node.exact) --budget;
            if (node.length > best.length || (node.length == best.length && node.error < bestError)) {
                best = TMatch{node.code, node.length, false, node.traded};
                bestError = node.error;
            }
            int32_t exact = -1;
            if (at + node.length < m_pixels.size()) {
                exact = pushTrades(node, at + node.length);
                if (node.code == best.code && node.length == best.length) best.known = exact >= 0;
            }
            if (budget <= 0) break;
            if (exact >= 0) {
                node = TNode{exact, node.length + 1, node.error, true, node.traded};
                continue;
            }
            if (m_stack.empty()) break;
            // Field by field: the node was stored a moment ago, and one
            // wide load of it would wait for the stores to land.
            const TNode& top = m_stack.back();
            node = TNode{top.code, top.length, top.error, top.exact, top.traded};
            m_stack.pop_back();
        }
        return best;
    }

private:
    struct TNode {
        int32_t code;
        size_t length;
        int64_t error;
        bool exact = false;
        bool traded = false;
    };
    // A trade the search may take, ranked as nearest first, then lowest index.
    struct TTrade {
        uint32_t rank;
        int32_t code;
        int32_t worse;
    };
    static constexpr int32_t kSearchBudget = 48;

    // Pushes the trades for the pixel at `at`, nearest first, so that the
    // farthest is searched first; returns the exact child, or -1.
    int32_t pushTrades(const TNode& node, size_t at) {
        const uint8_t want = m_pixels[at];
        const bool tradable = !m_in.Tradable || m_in.Tradable[at];
        if (!tradable || want >= m_count || want == m_in.TransparentIndex) return m_dict.find(node.code, want);
        const int32_t exact = findTrades(node.code, want, at);
        for (const TTrade& trade : m_trades)
            m_stack.push_back(TNode{trade.code, node.length + 1, node.error + trade.worse, false, true});
        return exact;
    }

    // The children of `code` a pixel of colour `want` may take. Fills
    // m_trades, nearest first, and returns the exact child.
    int32_t findTrades(int32_t code, uint8_t want, size_t at) {
        const uint8_t* near = m_near.data() + size_t{want} * 256;
        int32_t exact = -1;
        // Without branches on the colours, which follow no pattern: the
        // near ones are gathered, and looked at once the walk is done.
        size_t gathered = 0;
        for (int32_t child = m_dict.firstChild(code); child >= 0; child = m_dict.nextSibling(child)) {
            const uint8_t q = m_dict.suffix(child);
            exact = q == want ? child : exact;
            m_gathered[gathered] = static_cast<int16_t>(child);
            gathered += near[q];
        }
        m_trades.clear();
        for (size_t i = 0; i < gathered; ++i) considerTrade(m_gathered[i], want, at);
        return exact;
    }

    // A colour within the bound of the pixel's own is taken when it brings
    // the pixel no more than the worsening farther from its true colour,
    // where that is known.
    void considerTrade(int32_t child, uint8_t want, size_t at) {
        const uint8_t q = m_dict.suffix(child);
        const TRGB colour = m_in.Palette[want], other = m_in.Palette[q];
        const int32_t d = ColourDistance2(colour, other);
        int32_t worse = d;
        if (m_in.Source) {
            const TRGB truth = m_in.Source[at];
            worse = ColourDistance2(truth, other) - ColourDistance2(truth, colour);
            if (worse > m_in.MaxWorsening2) return;
        }
        addTrade(TTrade{static_cast<uint32_t>(d) << 8 | q, child, worse});
    }

    // Per colour a row of 256 flags: 1 for the colours within the bound of
    // it, itself and the transparent index left out. The search asks it of
    // every string it passes, most of them far off.
    void findNear() {
        if (m_in.MaxDistance2 <= 0 || !m_in.Palette) return;
        m_near.assign(static_cast<size_t>(m_count) * 256, 0);
        for (int32_t w = 0; w < m_count; ++w) {
            if (w == m_in.TransparentIndex) continue;
            uint8_t* row = m_near.data() + static_cast<size_t>(w) * 256;
            for (int32_t q = 0; q < m_count; ++q)
                row[q] = q != w && q != m_in.TransparentIndex &&
                         ColourDistance2(m_in.Palette[w], m_in.Palette[q]) <= m_in.MaxDistance2;
        }
    }

    // Kept in order of rank as they come: there are seldom more than a few.
    void addTrade(const TTrade& trade) {
        m_trades.push_back(trade);
        for (size_t i = m_trades.size() - 1; i > 0 && m_trades[i - 1].rank > trade.rank; --i)
            std::swap(m_trades[i - 1], m_trades[i]);
    }

    const TDictionary& m_dict;
    const std::vector<uint8_t>& m_pixels;
    const TLossyLzwInput& m_in;
    int32_t m_count;  // palette entries a pixel may trade for
    std::vector<TNode> m_stack;
    std::vector<TTrade> m_trades;
    std::vector<uint8_t> m_near;
    std::array<int16_t, kMaxCode + 1> m_gathered;  // a code has fewer children than there are codes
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
        // A match without trades shows the pixels as they are.
        for (int32_t code = match.code, i = match.traded ? static_cast<int32_t>(match.length) - 1 : 0; i > 0; --i) {
            indices[at + static_cast<size_t>(i)] = dict->suffix(code);
            code = dict->prefix(code);
        }
        emit(match.code);
        at += match.length;
        if (at >= indices.size()) break;
        if (!dict->full()) {
            dict->add(match.code, indices[at], match.known);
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
