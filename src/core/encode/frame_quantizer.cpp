#include "encode/frame_quantizer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "quant/quantizer.h"

namespace loopsmith {

namespace {

constexpr std::array<uint8_t, 64> kBayer8 = {
    0,  48, 12, 60, 3,  51, 15, 63, 32, 16, 44, 28, 35, 19, 47, 31, 8,  56, 4,  52, 11, 59,
    7,  55, 40, 24, 36, 20, 43, 27, 39, 23, 2,  50, 14, 62, 1,  49, 13, 61, 34, 18, 46, 30,
    33, 17, 45, 29, 10, 58, 6,  54, 9,  57, 5,  53, 42, 26, 38, 22, 41, 25, 37, 21};

// Diffused error is held to this much per channel, so that a run of
// colours far from the palette cannot pile up streaks.
constexpr int kMaxError = 48;

// Rounds of k-means for a palette that starts from the last frame's; the
// first frame, starting from a variance cut, takes more.
constexpr int32_t kSeededRounds = 3;

// A change of under 1 / kSmallChange of the pixels is small; the last
// palette serves it when the mean squared error stays within kServedError
// (under 2 levels a channel).
constexpr size_t kSmallChange = 16;
constexpr double kServedError = 12;

bool isHigh(const TEncodeSettings& s) { return s.Quality != TGifQuality::Standard; }

}  // namespace

TFrameQuantizer::TFrameQuantizer(const TEncodeSettings& settings, bool alwaysTransparentSlot)
    : m_settings(settings), m_alwaysSlot(alwaysTransparentSlot) {}

void TFrameQuantizer::Quantize(const TRaster& image, const std::vector<uint8_t>& opaque, TQuantizedFrame& out) {
    const bool anyTransparent = std::find(opaque.begin(), opaque.end(), 0) != opaque.end();
    const bool slot = m_alwaysSlot || anyTransparent;
    const int32_t colours = std::clamp(m_settings.Colors, 2, 256);
    out.Width = image.Width();
    out.Height = image.Height();
    out.ColourCount = colours - (slot ? 1 : 0);
    out.TransparentIndex = slot ? out.ColourCount : -1;
    out.Palette.assign(static_cast<size_t>(out.ColourCount), TRGB{});
    out.Indices.assign(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height), 0);
    m_classicMapped = false;
    findStaticPixels(image, opaque, out.ColourCount);
    if (isHigh(m_settings)) {
        if (!buildExactPalette(image, opaque, out)) buildHighPalette(image, opaque, out);
    } else {
        std::fill(m_keep.begin(), m_keep.end(), 0);
        buildClassicPalette(image, out);
    }
    mapPixels(image, opaque, out);
    remember(image, out);
}

// A pixel is static when its colour is the one it had in the previous
// frame, opaque both times. Every entry a static pixel uses is locked, and
// the pixel keeps its index: even a few pixels changing colour where the
// picture stays put would have to be drawn again, and would shimmer.
void TFrameQuantizer::findStaticPixels(const TRaster& image, const std::vector<uint8_t>& opaque,
                                       int32_t colourCount) {
    const size_t pixels = opaque.size();
    m_keep.assign(pixels, 0);
    m_locked.assign(static_cast<size_t>(colourCount), 0);
    if (!m_havePrevious || m_previousImage.Width() != image.Width() || m_previousImage.Height() != image.Height())
        return;
    const int32_t usable = std::min(colourCount, m_previousCount);
    const int32_t w = image.Width();
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* now = image.Scanline(y);
        const uint8_t* before = m_previousImage.Scanline(y);
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            const size_t p = row + static_cast<size_t>(x);
            const uint8_t index = m_previousIndices[p];
            const uint8_t* a = now + x * 3;
            const uint8_t* b = before + x * 3;
            if (!opaque[p] || index >= usable || a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) continue;
            m_keep[p] = 1;
            m_locked[index] = 1;
        }
    }
}

