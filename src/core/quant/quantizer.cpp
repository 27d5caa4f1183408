/*
 * Chooses one indexing mode in the constructor and keeps that mode's lookup structures in State,
 * which RGBIndex and IndexRow then dispatch on. The tests run in order: an 8-bit palette image
 * keeps its own palette, then a grey image gets a grey ramp, then a 24-bit image with at most N
 * distinct colours keeps those colours, and any other 24-bit image goes to the neural or box
 * quantizer. A layout matching none of these leaves the mode at None, where every index is 0.
 */
#include "quant/quantizer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "quant/box_quantizer.h"
#include "quant/neural_quantizer.h"

namespace loopsmith {

namespace {

// Blue lands in the low byte and red in the high byte, so the bytes 01 02 03 pack to 0x030201.
uint32_t packBGR(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }

// Keeps the top `bits` bits of the 32-bit product, so the slot always lies in 0..2^bits-1.
uint32_t hashColour(uint32_t colour, int bits) { return (colour * 0x9E3779B1u) >> (32 - bits); }

// Packed colour -> the first index given for it; open addressing over a
// table at least twice the size of the colours it will hold.
class TColourMap {
public:
    // Grows the table until it is at least twice the capacity. For a capacity of 257 that is 514,
    // reached at 10 bits, which gives 1024 slots. Staying at most half full means a probe always
    // meets an empty slot and stops.
    explicit TColourMap(int capacity) {
        while ((1 << m_bits) < 2 * capacity) ++m_bits;
        m_keys.assign(size_t{1} << m_bits, kEmpty);
        m_values.resize(m_keys.size());
    }

    int Find(uint32_t colour) const {
        // Linear probing that wraps through the mask; a miss ends at the first empty slot.
        for (uint32_t slot = hashColour(colour, m_bits);; slot = (slot + 1) & mask()) {
            if (m_keys[slot] == colour) return m_values[slot];
            if (m_keys[slot] == kEmpty) return -1;
        }
    }

    // False when the colour is already there (its first index stays).
    bool Insert(uint32_t colour, int index) {
        for (uint32_t slot = hashColour(colour, m_bits);; slot = (slot + 1) & mask()) {
            if (m_keys[slot] == colour) return false;
            if (m_keys[slot] == kEmpty) {
                m_keys[slot] = colour;
                m_values[slot] = static_cast<int16_t>(index);
                return true;
            }
        }
    }

private:
    // Packed colours use 24 bits, so this never equals one.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    uint32_t mask() const { return (uint32_t{1} << m_bits) - 1; }

    // Four bits gives a table of at least 16 slots.
    int m_bits = 4;
    std::vector<uint32_t> m_keys;
    std::vector<int16_t> m_values;
};

}  // namespace

struct TQuantizer::State {
    // Exact colours and palette images: colour -> first index, and the
    // answer for a colour not in the map.
    std::optional<TColourMap> colourMap;
    // Set to PaletteLength for palette images and to -1 for exact colours.
    int missingIndex = 0;
    std::vector<uint8_t> greyIndex;  // by red level
    std::unique_ptr<TNeuralQuantizer> neural;
    std::unique_ptr<TBoxQuantizer> box;
    // A quantizer serves one writer on one thread; the mapper's lazily built
    // tables only speed up IndexRow and never change an answer.
    mutable std::optional<TNeuralRowMapper> rowMapper;
};

namespace {

int copyImagePalette(const TRaster& image, TRGB* paletteOut, int n) {
    // A palette shorter than N gives only the entries it has.
    const int count = std::min(n, image.PaletteLength());
    for (int i = 0; i < count; ++i) paletteOut[i] = image.PaletteEntry(i);
    return count;
}

int fillGreyRamp(TRGB* paletteOut, int n) {
    for (int i = 0; i < n; ++i) {
        // For n = 4 the levels are 0, 64, 128 and 192.
        const auto level = static_cast<uint8_t>(std::trunc(256.0 / n * i));
        paletteOut[i] = TRGB{level, level, level};
    }
    return n;
}

// The distinct colours in order of first appearance, or nothing as soon as
// there are more than n.
std::optional<std::vector<uint32_t>> exactColours(const TRaster& image, int n, TColourMap& map) {
    std::vector<uint32_t> colours;
    // No packed colour can equal this, so the first pixel is always looked up; after that, a run
    // of equal pixels skips the hash.
    uint32_t previous = 0xFFFFFFFFu;
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* p = image.Scanline(y);
        for (int32_t x = 0; x < image.Width(); ++x, p += 3) {
            const uint32_t colour = packBGR(p);
            if (colour == previous) continue;
            previous = colour;
            // A colour seen before is not counted again. A new colour is inserted before the count
            // check, so the map can hold n + 1 colours when the image has too many.
            if (!map.Insert(colour, static_cast<int>(colours.size()))) continue;
            if (static_cast<int>(colours.size()) == n) return std::nullopt;
            colours.push_back(colour);
        }
    }
    return colours;
}

bool useNeural(int n, const TQuantizerSettings& settings) {
    if (settings.Method == 0) return true;
    if (settings.Method == 1) return false;
    // Automatic choice: neural from 128 colours up, box below.
    return n >= 128;
}

}  // namespace

