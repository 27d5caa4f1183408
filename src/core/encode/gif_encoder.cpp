#include "encode/gif_encoder.h"

#include <algorithm>
#include <array>

#include "gif/gif_blocks.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr uint8_t kDisposalNone = 1;        // leave the frame on the screen
constexpr uint8_t kDisposalBackground = 2;  // clear its rectangle to transparent

bool optimizes(const TEncodeSettings& s) { return s.Optimize || s.Quality == TGifQuality::Small; }

int32_t bitsFor(int32_t entries) {
    int32_t bits = 1;
    while ((1 << bits) < entries) ++bits;
    return bits;
}

void appendTable(std::vector<uint8_t>& out, const std::vector<TRGB>& palette, int32_t count, int32_t bits) {
    for (int32_t i = 0; i < (1 << bits); ++i) {
        const TRGB c = i < count ? palette[static_cast<size_t>(i)] : TRGB{};
        out.insert(out.end(), {c.r, c.g, c.b});
    }
}

}  // namespace

int32_t EffectiveLossy(const TEncodeSettings& settings) {
    if (settings.Lossy > 0) return settings.Lossy;
    return settings.Quality == TGifQuality::Small ? kSmallLossy : 0;
}

TGifEncoder::TGifEncoder(TStream& out, const TEncodeSettings& settings)
    : m_out(out), m_settings(settings), m_lossy(EffectiveLossy(settings)), m_quantizer(settings, optimizes(settings)) {}

bool TGifEncoder::AddFrame(const TRaster& image, int32_t delayCs) {
    if (m_failed || m_finished || image.IsEmpty()) return false;
    if (m_frames == 0) {
        if (image.Width() > 65535 || image.Height() > 65535) return false;
        m_width = image.Width();
        m_height = image.Height();
        m_screen.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
    }
    TRaster work;
    std::vector<uint8_t> opaque;
    prepare(image, work, opaque);
    TPending current;
    current.DelayCs = delayCs;
    m_quantizer.Quantize(work, opaque, current.Frame);
    if (m_frames == 0) m_first = current.Frame;
    if (m_pending) writeFrame(*m_pending, &current.Frame);
    m_pending = std::move(current);
    ++m_frames;
    return !m_failed;
}

bool TGifEncoder::Finish() {
    if (m_finished) return !m_failed;
    m_finished = true;
    if (m_pending) writeFrame(*m_pending, m_frames > 1 ? &m_first : nullptr);
    m_pending.reset();
    if (m_written > 0) write({0x3B});
    return !m_failed;
}

// The frame as blue-green-red rows of the screen's size and which of its
// pixels are opaque.
void TGifEncoder::prepare(const TRaster& image, TRaster& work, std::vector<uint8_t>& opaque) const {
    TRaster converted;
    const TRaster* source = &image;
    if (image.PixelLayout() != px24RGB) {
        converted.Assign(image);
        converted.RemoveAlphaChannel();
        converted.ConvertTo(px24RGB);
        source = &converted;
    }
    work.Allocate(m_width, m_height, px24RGB);
    opaque.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
    const int32_t w = std::min(m_width, source->Width()), h = std::min(m_height, source->Height());
    const TRaster* alpha = image.AlphaPlane();
    for (int32_t y = 0; y < h; ++y) {
        std::copy_n(source->Scanline(y), static_cast<size_t>(w) * 3, work.Scanline(y));
        uint8_t* row = opaque.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
        const uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) row[x] = !a || a[x] == 255;
    }
}

void TGifEncoder::writeHead(const TQuantizedFrame& first, bool animated) {
    const int32_t entries = first.ColourCount + (first.TransparentIndex >= 0 ? 1 : 0);
    m_globalBits = bitsFor(entries);
    m_global.assign(first.Palette.begin(), first.Palette.end());
    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    AppendUInt16(head, static_cast<uint16_t>(m_width));
    AppendUInt16(head, static_cast<uint16_t>(m_height));
    const auto depth = static_cast<uint8_t>(m_globalBits - 1);
    head.insert(head.end(), {static_cast<uint8_t>(0x80 | depth << 4 | depth), 0, 0});
    appendTable(head, m_global, first.ColourCount, m_globalBits);
    if (animated) AppendLoopSetting(head, m_settings.Loop);
    write(head);
}