// A frame of no more colours than the palette holds is written exactly.
// Colours the previous palette had keep their entries; new ones take the
// entries no colour of this frame needs.
bool TFrameQuantizer::buildExactPalette(const TRaster& image, const std::vector<uint8_t>& opaque,
                                        TQuantizedFrame& out) {
    m_exact.Clear();
    const int32_t w = image.Width();
    for (int32_t y = 0; y < image.Height(); ++y)
        if (!m_exact.AddRow(image.Scanline(y), opaque.data() + static_cast<size_t>(y) * static_cast<size_t>(w), w,
                            out.ColourCount))
            return false;
    const std::vector<TRGB>& colours = m_exact.Colours();
    const size_t count = static_cast<size_t>(out.ColourCount);
    std::vector<uint8_t> used(count, 0);
    std::vector<uint8_t> placed(colours.size(), 0);
    if (m_havePrevious) {
        const size_t usable = std::min(count, static_cast<size_t>(m_previousCount));
        for (size_t i = 0; i < colours.size(); ++i)
            for (size_t j = 0; j < usable; ++j)
                if (!used[j] && m_previousPalette[j] == colours[i]) {
                    out.Palette[j] = colours[i];
                    used[j] = placed[i] = 1;
                    break;
                }
        for (size_t j = 0; j < usable; ++j)
            if (!used[j]) out.Palette[j] = m_previousPalette[j];
    }
    size_t free = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
        if (placed[i]) continue;
        while (used[free]) ++free;
        out.Palette[free] = colours[i];
        used[free] = 1;
    }
    // Kept pixels must still show their own colour.
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* bgr = image.Scanline(y);
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            const size_t p = row + static_cast<size_t>(x);
            if (m_keep[p] && !(out.Palette[m_previousIndices[p]] == MakeRGB(bgr[x * 3 + 2], bgr[x * 3 + 1], bgr[x * 3])))
                m_keep[p] = 0;
        }
    }
    return true;
}

void TFrameQuantizer::buildHighPalette(const TRaster& image, const std::vector<uint8_t>& opaque, TQuantizedFrame& out) {
    const size_t count = static_cast<size_t>(out.ColourCount);
    const bool seeded = m_havePrevious && m_previousCount > 0;
    if (seeded)
        for (size_t j = 0; j < count; ++j)
            out.Palette[j] = m_previousPalette[std::min(j, static_cast<size_t>(m_previousCount) - 1)];
    m_builder.Clear();
    const int32_t w = image.Width();
    std::vector<uint8_t> take(static_cast<size_t>(w));
    size_t taken = 0;
    for (int32_t y = 0; y < image.Height(); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            take[static_cast<size_t>(x)] = opaque[row + x] && !m_keep[row + x];
            taken += take[static_cast<size_t>(x)];
        }
        m_builder.AddRow(image.Scanline(y), take.data(), w);
    }
    if (m_builder.Empty()) return;
    // A small change the last palette already serves keeps it: moving its
    // entries would only make the change look new.
    if (seeded && taken * kSmallChange < opaque.size() &&
        m_builder.MeanError(out.Palette, out.ColourCount) <= kServedError)
        return;
    m_builder.Build(out.Palette, out.ColourCount, seeded, m_locked, seeded ? kSeededRounds : 6);
}

// The classic choice of palette for this frame; without dithering also the
// classic mapping, so the frame is what the classic writer would index.
void TFrameQuantizer::buildClassicPalette(const TRaster& image, TQuantizedFrame& out) {
    std::array<TRGB, 256> palette{};
    TQuantizer quantizer(image, palette.data(), out.ColourCount);
    std::copy(palette.begin(), palette.begin() + out.ColourCount, out.Palette.begin());
    if (m_settings.Dither != TDither::None) return;
    const int32_t w = image.Width();
    for (int32_t y = 0; y < image.Height(); ++y)
        quantizer.IndexRow(image.Scanline(y), w, out.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(w));
    for (uint8_t& index : out.Indices)
        if (index >= out.ColourCount) index = 0;
    m_classicMapped = true;
}

void TFrameQuantizer::mapPixels(const TRaster& image, const std::vector<uint8_t>& opaque, TQuantizedFrame& out) {
    m_search.Reset(out.Palette.data(), out.ColourCount);
    const int32_t w = image.Width();
    if (m_settings.Dither == TDither::Ordered) m_spread = orderedSpread(out);
    if (m_settings.Dither == TDither::Diffusion) {
        m_errorThis.assign(static_cast<size_t>(w + 2) * 3, 0);
        m_errorNext.assign(static_cast<size_t>(w + 2) * 3, 0);
    }
    for (int32_t y = 0; y < image.Height(); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        uint8_t* indices = out.Indices.data() + row;
        if (!m_classicMapped) {
            if (m_settings.Dither == TDither::Ordered) mapRowOrdered(image.Scanline(y), y, w, indices);
            else if (m_settings.Dither == TDither::Diffusion) mapRowDiffused(image.Scanline(y), y, w, indices);
            else mapRowPlain(image.Scanline(y), y, w, indices);
        }
        for (int32_t x = 0; x < w; ++x) {
            if (!opaque[row + x]) indices[x] = static_cast<uint8_t>(out.TransparentIndex);
            else if (m_keep[row + x]) indices[x] = m_previousIndices[row + x];
        }
    }
}

