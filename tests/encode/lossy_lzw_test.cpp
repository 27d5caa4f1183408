/*
 * Tests `EncodeLzwLossy`, which writes GIF image data for a picture of palette indices and may
 * rewrite those indices in place to nearby palette entries wherever that lengthens a dictionary
 * match. The output is wrapped in a minimal GIF, and giflib must decode exactly the rewritten
 * indices, with every trade inside `LossyBound` and lossy output smaller than exact. A plainly
 * written reference coder must give identical bytes and pixels across palettes, true colours,
 * tradable masks and a transparent index. Further tests cover a run that fills the dictionary, a
 * transparent index that is never traded, and untradable pixels that keep their colour.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "encode/lossy_lzw.h"
#include "encode/nearest_colour.h"
#include "gif/gif_blocks.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// The coder's image data inside the smallest GIF giflib reads.
std::vector<uint8_t> wrapInGif(const std::vector<uint8_t>& data, int32_t w, int32_t h, int32_t bits,
                               const std::vector<TRGB>& palette) {
    // GIF89a header, then the logical screen width and height.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    AppendUInt16(gif, static_cast<uint16_t>(w));
    AppendUInt16(gif, static_cast<uint16_t>(h));
    // Per the GIF format, 0x80 sets the global colour table flag and the low bits N give a table
    // of 2^(N+1) entries, so N = bits - 1 gives 1 << bits entries; for 8 bits the byte is 0x87,
    // with 256 entries. The two zeros are the background index and the aspect ratio.
    gif.insert(gif.end(), {static_cast<uint8_t>(0x80 | (bits - 1)), 0, 0});
    for (int i = 0; i < (1 << bits); ++i) {
        // A palette shorter than the table is padded with value-initialised entries.
        const TRGB c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : TRGB{};
        gif.insert(gif.end(), {c.r, c.g, c.b});
    }
    // An image descriptor at 0,0 covering the whole screen; the packed byte 0 means no local table
    // and no interlace.
    gif.push_back(0x2C);
    AppendUInt16(gif, 0);
    AppendUInt16(gif, 0);
    AppendUInt16(gif, static_cast<uint16_t>(w));
    AppendUInt16(gif, static_cast<uint16_t>(h));
    gif.push_back(0);
    // The data goes in as given, so it must already start with its minimum code size byte and end
    // with the zero block terminator, as the reference coder's output does.
    gif.insert(gif.end(), data.begin(), data.end());
    // The GIF trailer.
    gif.push_back(0x3B);
    return gif;
}

// A smooth picture with noise, as indices into a palette of close
// colours, so that a lossy coder has colours to trade.
std::vector<uint8_t> noisyGradient(int32_t w, int32_t h, int32_t colours, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The value is a diagonal ramp plus noise of -1, 0 or +1. For 300x200 with 256
            // colours, (x + y) * 256 / 500 runs from 0 to 254; at x = y = 0 the noise can give -1,
            // which the clamp below raises to 0.
            const int32_t v = (x + y) * colours / (w + h) + static_cast<int32_t>(random() % 3) - 1;
            out.push_back(static_cast<uint8_t>(std::clamp(v, 0, colours - 1)));
        }
    return out;
}

std::vector<TRGB> rampPalette(int32_t colours) {
    std::vector<TRGB> palette;
    for (int32_t i = 0; i < colours; ++i) {
        // Dividing by max(1, colours - 1) avoids division by zero for a single colour; for 4
        // colours v is 0, 85, 170, 255.
        const auto v = static_cast<uint8_t>(i * 255 / std::max(1, colours - 1));
        palette.push_back(MakeRGB(v, uint8_t(255 - v), uint8_t(v / 2)));
    }
    return palette;
}

struct Case {
    const char* name;
    int32_t w, h, bits, lossy;
};

// Sizes past 4096 codes make the coder reset its table mid-stream.
const Case kCases[] = {
    {"exact, 1 bit", 37, 23, 1, 0},     {"exact, 4 bits", 64, 48, 4, 0},  {"exact, 8 bits, resets", 300, 200, 8, 0},
    {"lossy 20, 8 bits", 300, 200, 8, 20}, {"lossy 80, 8 bits", 300, 200, 8, 80}, {"lossy 200, 5 bits", 120, 90, 5, 200},
    {"lossy 60, 2 bits", 50, 40, 2, 60},
};

TEST(LossyLzw, GiflibShowsTheIndicesTheCoderReportsWithinTheBound) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t colours = 1 << c.bits;
        const std::vector<TRGB> palette = rampPalette(colours);
        const std::vector<uint8_t> original = noisyGradient(c.w, c.h, colours, 7);
        std::vector<uint8_t> shown = original;
        std::vector<uint8_t> data;
        TLossyLzwInput input;
        input.Bits = c.bits;
        input.Palette = palette.data();
        input.PaletteCount = colours;
        // The same bound is used for the check below, so a trade to any colour farther than
        // `LossyBound` fails the test.
        input.MaxDistance2 = LossyBound(c.lossy);
        EncodeLzwLossy(data, shown, input);

        const test::GiflibFile decoded = test::DecodeWithGiflib(wrapInGif(data, c.w, c.h, c.bits, palette));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_EQ(decoded.frames.size(), 1u);
        // giflib must show exactly the indices the coder rewrote in place, trades included.
        EXPECT_EQ(decoded.frames[0].indices, shown);
        int32_t worst = 0;
        size_t moved = 0;
        for (size_t i = 0; i < original.size(); ++i) {
            // The worst squared colour distance between each source index and what is now shown,
            // measured on palette colours.
            worst = std::max(worst, ColourDistance2(palette[original[i]], palette[shown[i]]));
            moved += original[i] != shown[i];
        }
        EXPECT_LE(worst, LossyBound(c.lossy));
        if (c.lossy == 0) {
            EXPECT_EQ(moved, 0u);
        }
        // Only wide bounds on 8-bit palettes must trade at all and must beat the exact coding of a
        // fresh copy of the original in size.
        if (c.lossy >= 60 && c.bits == 8) {
            EXPECT_GT(moved, 0u);
            std::vector<uint8_t> exactData, copy = original;
            // The same input is reused with only the bound set to 0, which turns trading off.
            input.MaxDistance2 = 0;
            EncodeLzwLossy(exactData, copy, input);
            EXPECT_LT(data.size(), exactData.size());
        }
    }
}

// The coder as plainly as it can be written: a map for the dictionary, and
// each pixel's trades found among all the palette's entries, nearest first
// (of equal distance the lower index), the exact string searched first,
// at most 48 trades taken per match. The real coder must write the same
// bytes and show the same pixels.
class TReferenceCoder {
public:
    // Keeps a reference to the input, so the input must outlive the coder; the temporary used in
    // the test ends within the full expression.
    explicit TReferenceCoder(const TLossyLzwInput& in) : m_in(in) {}

    std::vector<uint8_t> encode(std::vector<uint8_t>& pixels) {
        // GIF needs a minimum code size of at least 2, so 1-bit pictures use 2. For example, bits
        // 1 gives clear 4, end code 5, first free code 6 and width 3.
        const int32_t minCodeSize = std::max(2, std::min(m_in.Bits, 8));
        m_clear = 1 << minCodeSize;
        m_width = minCodeSize + 1;
        m_bytes = {static_cast<uint8_t>(minCodeSize)};
        // The table is set up, then a clear code opens the stream.
        reset();
        put(m_clear);
        size_t at = 0;
        while (at < pixels.size()) {
            const auto [code, length] = match(pixels, at);
            // Walks the chosen code's chain back from the last pixel, writing each suffix index
            // into the picture, so the traded pixels become what a decoder will show. Position
            // `at` itself is never written, because the search always starts from `pixels[at]` as
            // its root.
            for (size_t i = length - 1, c = static_cast<size_t>(code); i > 0; --i) {
                pixels[at + i] = m_strings[c].second;
                c = static_cast<size_t>(m_strings[c].first);
            }
            emit(code);
            at += length;
            // After the last string, no entry is added.
            if (at >= pixels.size()) break;
            // The new entry is the matched code plus the next pixel. That pixel starts the next
            // match as its untraded root, so the entry agrees with what a decoder builds.
            if (m_next <= 4095) {
                // `emplace` leaves an existing key alone, while `m_strings` still records the new
                // code's chain, so walking back stays correct.
                m_codes.emplace(std::make_pair(code, pixels[at]), m_next);  // a second entry never wins
                m_strings[static_cast<size_t>(m_next++)] = {code, pixels[at]};
            } else {
                reset();
                m_resetPending = true;
                emit(m_clear);
            }
        }
        // The end-of-information code, one past the clear code.
        emit(m_clear + 1);
        // Flushes the last partial byte; its unused high bits are zero.
        if (m_held > 0) m_stream.push_back(static_cast<uint8_t>(m_bits));
        // The stream is cut into sub-blocks of at most 255 bytes, each preceded by its length, and
        // a zero block ends it; 600 bytes become blocks of 255, 255 and 90.
        for (size_t i = 0; i < m_stream.size(); i += 255) {
            const size_t n = std::min<size_t>(255, m_stream.size() - i);
            m_bytes.push_back(static_cast<uint8_t>(n));
            m_bytes.insert(m_bytes.end(), m_stream.begin() + static_cast<std::ptrdiff_t>(i),
                           m_stream.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        m_bytes.push_back(0);
        return m_bytes;
    }

private:
    // A candidate string in the search: its code, its length in pixels from `at`, the error summed
    // over its trades, and whether its last step took the wanted index as it was.
    struct Node {
        int32_t code;
        size_t length;
        int64_t error;
        bool exact;
    };

    void reset() {
        m_codes.clear();
        // The first free code lies past the clear and end codes.
        m_next = m_clear + 2;
    }
    int32_t find(int32_t prefix, uint8_t index) const {
        const auto it = m_codes.find({prefix, index});
        return it == m_codes.end() ? -1 : it->second;
    }
    void put(int32_t code) {
        // Codes are packed least significant bit first: `m_held` counts the pending bits in
        // `m_bits`, and each full byte is moved to the stream.
        m_bits |= static_cast<uint64_t>(code) << m_held;
        for (m_held += m_width; m_held >= 8; m_held -= 8, m_bits >>= 8) m_stream.push_back(static_cast<uint8_t>(m_bits));
    }
    void emit(int32_t code) {
        put(code);
        // After a clear the width returns to the minimum code size plus one. Otherwise, with width
        // 9, once `m_next` exceeds 511 the following codes take 10 bits, and the width never goes
        // past 12.
        if (m_resetPending) m_width = std::max(2, std::min(m_in.Bits, 8)) + 1, m_resetPending = false;
        else if (m_next > (1 << m_width) - 1 && m_width < 12) ++m_width;
    }
    // A pixel may be traded only if the bound is positive, the mask (when given) allows it, its
    // index lies in the palette, and it is not the transparent index.
    bool mayTrade(size_t at, uint8_t want) const {
        return m_in.MaxDistance2 > 0 && (!m_in.Tradable || m_in.Tradable[at]) && want < m_in.PaletteCount &&
               want != m_in.TransparentIndex;
    }

    // A depth-first search over strings that grow from the untraded `pixels[at]`, budgeted to 48
    // traded steps; exact steps cost nothing. The exact extension is pushed last, so it is popped
    // first.
    std::pair<int32_t, size_t> match(const std::vector<uint8_t>& pixels, size_t at) const {
        std::pair<int32_t, size_t> best{pixels[at], 1};
        int64_t bestError = 0;
        std::vector<Node> stack{{pixels[at], 1, 0, true}};
        for (int budget = 48; !stack.empty() && budget > 0;) {
            const Node node = stack.back();
            stack.pop_back();
            if (!node.exact) --budget;
            // A longer string wins, and at equal length only strictly lower error wins, so among
            // full ties the string popped first stays.
            if (node.length > best.second || (node.length == best.second && node.error < bestError))
                best = {node.code, node.length}, bestError = node.error;
            const size_t next = at + node.length;
            if (next >= pixels.size()) continue;
            const uint8_t want = pixels[next];
            if (mayTrade(next, want)) {
                std::vector<std::pair<int32_t, int32_t>> near;  // distance, index
                for (int32_t q = 0; q < m_in.PaletteCount; ++q) {
                    // Trade candidates are ranked by their distance from the wanted palette
                    // colour, not from the true colour.
                    const int32_t d = ColourDistance2(m_in.Palette[want], m_in.Palette[q]);
                    if (q != want && q != m_in.TransparentIndex && d <= m_in.MaxDistance2) near.emplace_back(d, q);
                }
                std::sort(near.begin(), near.end());
                for (const auto& [d, q] : near) {
                    int32_t worse = d;
                    // With true colours given, a trade costs how much farther the new entry lies
                    // from the truth than the wanted one, which can be negative. Trades costing
                    // more than `MaxWorsening2` are skipped.
                    if (m_in.Source) {
                        const TRGB truth = m_in.Source[next];
                        worse = ColourDistance2(truth, m_in.Palette[q]) - ColourDistance2(truth, m_in.Palette[want]);
                        if (worse > m_in.MaxWorsening2) continue;
                    }
                    // Only trades that continue a string already in the dictionary become
                    // candidates.
                    const int32_t c = find(node.code, static_cast<uint8_t>(q));
                    if (c >= 0) stack.push_back({c, node.length + 1, node.error + worse, false});
                }
            }
            const int32_t exact = find(node.code, want);
            if (exact >= 0) stack.push_back({exact, node.length + 1, node.error, true});
        }
        return best;
    }

    const TLossyLzwInput& m_in;
    // `m_codes` maps (prefix code, suffix index) to a code, and `m_strings` maps each code back to
    // its pair so strings can be walked from their end.
    std::map<std::pair<int32_t, uint8_t>, int32_t> m_codes;
    // 4096 entries cover every 12-bit code.
    std::array<std::pair<int32_t, uint8_t>, 4096> m_strings{};
    int32_t m_clear = 0, m_next = 0, m_width = 0, m_held = 0;
    bool m_resetPending = false;
    uint64_t m_bits = 0;
    std::vector<uint8_t> m_stream, m_bytes;
};

// Entries that repeat, so that trades tie on distance and error.
std::vector<TRGB> repeatingPalette(int32_t colours) {
    std::vector<TRGB> palette = rampPalette(colours);
    // Every seventh entry from index 3 copies the entry three before it, so 3 equals 0, 10 equals
    // 7, and so on, and trades tie exactly.
    for (size_t i = 3; i < palette.size(); i += 7) palette[i] = palette[i - 3];
    return palette;
}

// Three colours of which two are the same, in no order: every match ties,
// and the search runs out of trades long before it runs out of strings.
std::vector<TRGB> twinPalette() {
    return {MakeRGB(100, 100, 100), MakeRGB(104, 100, 100), MakeRGB(104, 100, 100), MakeRGB(0, 0, 0)};
}
std::vector<uint8_t> threeColourNoise(size_t count) {
    std::mt19937 random(31);
    std::vector<uint8_t> out(count);
    // Only indices 0 to 2 appear, so the black fourth entry is never wanted.
    for (uint8_t& v : out) v = static_cast<uint8_t>(random() % 3);
    return out;
}

enum class Kind { Ramp, Repeating, Twins };

// Where two byte strings part, or the longer one's size when one is the
// other's start; short to print, unlike the strings.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // Identical strings give their shared size, which is what the comparisons below expect.
    return ia == a.end() && ib == b.end() ? std::max(a.size(), b.size()) : static_cast<size_t>(ia - a.begin());
}

struct ReferenceCase {
    const char* name;
    int32_t bits, lossy;
    Kind kind;
    // `source` passes the jittered true colours, `tradableRows` passes the row mask, and
    // `transparent` makes the last palette index transparent.
    bool source, tradableRows, transparent;
};

const ReferenceCase kReferenceCases[] = {
    {"exact", 8, 0, Kind::Ramp, false, false, false},
    {"palette distance only", 8, 80, Kind::Ramp, false, false, false},
    {"true colours, wide bound", 8, 200, Kind::Ramp, true, false, false},
    {"true colours, some rows fixed", 8, 60, Kind::Ramp, true, true, false},
    {"transparent index", 6, 120, Kind::Ramp, true, false, true},
    {"repeated entries", 8, 120, Kind::Repeating, true, false, false},
    {"twins", 2, 40, Kind::Twins, false, false, false},
    {"twins, true colours", 2, 40, Kind::Twins, true, false, false},
};

TEST(LossyLzw, WritesWhatTheSearchPlainlyWrittenWrites) {
    for (const ReferenceCase& c : kReferenceCases) {
        SCOPED_TRACE(c.name);
        const int32_t colours = 1 << c.bits;
        const std::vector<TRGB> palette = c.kind == Kind::Twins       ? twinPalette()
                                          : c.kind == Kind::Repeating ? repeatingPalette(colours)
                                                                      : rampPalette(colours);
        const std::vector<uint8_t> original =
            c.kind == Kind::Twins ? threeColourNoise(240 * 160) : noisyGradient(240, 160, colours, 17);
        std::mt19937 random(23);
        std::vector<TRGB> truth;
        std::vector<uint8_t> tradable;
        for (size_t i = 0; i < original.size(); ++i) {
            const TRGB p = palette[original[i]];
            // Each channel moves by -4 to +4, clamped to 0 to 255, so the truth sits near, but
            // seldom on, its palette colour.
            const auto jitter = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(int(v) + int(random() % 9) - 4, 0, 255)); };
            truth.push_back(MakeRGB(jitter(p.r), jitter(p.g), jitter(p.b)));
            // Rows 0, 3, 6 and so on, where the row index divides by 3, are marked untradable.
            tradable.push_back(static_cast<uint8_t>((i / 240) % 3 != 0));
        }
        TLossyLzwInput input;
        input.Bits = c.bits;
        input.Palette = palette.data();
        input.PaletteCount = colours;
        // For example, 6 bits make index 63 transparent.
        input.TransparentIndex = c.transparent ? colours - 1 : -1;
        input.MaxDistance2 = LossyBound(c.lossy);
        input.Source = c.source ? truth.data() : nullptr;
        input.MaxWorsening2 = LossyWorsening(c.lossy);
        input.Tradable = c.tradableRows ? tradable.data() : nullptr;

        std::vector<uint8_t> shown = original, expectedShown = original;
        std::vector<uint8_t> data;
        EncodeLzwLossy(data, shown, input);
        const std::vector<uint8_t> expected = TReferenceCoder(input).encode(expectedShown);
        // The rewritten pixels must match as well as the bytes, since both coders trade in place.
        EXPECT_EQ(firstDifference(shown, expectedShown), shown.size());
        EXPECT_EQ(firstDifference(data, expected), std::max(data.size(), expected.size()));
    }
}

// A picture of one index fills the dictionary with ever longer runs of it,
// so the last code is made inside a run, and the run goes on with the last
// code followed by the last index: every string a lookup can meet.
TEST(LossyLzw, ARunThatFillsTheDictionaryDecodes) {
    const int32_t w = 3000, h = 2500;  // the run of 4095 codes takes 7.4 million pixels
    const std::vector<TRGB> palette = rampPalette(256);
    // Every pixel is index 255.
    std::vector<uint8_t> shown(static_cast<size_t>(w) * h, 255);
    std::vector<uint8_t> data;
    TLossyLzwInput input;
    input.Palette = palette.data();
    input.PaletteCount = 256;
    EncodeLzwLossy(data, shown, input);
    const test::GiflibFile decoded = test::DecodeWithGiflib(wrapInGif(data, w, h, 8, palette));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.frames.size(), 1u);
    // The comparison sits inside `EXPECT_TRUE` so that a failure does not print two vectors of 7.5
    // million entries.
    EXPECT_TRUE(decoded.frames[0].indices == std::vector<uint8_t>(shown.size(), 255));
}

// The transparent index stands for the screen beneath, whatever colour its
// table entry has: it is never traded for a colour, nor a colour for it.
TEST(LossyLzw, TransparencyIsNeverTraded) {
    // All four entries have the same colour, so every trade is at distance zero; only the
    // transparency rule can stop index 3 from trading.
    const std::vector<TRGB> palette(4, MakeRGB(10, 10, 10));
    std::vector<uint8_t> original;
    // The formula mixes all four indices, with index 3 among them, throughout the picture.
    for (int i = 0; i < 4000; ++i) original.push_back(static_cast<uint8_t>((i * 7 + i / 13) % 4));
    std::vector<uint8_t> shown = original;
    std::vector<uint8_t> data;
    TLossyLzwInput input;
    input.Bits = 2;
    input.Palette = palette.data();
    input.PaletteCount = 4;
    input.TransparentIndex = 3;
    input.MaxDistance2 = LossyBound(200);
    EncodeLzwLossy(data, shown, input);
    // Transparency must be neither gained nor lost at any pixel.
    for (size_t i = 0; i < original.size(); ++i) ASSERT_EQ(original[i] == 3, shown[i] == 3) << i;
}

// Pixels marked untradable come out as they went in; the others still trade.
TEST(LossyLzw, UntradablePixelsKeepTheirColour) {
    const std::vector<TRGB> palette = rampPalette(256);
    const std::vector<uint8_t> original = noisyGradient(300, 200, 256, 3);
    std::vector<uint8_t> tradable(original.size());
    // Odd rows are tradable and even rows are fixed.
    for (size_t i = 0; i < tradable.size(); ++i) tradable[i] = (i / 300) % 2;  // every other row
    std::vector<uint8_t> shown = original;
    std::vector<uint8_t> data;
    TLossyLzwInput input;
    input.Bits = 8;
    input.Palette = palette.data();
    input.PaletteCount = 256;
    input.MaxDistance2 = LossyBound(120);
    input.Tradable = tradable.data();
    EncodeLzwLossy(data, shown, input);
    size_t moved = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        if (!tradable[i]) {
            ASSERT_EQ(shown[i], original[i]) << i;
        }
        moved += shown[i] != original[i];
    }
    // Trading must still happen on the tradable rows.
    EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace loopsmith
