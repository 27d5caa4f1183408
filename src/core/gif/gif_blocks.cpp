/*
 * Turns a raster into the parts of a GIF image. TGifFrame picks a working image in a layout the
 * encoder path accepts and keeps one palette index per pixel. One-bit frames skip the quantizer,
 * with white at index 1. Other frames get their palette filled through the quantizer, and partly
 * transparent pixels go to the slot after the last colour. The free functions append the
 * byte-level blocks around that data: graphic control, image descriptor, comment and loop
 * extensions, with 16-bit little-endian fields clamped to their range. EncodeGifImageData hands
 * the indices to an LZW encoder, and WriteChecked reports a short write through the abort flag.
 */
#include "gif/gif_blocks.h"

#include <algorithm>
#include <cstdlib>

#include "gif/gif_format.h"
#include "gif/lzw_encoder.h"
#include "quant/quantizer.h"
#include "util/stream.h"

namespace loopsmith {

// Depths outside 1 to 8 fall back to 8: 0 or 24 give 8, while 4 stays 4.
int32_t GifColourDepth(int32_t channelBits) { return channelBits >= 1 && channelBits <= 8 ? channelBits : 8; }

// Negatives become 0 and anything above 65535 becomes 65535, such as a GifDelay of 70000.
uint16_t ClampToUInt16(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535)); }

namespace {

// Up to `limit` distinct colours in scan order; stops at limit + 1.
std::vector<TRGB> distinctColours(const TRaster& image, size_t limit) {
    // The linear search per pixel stays cheap because the list is cut off at limit + 1 entries,
    // which tells the caller there are more than limit.
    std::vector<TRGB> found;
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            TRGB c = image.PixelRGB(x, y);
            if (std::find(found.begin(), found.end(), c) != found.end()) continue;
            found.push_back(c);
            if (found.size() > limit) return found;
        }
    return found;
}

// Two colours at most: the darker one is bit 0. A single colour is white
// when it is bright, so a uniform light frame does not come out black.
TRaster twoColourCopy(const TRaster& image, const std::vector<TRGB>& colours) {
    TRaster bw(image.Width(), image.Height(), px1g);
    // Only an image without pixels yields no colours.
    if (colours.empty()) return bw;
    const bool single = colours.size() == 1;
    // With one colour every pixel gets the same bit: white when its luminance is at least 128.
    const bool singleWhite = single && Luminance(colours[0]) >= 128;
    // Of two colours the brighter becomes white (bit 1); on equal luminance the second one found
    // wins.
    const TRGB white = !single && Luminance(colours[1]) < Luminance(colours[0]) ? colours[0] : colours.back();
    for (int32_t y = 0; y < image.Height(); ++y) {
        uint8_t* row = bw.Scanline(y);
        for (int32_t x = 0; x < image.Width(); ++x) {
            bool bit = single ? singleWhite : image.PixelRGB(x, y) == white;
            // Bits are packed most significant first: x = 10 sets 0x20 in byte 1.
            if (bit) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return bw;
}

}  // namespace

TGifFrame::TGifFrame(const TRaster& image, const TIOParams& params, bool forInsertion)
    : m_quantizerSettings{params.QuantizerMethod, params.QuantizerQuality} {
    m_bits = GifColourDepth(params.ChannelBits);
    // chooseWorkingImage may raise a one-bit insertion frame to 8 bits, so the colour count is
    // derived after it.
    chooseWorkingImage(image, forInsertion);
    m_hasAlpha = image.HasAlphaChannel();
    // With alpha the top slot is reserved for transparency: 8 bits give 255 colours, and index 255
    // is transparent.
    m_colourCount = (1 << m_bits) - (m_hasAlpha ? 1 : 0);
    buildIndices(image);
}

TGifFrame::~TGifFrame() = default;

void TGifFrame::chooseWorkingImage(const TRaster& image, bool forInsertion) {
    // m_working points at the caller's image unless a converted copy is made, so that image must
    // outlive the frame.
    m_working = &image;
    const TPixelLayout layout = image.PixelLayout();
    if (m_bits == 1) {
        if (layout == px1g) return;
        // Asking for 2 returns 3 colours as soon as a third is seen.
        std::vector<TRGB> colours = distinctColours(image, 2);
        if (colours.size() <= 2) {
            m_copy = std::make_unique<TRaster>(twoColourCopy(image, colours));
        } else if (forInsertion) {
            m_bits = 8;
        } else {
            m_copy = std::make_unique<TRaster>(image.Width(), image.Height(), px1g);
            m_copy->CopyAndConvert(image);
        }
    } else if (layout != px8p && layout != px24RGB) {
        m_copy = std::make_unique<TRaster>(image);
        m_copy->RemoveAlphaChannel();
        m_copy->ConvertTo(px24RGB);
    }
    if (m_copy) m_working = m_copy.get();
    // Covers the case raised from 1 to 8 bits above, where no copy was made and the caller's
    // layout may still be neither palette nor RGB.
    if (m_bits != 1 && m_working->PixelLayout() != px8p && m_working->PixelLayout() != px24RGB) {
        m_copy = std::make_unique<TRaster>(*m_working);
        m_copy->RemoveAlphaChannel();
        m_copy->ConvertTo(px24RGB);
        m_working = m_copy.get();
    }
}

void TGifFrame::buildIndices(const TRaster& image) {
    const TRaster& work = *m_working;
    const int32_t w = work.Width(), h = work.Height();
    // One index byte per pixel, row-major with stride w.
    m_indices.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (work.PixelLayout() == px1g) {
        m_palette[1] = MakeRGB(255, 255, 255);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = work.Scanline(y);
            uint8_t* out = m_indices.data() + static_cast<size_t>(y) * w;
            for (int32_t x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
        return;
    }
    // The quantizer works on the working image and gets m_palette's storage and the number of
    // colours it may use, which leaves the transparent slot free.
    m_quantizer = std::make_unique<TQuantizer>(work, m_palette.data(), m_colourCount, m_quantizerSettings);
    if (work.PixelLayout() == px8p) {
        indexPaletteImage(work);
    } else {
        for (int32_t y = 0; y < h; ++y)
            m_quantizer->IndexRow(work.Scanline(y), w, m_indices.data() + static_cast<size_t>(y) * w);
    }
    // Alpha comes from the caller's image, since the working copy may have lost it; any value
    // below 255 makes the pixel fully transparent.
    if (const TRaster* alpha = image.AlphaPlane()) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* a = alpha->Scanline(y);
            uint8_t* out = m_indices.data() + static_cast<size_t>(y) * w;
            for (int32_t x = 0; x < w; ++x)
                if (a[x] < 255) out[x] = static_cast<uint8_t>(m_colourCount);
        }
    }
}