void TFrameQuantizer::mapRowPlain(const uint8_t* bgr, int32_t y, int32_t width, uint8_t* out) {
    const uint8_t* keep = m_keep.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x, bgr += 3)
        if (!keep[x]) out[x] = m_search.FindCached(bgr[2], bgr[1], bgr[0]);
}

// Half the typical gap between neighbouring palette colours: a dither any
// wider only adds noise, any narrower leaves bands.
int32_t TFrameQuantizer::orderedSpread(const TQuantizedFrame& frame) const {
    std::vector<int32_t> gaps;
    for (int32_t i = 0; i < frame.ColourCount; ++i) {
        int32_t best = 255 * 255 * 3;
        for (int32_t j = 0; j < frame.ColourCount; ++j)
            if (i != j) best = std::min(best, ColourDistance2(frame.Palette[i], frame.Palette[j]));
        gaps.push_back(best);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return std::clamp(static_cast<int32_t>(std::lround(std::sqrt(double(gaps[gaps.size() / 2])))), 2, 64);
}

void TFrameQuantizer::mapRowOrdered(const uint8_t* bgr, int32_t y, int32_t width, uint8_t* out) {
    const uint8_t* keep = m_keep.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    const uint8_t* bayer = kBayer8.data() + (y & 7) * 8;
    for (int32_t x = 0; x < width; ++x, bgr += 3) {
        if (keep[x]) continue;
        const int offset = (int(bayer[x & 7]) * 2 + 1 - 64) * m_spread / 128;
        out[x] = m_search.Find(bgr[2] + offset, bgr[1] + offset, bgr[0] + offset);
    }
}

// Sierra Lite, serpentine: half the error to the next pixel, a quarter to
// each of the two below. Only pixels that are mapped afresh take part, so
// the dither pattern of static parts does not crawl.
void TFrameQuantizer::mapRowDiffused(const uint8_t* bgr, int32_t y, int32_t width, uint8_t* out) {
    const uint8_t* keep = m_keep.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    std::swap(m_errorThis, m_errorNext);
    std::fill(m_errorNext.begin(), m_errorNext.end(), int16_t{0});
    const bool leftward = (y & 1) != 0;
    const int step = leftward ? -1 : 1;
    for (int32_t i = 0; i < width; ++i) {
        const int32_t x = leftward ? width - 1 - i : i;
        if (keep[x]) continue;
        const size_t e = static_cast<size_t>(x + 1) * 3;
        const uint8_t* px = bgr + x * 3;
        int want[3];
        for (int c = 0; c < 3; ++c)
            want[c] = px[2 - c] + std::clamp(int(m_errorThis[e + static_cast<size_t>(c)]), -kMaxError, kMaxError);
        const uint8_t index = m_search.Find(want[0], want[1], want[2]);
        out[x] = index;
        const TRGB& got = m_search.Entry(index);
        const int have[3] = {got.r, got.g, got.b};
        for (int c = 0; c < 3; ++c) {
            const int error = std::clamp(want[c], 0, 255) - have[c];
            const size_t ch = static_cast<size_t>(c);
            m_errorThis[static_cast<size_t>(x + 1 + step) * 3 + ch] += static_cast<int16_t>(error / 2);
            m_errorNext[static_cast<size_t>(x + 1 - step) * 3 + ch] += static_cast<int16_t>(error / 4);
            m_errorNext[e + ch] += static_cast<int16_t>(error / 4);
        }
    }
}

void TFrameQuantizer::remember(const TRaster& image, const TQuantizedFrame& frame) {
    m_previousImage.Assign(image);
    m_previousIndices = frame.Indices;
    m_previousPalette = frame.Palette;
    m_previousCount = frame.ColourCount;
    m_havePrevious = true;
}

}  // namespace loopsmith