TQuantizer::TQuantizer(const TRaster& image, TRGB* paletteOut, int colourCount, TQuantizerSettings settings)
    : m_colourCount(std::clamp(colourCount, 1, 256)), m_settings(settings), m_state(std::make_unique<State>()) {
    const bool grey = image.IsGrayScale();
    // A palette image keeps its palette even when it is grey.
    if (image.PixelLayout() == px8p) {
        useImagePalette(image, paletteOut);
    } else if (grey) {
        useGreyRamp(paletteOut);
    } else if (image.PixelLayout() == px24RGB && !useExactColours(image, paletteOut)) {
        useQuantizer(image, paletteOut);
    }
}

void TQuantizer::useImagePalette(const TRaster& image, TRGB* paletteOut) {
    State& s = *m_state;
    m_mode = TMode::PaletteImage;
    m_paletteCount = copyImagePalette(image, paletteOut, m_colourCount);
    // When the palette repeats a colour, the map keeps that colour's first index.
    s.colourMap.emplace(image.PaletteLength());
    for (int i = 0; i < image.PaletteLength(); ++i) s.colourMap->Insert(PackRGB(image.PaletteEntry(i)), i);
    s.missingIndex = image.PaletteLength();
}

void TQuantizer::useGreyRamp(TRGB* paletteOut) {
    m_mode = TMode::GreyRamp;
    m_paletteCount = fillGreyRamp(paletteOut, m_colourCount);
    m_state->greyIndex.resize(256);
    // Matches the ramp: for N = 4, red 64 gives 64*4/256 = 1, whose level is 64.
    for (int red = 0; red < 256; ++red) m_state->greyIndex[red] = static_cast<uint8_t>(red * m_colourCount / 256);
}

bool TQuantizer::useExactColours(const TRaster& image, TRGB* paletteOut) {
    State& s = *m_state;
    // One slot beyond N, for the extra colour that exactColours inserts before giving up.
    s.colourMap.emplace(m_colourCount + 1);
    const auto colours = exactColours(image, m_colourCount, *s.colourMap);
    if (!colours) {
        // The partial map is dropped.
        s.colourMap.reset();
        return false;
    }
    m_mode = TMode::ExactColours;
    m_paletteCount = static_cast<int>(colours->size());
    for (int i = 0; i < m_paletteCount; ++i) paletteOut[i] = UnpackRGB((*colours)[i]);
    // A colour that is not in the image has no index.
    s.missingIndex = -1;
    return true;
}

void TQuantizer::useQuantizer(const TRaster& image, TRGB* paletteOut) {
    State& s = *m_state;
    if (useNeural(m_colourCount, m_settings)) {
        m_mode = TMode::Neural;
        // The product is taken in 64 bits, so large images do not overflow int.
        const int64_t pixels = int64_t{image.Width()} * image.Height();
        s.neural = std::make_unique<TNeuralQuantizer>(image, m_colourCount,
                                                      TNeuralQuantizer::SamplingFactor(pixels, m_settings.Quality));
        s.neural->WritePalette(paletteOut);
        // The neural palette always has N entries, while the box quantizer may produce fewer.
        m_paletteCount = m_colourCount;
        // The mapper refers to the network owned by State. It is declared after `neural`, so it is
        // destroyed first.
        s.rowMapper.emplace(*s.neural);
    } else {
        m_mode = TMode::Box;
        s.box = std::make_unique<TBoxQuantizer>(image, m_colourCount);
        s.box->WritePalette(paletteOut);
        m_paletteCount = s.box->BoxCount();
    }
}

TQuantizer::~TQuantizer() = default;

int TQuantizer::RGBIndex(TRGB c) const {
    const State& s = *m_state;
    switch (m_mode) {
        case TMode::PaletteImage:
        case TMode::ExactColours: {
            const int index = s.colourMap->Find(PackRGB(c));
            return index >= 0 ? index : s.missingIndex;
        }
        // Grey mode reads only the red channel.
        case TMode::GreyRamp: return s.greyIndex[c.r];
        case TMode::Neural: return s.neural->Search(c.b, c.g, c.r);
        case TMode::Box: return s.box->Index(c.b, c.g, c.r);
        case TMode::None: break;
    }
    return 0;
}

void TQuantizer::IndexRow(const uint8_t* bgr, int32_t count, uint8_t* out) const {
    const State& s = *m_state;
    switch (m_mode) {
        case TMode::PaletteImage:
        case TMode::ExactColours:
            for (int32_t i = 0; i < count; ++i, bgr += 3) {
                const int index = s.colourMap->Find(packBGR(bgr));
                // Only the low byte is kept, so a missing exact colour (-1) is written as 255.
                out[i] = static_cast<uint8_t>(index >= 0 ? index : s.missingIndex);
            }
            return;
        case TMode::GreyRamp:
            // bgr[2] is red in blue-green-red order, the same channel RGBIndex reads.
            for (int32_t i = 0; i < count; ++i, bgr += 3) out[i] = s.greyIndex[bgr[2]];
            return;
        case TMode::Neural:
            s.rowMapper->MapRow(bgr, count, out);
            return;
        case TMode::Box:
            for (int32_t i = 0; i < count; ++i, bgr += 3)
                out[i] = static_cast<uint8_t>(s.box->Index(bgr[0], bgr[1], bgr[2]));
            return;
        case TMode::None: break;
    }
    // Mode None writes zeros; max keeps a negative count from filling anything.
    std::fill(out, out + std::max(count, 0), uint8_t{0});
}

}  // namespace loopsmith