// Bits of the local table a frame needs, or 0 when every colour its
// pixels use sits at the same index of the global table.
int32_t TGifEncoder::localTableBits(const TQuantizedFrame& frame, const std::vector<uint8_t>& indices) const {
    std::array<bool, 256> used{};
    for (uint8_t i : indices) used[i] = true;
    bool globalServes = true;
    int32_t highest = 0;
    for (int32_t i = 0; i < 256; ++i) {
        if (!used[static_cast<size_t>(i)]) continue;
        highest = i;
        if (i >= (1 << m_globalBits)) globalServes = false;
        else if (i != frame.TransparentIndex &&
                 (i >= static_cast<int32_t>(m_global.size()) || !(m_global[static_cast<size_t>(i)] == frame.Palette[static_cast<size_t>(i)])))
            globalServes = false;
    }
    return globalServes ? 0 : bitsFor(highest + 1);
}

TGifEncoder::TChoice TGifEncoder::encodeRect(const TQuantizedFrame& frame, std::vector<uint8_t> indices) const {
    TChoice choice;
    choice.TableBits = localTableBits(frame, indices);
    TLossyLzwInput input;
    input.Bits = choice.TableBits ? choice.TableBits : m_globalBits;
    input.Palette = frame.Palette.data();
    input.PaletteCount = frame.ColourCount;
    input.TransparentIndex = frame.TransparentIndex;
    input.MaxDistance2 = LossyBound(m_lossy);
    EncodeLzwLossy(choice.Data, indices, input);
    choice.Indices = std::move(indices);
    return choice;
}

void TGifEncoder::writeFrame(const TPending& pending, const TQuantizedFrame* next) {
    const TQuantizedFrame& frame = pending.Frame;
    if (m_written == 0) writeHead(frame, next != nullptr);
    const TFrameRect cleared = next ? ClearedRect(frame, *next) : TFrameRect{};
    const uint8_t disposal = cleared.Empty() ? kDisposalNone : kDisposalBackground;
    const bool optimize = optimizes(m_settings) && m_written > 0;
    TFrameRect rect{0, 0, m_width, m_height};
    const int32_t tolerance = LossyBound(m_lossy);
    if (optimize) rect = ChangedRect(m_screen, frame, tolerance).United(cleared);
    if (rect.Empty()) rect = TFrameRect{0, 0, 1, 1};

    TChoice best = encodeRect(frame, RectIndices(frame, rect, m_screen, false, tolerance));
    if (optimize && frame.TransparentIndex >= 0) {
        TChoice holes = encodeRect(frame, RectIndices(frame, rect, m_screen, true, tolerance));
        const auto cost = [](const TChoice& c) { return c.Data.size() + (c.TableBits ? size_t{3} << c.TableBits : 0); };
        if (cost(holes) < cost(best)) best = std::move(holes);
    }
    const bool transparent = frame.TransparentIndex >= 0 &&
                             std::find(best.Indices.begin(), best.Indices.end(),
                                       static_cast<uint8_t>(frame.TransparentIndex)) != best.Indices.end();

    std::vector<uint8_t> bytes = {0x21, 0xF9, 0x04, static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0))};
    AppendUInt16(bytes, ClampToUInt16(pending.DelayCs));
    bytes.insert(bytes.end(), {static_cast<uint8_t>(transparent ? frame.TransparentIndex : 0), 0, 0x2C});
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Left));
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Top));
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Width));
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Height));
    bytes.push_back(best.TableBits ? static_cast<uint8_t>(0x80 | (best.TableBits - 1)) : 0);
    if (best.TableBits) appendTable(bytes, frame.Palette, frame.ColourCount, best.TableBits);
    bytes.insert(bytes.end(), best.Data.begin(), best.Data.end());
    write(bytes);

    DrawOnScreen(m_screen, m_width, frame, rect, best.Indices);
    if (disposal == kDisposalBackground) ClearOnScreen(m_screen, m_width, rect);
    ++m_written;
}

void TGifEncoder::write(const std::vector<uint8_t>& bytes) {
    if (m_failed) return;
    if (m_out.Write(bytes.data(), bytes.size()) < bytes.size()) m_failed = true;
}

}  // namespace loopsmith