// Palette bytes go out as they are, except those the table cannot hold
// (or that would land on the transparent slot): they take the nearest
// colour instead of an out-of-range code.
void TGifFrame::indexPaletteImage(const TRaster& work) {
    std::array<uint8_t, 256> remap{};
    for (int i = 0; i < 256; ++i) {
        // Bytes beyond the image's palette length are matched as an all-zero colour.
        TRGB colour = i < work.PaletteLength() ? work.PaletteEntry(i) : TRGB{};
        // With alpha at 8 bits the colour count is 255, so byte 255 maps to the nearest of entries
        // 0 to 254 instead of landing on the transparent slot.
        remap[i] = i < m_colourCount ? static_cast<uint8_t>(i) : nearestPaletteIndex(colour);
    }
    const int32_t w = work.Width();
    for (int32_t y = 0; y < work.Height(); ++y) {
        const uint8_t* row = work.Scanline(y);
        uint8_t* out = m_indices.data() + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) out[x] = remap[row[x]];
    }
}

uint8_t TGifFrame::nearestPaletteIndex(TRGB colour) const {
    // Sum of absolute channel differences: (10,20,30) against (12,18,30) scores 4. The first index
    // wins ties, and 0 is returned when there are no colours.
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < m_colourCount; ++i) {
        const TRGB& p = m_palette[static_cast<size_t>(i)];
        int d = std::abs(colour.r - p.r) + std::abs(colour.g - p.g) + std::abs(colour.b - p.b);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

uint8_t TGifFrame::IndexOfColour(TRGB colour) const {
    // For 24-bit images the quantizer's own lookup is used, matching how the pixels were indexed;
    // only its low byte is kept.
    if (m_working->PixelLayout() == px24RGB && m_quantizer)
        return static_cast<uint8_t>(m_quantizer->RGBIndex(colour) & 0xFF);
    return nearestPaletteIndex(colour);
}

uint8_t TGifFrame::TransparentIndex(const TIOParams& params) const {
    // An alpha frame uses the reserved slot; otherwise the index is that of GifTransparentColor,
    // which opaque pixels of that colour share.
    return m_hasAlpha ? static_cast<uint8_t>(m_colourCount) : IndexOfColour(params.GifTransparentColor);
}

void TGifFrame::AppendColourTable(TByteBuffer& out) const {
    // The table always has 2^bits entries, the transparent slot included: 8 bits write 768 bytes.
    for (int i = 0; i < (1 << m_bits); ++i) {
        const TRGB& c = m_palette[static_cast<size_t>(i)];
        out.insert(out.end(), {c.r, c.g, c.b});
    }
}

void AppendUInt16(TByteBuffer& out, uint16_t value) {
    // Little-endian: 0x1234 goes out as 0x34, 0x12.
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendGraphicControl(TByteBuffer& out, const TIOParams& params, uint8_t transparentIndex) {
    out.insert(out.end(), {kGifExtensionIntroducer, kGifGraphicControlLabel, 0x04});
    // Disposal fills bits 2 to 4 and transparency bit 0: disposal 2 with transparency gives 0x09.
    out.push_back(static_cast<uint8_t>(((params.GifDisposal & 7) << 2) | (params.GifTransparent ? 1 : 0)));
    AppendUInt16(out, ClampToUInt16(params.GifDelay));
    out.push_back(transparentIndex);
    // Block terminator.
    out.push_back(0);
}

void AppendImageDescriptor(TByteBuffer& out, const TIOParams& params, int32_t width, int32_t height,
                           int32_t localTableBits) {
    out.push_back(kGifImageSeparator);
    AppendUInt16(out, ClampToUInt16(params.GifLeft));
    AppendUInt16(out, ClampToUInt16(params.GifTop));
    AppendUInt16(out, ClampToUInt16(width));
    AppendUInt16(out, ClampToUInt16(height));
    // Interlace sets 0x40; a local table adds 0x80 with bits - 1 as its size, so 8 bits interlaced
    // gives 0xC7.
    uint8_t packed = params.GifInterlaced ? 0x40 : 0;
    if (localTableBits > 0) packed |= static_cast<uint8_t>(0x80 | (localTableBits - 1));
    out.push_back(packed);
}

// Each comment goes out in sub-blocks of at most 255 bytes; an empty one
// writes nothing, since a zero length would end the extension. Without any
// text there is no extension at all: GIF 89a wants at least one data
// sub-block, and giflib's DGifSlurp refuses a file whose comment has none.
void AppendCommentExtension(TByteBuffer& out, const std::vector<std::string>& comments) {
    const bool anyText = std::any_of(comments.begin(), comments.end(), [](const std::string& c) { return !c.empty(); });
    if (!anyText) return;
    out.insert(out.end(), {kGifExtensionIntroducer, kGifCommentLabel});
    for (const std::string& text : comments)
        for (size_t at = 0; at < text.size(); at += 255) {
            size_t n = std::min<size_t>(255, text.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
    // The zero-length sub-block ends the extension.
    out.push_back(0);
}

void AppendLoopExtension(TByteBuffer& out, uint16_t loopCount) {
    out.insert(out.end(), {kGifExtensionIntroducer, kGifApplicationLabel, uint8_t{kGifLoopApplicationSize}});
    out.insert(out.end(), kGifLoopApplication, kGifLoopApplication + kGifLoopApplicationSize);
    // One sub-block of three bytes: sub-block id 1, then the loop count.
    out.insert(out.end(), {0x03, 0x01});
    AppendUInt16(out, loopCount);
    // Block terminator.
    out.push_back(0);
}

void AppendLoopSetting(TByteBuffer& out, int32_t loop) {
    // Negative loop values count as forever, and values above kMaxLoopPlays are clamped.
    const int32_t plays = std::clamp(loop, 0, kMaxLoopPlays);
    // 0 finite repeats can only be had by leaving the extension out.
    if (plays == 1) return;
    // The stored count is repeats after the first play: 3 plays store 2, while 0 stores 0, meaning
    // forever.
    AppendLoopExtension(out, static_cast<uint16_t>(plays == 0 ? 0 : plays - 1));
}

void EncodeGifImageData(TStream& out, const TGifFrame& frame, const TIOParams& params) {
    // An encoder supplied in params replaces the default one.
    TGifLzwEncodeFunc encoder = params.GifLzwEncoder ? params.GifLzwEncoder : DefaultGifLzwEncoder;
    encoder(out, frame.Working().Height(), frame.Working().Width(), frame.Bits(), frame.Indices().data(),
            params.GifInterlaced);
}

void WriteChecked(TStream& stream, const TByteBuffer& bytes, TProgressContext& ctx) {
    // A short write only raises the abort flag; the caller decides whether to go on.
    if (stream.Write(bytes.data(), bytes.size()) < bytes.size()) ctx.AbortFlag = true;
}

}  // namespace loopsmith
