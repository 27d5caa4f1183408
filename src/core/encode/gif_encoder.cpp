#include "encode/gif_encoder.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "gif/gif_blocks.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr uint8_t kDisposalNone = 1;        // leave the frame on the screen
constexpr uint8_t kDisposalBackground = 2;  // clear its rectangle to transparent

// High and Small always write the changed rectangle: what a viewer sees is
// the same, only smaller. Asked for, or for Small, more ways of writing it
// are tried.
bool optimizes(const TEncodeSettings& s) { return s.Optimize || s.Quality != TGifQuality::Standard; }
bool optimizesThoroughly(const TEncodeSettings& s) { return s.Optimize || s.Quality == TGifQuality::Small; }

// High's own lossy setting trades only where most of the picture moves,
// where the loss hides in the motion; a lossy setting given or Small's
// trades in still frames too.
bool tradesInStillFrames(const TEncodeSettings& s) {
    return s.Lossy > 0 || (s.Lossy == kQualityLossy && s.Quality == TGifQuality::Small);
}

void appendTable(std::vector<uint8_t>& out, const std::vector<TRGB>& colours, int32_t bits) {
    const auto count = static_cast<int32_t>(colours.size());
    for (int32_t i = 0; i < (1 << bits); ++i) {
        const TRGB c = i < count ? colours[static_cast<size_t>(i)] : TRGB{};
        out.insert(out.end(), {c.r, c.g, c.b});
    }
}

// How many of `count` blue-green-red pixels differ; each one's verdict
// goes to `changed` when given.
size_t countChanged(const uint8_t* now, const uint8_t* before, int32_t count, uint8_t* changed) {
    size_t n = 0;
    for (int32_t x = 0; x < count; ++x, now += 3, before += 3) {
        const bool differs = now[0] != before[0] || now[1] != before[1] || now[2] != before[2];
        n += differs;
        if (changed) changed[x] = differs;
    }
    return n;
}

// The shortest holes tried. Measured: on a synthetic clip holes of a dozen
// pixels and up won every frame, on a screen recording mostly those of a
// dozen or four dozen, sometimes every hole.
const int32_t kHoleRuns[] = {1, 12, 48};
const int32_t kQuickHoleRuns[] = {12};

// Rectangles of this many pixels or more are compared by a sample.
constexpr size_t kSampleFrom = 65536;

// Every other band of 8 rows: enough of a rectangle to rank ways of coding
// it at half the work (every fourth band misranked them measurably).
bool sampledRow(size_t y) { return (y / 8) % 2 == 0; }

template <class T>
std::vector<T> sampleRowsOf(const std::vector<T>& pixels, int32_t width) {
    std::vector<T> sample;
    const size_t rows = pixels.size() / static_cast<size_t>(width);
    for (size_t y = 0; y < rows; ++y)
        if (sampledRow(y))
            sample.insert(sample.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * width),
                          pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
    return sample;
}

TTableChoice sampleRows(const TTableChoice& table, int32_t width) {
    TTableChoice sample;
    sample.Colours = table.Colours;
    sample.Transparent = table.Transparent;
    sample.Bits = table.Bits;
    sample.CodeBits = table.CodeBits;
    sample.Global = table.Global;
    sample.Indices = sampleRowsOf(table.Indices, width);
    return sample;
}

}  // namespace

int32_t EffectiveLossy(const TEncodeSettings& settings) {
    if (settings.Lossy != kQualityLossy) return std::max(settings.Lossy, 0);
    if (settings.Quality == TGifQuality::Small) return kSmallLossy;
    return settings.Quality == TGifQuality::High ? kHighLossy : 0;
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
    // Buffers go round from frame to frame: fresh ones of a frame's size
    // cost a page fault every few kilobytes.
    std::vector<uint8_t>& opaque = m_opaque;
    TPending current;
    current.Source = std::move(m_spare.Source);
    current.Frame = std::move(m_spare.Frame);
    prepare(image, current.Source, opaque);
    current.DelayCs = delayCs;
    // The frame before is written while this one is quantized: the one
    // thing its writing needs to know of this frame is where it is opaque.
    std::exception_ptr failure;
    bool started = false;
    if (m_pending) {
        const TFrameRect cleared = ClearedRect(m_pending->Frame, opaque);
        auto job = [this, cleared, &failure] {
            try {
                writeFrame(*m_pending, cleared, true);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        started = m_writer.Run(job);
        if (!started) job();
    }
    try {
        m_quantizer.Quantize(current.Source, opaque, current.Frame);
    } catch (...) {
        if (started) m_writer.Wait();
        throw;
    }
    if (started) m_writer.Wait();
    if (failure) std::rethrow_exception(failure);
    if (m_frames == 0) m_firstOpaque = opaque;
    if (m_pending) {
        if (m_lossy > 0) std::swap(m_lastSource, m_pending->Source);
        m_spare = std::move(*m_pending);
    }
    m_pending = std::move(current);
    ++m_frames;
    return !m_failed;
}

bool TGifEncoder::Finish() {
    if (m_finished) return !m_failed;
    m_finished = true;
    // Looping back, the first frame follows the last.
    if (m_pending)
        writeFrame(*m_pending, m_frames > 1 ? ClearedRect(m_pending->Frame, m_firstOpaque) : TFrameRect{}, m_frames > 1);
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
    m_global.Build(first);
    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    AppendUInt16(head, static_cast<uint16_t>(m_width));
    AppendUInt16(head, static_cast<uint16_t>(m_height));
    const auto depth = static_cast<uint8_t>(m_global.Bits() - 1);
    head.insert(head.end(), {static_cast<uint8_t>(0x80 | depth << 4 | depth), 0, 0});
    appendTable(head, m_global.Colours(), m_global.Bits());
    if (animated) AppendLoopSetting(head, m_settings.Loop);
    write(head);
}

TGifEncoder::TChoice TGifEncoder::encode(TTableChoice table, const TRectTruth& truth, int32_t lossy) const {
    TLossyLzwInput input;
    input.Bits = table.CodeBits;
    input.Palette = table.Colours.data();
    input.PaletteCount = static_cast<int32_t>(table.Colours.size());
    input.TransparentIndex = table.Transparent;
    input.MaxDistance2 = LossyBound(lossy);
    input.Source = truth.Colours.empty() ? nullptr : truth.Colours.data();
    input.MaxWorsening2 = LossyWorsening(lossy);
    input.Tradable = truth.Changed.empty() ? nullptr : truth.Changed.data();
    TChoice choice;
    EncodeLzwLossy(choice.Data, table.Indices, input);
    choice.Table = std::move(table);
    return choice;
}

// The true colours inside `rect`, rows from the top, and which of them
// changed since the frame before. Where most of the picture stays put, a
// lossy trade in a part that does would leave the next frame differing
// there, to be drawn again and traded again frame after frame: only
// changed pixels may trade then. Where most of it moves, every pixel may:
// the motion hides the loss. None without a source.
// Fills m_truth, whose buffers are kept from frame to frame.
const TGifEncoder::TRectTruth& TGifEncoder::rectTruth(const TRaster& source, const TFrameRect& rect, bool moving) {
    TRectTruth& truth = m_truth;
    truth.Colours.clear();
    truth.Changed.clear();
    truth.Lossy = m_lossy;
    if (source.IsEmpty() || m_lossy == 0) return truth;
    const size_t pixels = static_cast<size_t>(rect.Width) * static_cast<size_t>(rect.Height);
    truth.Colours.resize(pixels);
    // TRGB is laid out blue, green, red like the rows.
    static_assert(sizeof(TRGB) == 3);
    for (int32_t y = 0; y < rect.Height; ++y)
        std::memcpy(truth.Colours.data() + static_cast<size_t>(y) * static_cast<size_t>(rect.Width),
                    source.Scanline(rect.Top + y) + static_cast<size_t>(rect.Left) * 3, static_cast<size_t>(rect.Width) * 3);
    const bool still = tradesInStillFrames(m_settings);
    if (m_lastSource.Width() != source.Width() || m_lastSource.Height() != source.Height()) {
        if (!still) truth.Lossy = 0;
        // The first frame's loss stays on screen wherever the picture stays
        // put: Small's own setting trades lightly there.
        if (still && m_written == 0 && m_settings.Lossy == kQualityLossy)
            truth.Lossy = std::min(m_lossy, kSmallFirstLossy);
        return truth;
    }
    if (moving) return truth;
    if (!still) {
        truth.Lossy = 0;
        return truth;
    }
    truth.Changed.resize(pixels);
    for (int32_t y = 0; y < rect.Height; ++y) {
        const size_t offset = static_cast<size_t>(rect.Left) * 3;
        countChanged(source.Scanline(rect.Top + y) + offset, m_lastSource.Scanline(rect.Top + y) + offset, rect.Width,
                     truth.Changed.data() + static_cast<size_t>(y) * static_cast<size_t>(rect.Width));
    }
    return truth;
}

// Whether most of the picture changed since the frame written last; false
// without a last frame of the same size.
bool TGifEncoder::mostlyMoves(const TRaster& source) const {
    if (source.IsEmpty() || m_lastSource.Width() != source.Width() || m_lastSource.Height() != source.Height())
        return false;
    size_t changed = 0;
    for (int32_t y = 0; y < source.Height(); ++y)
        changed += countChanged(source.Scanline(y), m_lastSource.Scanline(y), source.Width(), nullptr);
    return changed * 2 >= static_cast<size_t>(source.Width()) * static_cast<size_t>(source.Height());
}

// The global table when it holds the colours, else a local table of just
// the colours used. A local table's smaller indices seldom pay for it:
// code widths differ only until the dictionary passes 64 entries.
void TGifEncoder::addTables(std::vector<TTableChoice>& tables, const TQuantizedFrame& frame,
                            const std::vector<uint8_t>& indices) const {
    if (std::optional<TTableChoice> global = m_global.Fit(frame, indices)) tables.push_back(std::move(*global));
    else tables.push_back(LocalTable(frame, indices));
}

size_t TGifEncoder::cost(const TChoice& choice) { return choice.Data.size() + choice.Table.TableBytes(); }

// The smallest of the ways to write the rectangle. They are compared
// coded, a large rectangle by a sample of its rows, and the winner is then
// coded in full, through the lossy coder when that is asked for.
TGifEncoder::TChoice TGifEncoder::encodeSmallest(std::vector<TTableChoice> tables, const TRectTruth& truth,
                                                 int32_t width) {
    if (tables.size() == 1) return encode(std::move(tables[0]), truth, truth.Lossy);
    const bool sampled = tables[0].Indices.size() >= kSampleFrom;
    // Trying harder, the ways are ranked coded as the winner will be: a way
    // that codes smallest exactly may not once colours trade. Measured on
    // panned photographs, 4 % smaller at 0.1 dB better; High skips it, it
    // would cost a third more time there for a tenth of a percent.
    const bool lossyTrials = truth.Lossy > 0 && optimizesThoroughly(m_settings);
    TRectTruth exact, sample;
    if (lossyTrials && sampled) {
        sample.Lossy = truth.Lossy;
        sample.Colours = sampleRowsOf(truth.Colours, width);
        sample.Changed = sampleRowsOf(truth.Changed, width);
    }
    const TRectTruth& trialTruth = !lossyTrials ? exact : (sampled ? sample : truth);
    std::vector<std::optional<TChoice>> trials(tables.size());
    const auto trial = [&](size_t first) {
        for (size_t i = first; i < tables.size(); i += 2)
            trials[i] = encode(sampled ? sampleRows(tables[i], width) : tables[i], trialTruth, trialTruth.Lossy);
    };
    // Half the trials on a thread of their own: writing is the longer
    // task of the two that share the machine's cores.
    std::exception_ptr failure;
    const bool started = m_trials.Run([&] {
        try {
            trial(1);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (!started) trial(1);
    try {
        trial(0);
    } catch (...) {
        if (started) m_trials.Wait();
        throw;
    }
    if (started) m_trials.Wait();
    if (failure) std::rethrow_exception(failure);
    size_t best = 0;
    for (size_t i = 1; i < trials.size(); ++i)
        if (cost(*trials[i]) < cost(*trials[best])) best = i;
    if (!sampled && (truth.Lossy == 0 || lossyTrials)) return std::move(*trials[best]);
    return encode(std::move(tables[best]), truth, truth.Lossy);
}

void TGifEncoder::writeFrame(const TPending& pending, const TFrameRect& cleared, bool animated) {
    const TQuantizedFrame& frame = pending.Frame;
    if (m_written == 0) writeHead(frame, animated);
    const uint8_t disposal = cleared.Empty() ? kDisposalNone : kDisposalBackground;
    const bool optimize = optimizes(m_settings) && m_written > 0;
    TFrameRect rect{0, 0, m_width, m_height};
    TSettled settled;
    const bool moving = m_lossy > 0 && mostlyMoves(pending.Source);
    if (optimize) {
        TSettleRule rule;
        rule.Bound2 = LossyBound(m_lossy);
        // Until a lossy trade was made the screen shows every frame exactly.
        rule.Still = m_traded;
        // A moving picture is coded lossy in every setting that has one.
        if (moving) rule.Worsening2 = LossyWorsening(m_lossy);
        settled = SettledPixels(m_screen, frame, pending.Source, m_lastSource, rule);
        rect = ChangedRect(m_screen, frame, settled).United(cleared);
    }
    if (rect.Empty()) rect = TFrameRect{0, 0, 1, 1};

    const std::vector<uint8_t> dense = RectIndices(frame, rect, m_screen, 0);
    std::vector<TTableChoice> tables;
    addTables(tables, frame, dense);
    if (optimize && frame.TransparentIndex >= 0) {
        for (const int32_t minRun : optimizesThoroughly(m_settings) ? std::span<const int32_t>(kHoleRuns) : std::span<const int32_t>(kQuickHoleRuns)) {
            const std::vector<uint8_t> holes = RectIndices(frame, rect, m_screen, minRun, settled);
            // Holes only pay where there are a fair number of them.
            size_t count = 0;
            for (size_t i = 0; i < holes.size(); ++i) count += holes[i] != dense[i];
            if (count * 16 < holes.size()) break;
            addTables(tables, frame, holes);
        }
    }
    const TRectTruth& truth = rectTruth(pending.Source, rect, moving);
    m_traded = m_traded || truth.Lossy > 0;
    const TChoice best = encodeSmallest(std::move(tables), truth, rect.Width);
    const TTableChoice& table = best.Table;
    const bool transparent = table.Transparent >= 0;

    std::vector<uint8_t> bytes = {0x21, 0xF9, 0x04, static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0))};
    AppendUInt16(bytes, ClampToUInt16(pending.DelayCs));
    bytes.insert(bytes.end(), {static_cast<uint8_t>(transparent ? table.Transparent : 0), 0, 0x2C});
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Left));
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Top));
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Width));
    AppendUInt16(bytes, static_cast<uint16_t>(rect.Height));
    bytes.push_back(table.Global ? 0 : static_cast<uint8_t>(0x80 | (table.Bits - 1)));
    if (!table.Global) appendTable(bytes, table.Colours, table.Bits);
    bytes.insert(bytes.end(), best.Data.begin(), best.Data.end());
    write(bytes);

    // Only the optimiser looks at what the screen shows.
    if (optimizes(m_settings)) {
        DrawOnScreen(m_screen, m_width, rect, table.Indices, table.Colours, table.Transparent);
        if (disposal == kDisposalBackground) ClearOnScreen(m_screen, m_width, rect);
    }
    ++m_written;
}

void TGifEncoder::write(const std::vector<uint8_t>& bytes) {
    if (m_failed) return;
    if (m_out.Write(bytes.data(), bytes.size()) < bytes.size()) m_failed = true;
}

}  // namespace loopsmith
