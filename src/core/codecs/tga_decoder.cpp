/*
 * Decodes TGA images from the stream's remaining bytes, held whole: colour-mapped, true-colour and
 * greyscale, stored raw or run-length encoded. parseHeader reads and checks the 18-byte header,
 * and sizePlausible compares the pixel count with the bytes present before anything is allocated.
 * setParams then reports the file's format; unless only parameters are wanted, decodePixels pulls
 * one file row at a time from TgaPixelSource. TgaPixels converts each row into the raster, placing
 * it by the orientation bits and keeping alpha only when the header and any extension area declare
 * it. The result reaches the caller's image only after every row decodes.
 */
#include "codecs/tga_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "codecs/decoder_support.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr size_t kHeaderBytes = 18;
constexpr size_t kFooterBytes = 26;
// sizeof includes the terminating zero, so the comparison covers the 18 bytes at footer + 8,
// ending exactly at the file's end.
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";
// Offset of the attributes-type byte inside the extension area.
constexpr size_t kAttributesTypeOffset = 494;
// The attribute types under which the header's alpha bits are kept: 3 for alpha and 4 for
// premultiplied alpha.
constexpr int kAttributesAlpha = 3;
constexpr int kAttributesPremultiplied = 4;
// Every RLE packet takes at least two bytes and gives at most 128 pixels.
constexpr int64_t kMaxPixelsPerRleByte = 64;

// These are the values of the image type byte's low three bits.
enum TgaType { kMapped = 1, kTrueColour = 2, kGrey = 3 };

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// 5-bit channel to 8 bits, rounded to nearest.
uint8_t scale5(unsigned v) { return static_cast<uint8_t>((v * 255 + 15) / 31); }

struct TgaHeader {
    size_t idLength = 0;
    int mapType = 0;
    int type = 0;  // TgaType
    bool rle = false;
    // mapFirst, mapLength and mapEntryBits stay 0 unless the header says a map is present.
    size_t mapFirst = 0, mapLength = 0;
    int mapEntryBits = 0;
    int32_t width = 0, height = 0;
    int depth = 0;
    int alphaBits = 0;
    bool rightToLeft = false, topDown = false;

    // Bits round up to whole bytes: 15 bits take 2 bytes and 24 bits take 3.
    size_t pixelBytes() const { return (static_cast<size_t>(depth) + 7) / 8; }
    size_t mapEntryBytes() const { return (static_cast<size_t>(mapEntryBits) + 7) / 8; }
    // The ID field and the colour map come before the pixels. The map is skipped for any image
    // type that carries one.
    size_t dataOffset() const { return kHeaderBytes + idLength + mapLength * mapEntryBytes(); }
};

bool depthSupported(const TgaHeader& h) {
    switch (h.type) {
        case kMapped:
            // A mapped image needs a map to be present and non-empty; the index is 8 or 16 bits.
            return h.mapType == 1 && h.mapLength > 0 && (h.depth == 8 || h.depth == 16) &&
                   (h.mapEntryBits == 15 || h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32);
        case kTrueColour: return h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
        case kGrey: return h.depth == 8 || h.depth == 16;
        default: return false;
    }
}

bool parseHeader(std::span<const uint8_t> data, TgaHeader& h, TProgressContext& ctx) {
    if (data.size() < kHeaderBytes) return RejectTruncated(ctx, data.size());
    const uint8_t* p = data.data();
    h.idLength = p[0];
    h.mapType = p[1];
    h.type = p[2] & 7;
    h.rle = (p[2] & 8) != 0;
    // Only bits 0, 1 and 3 may be set, which allows types 0 to 3 plus the RLE flag. Type 0 passes
    // here and is refused by depthSupported.
    if ((p[2] & ~0x0B) != 0) return Reject(ctx, TReadError::Corrupt, "bad image type " + std::to_string(p[2]));
    if (h.mapType > 1) return Reject(ctx, TReadError::Corrupt, "bad colour map type " + std::to_string(h.mapType));
    if (h.mapType == 1) {
        h.mapFirst = le16(p + 3);
        h.mapLength = le16(p + 5);
        h.mapEntryBits = p[7];
    }
    h.width = le16(p + 12);
    h.height = le16(p + 14);
    h.depth = p[16];
    // In the descriptor byte, the low four bits count alpha bits, bit 4 mirrors rows, and bit 5
    // stores rows top down.
    h.alphaBits = p[17] & 0x0F;
    h.rightToLeft = (p[17] & 0x10) != 0;
    h.topDown = (p[17] & 0x20) != 0;
    // Both sides are read as 16-bit values, so only zero can fail here.
    if (h.width <= 0 || h.height <= 0)
        return Reject(ctx, TReadError::Corrupt, "bad image size " + SizeText(h.width, h.height));
    if (!depthSupported(h))
        return Reject(ctx, TReadError::Unsupported,
                      "type " + std::to_string(h.type) + " with " + std::to_string(h.depth) + " bits, map of " +
                          std::to_string(h.mapLength) + " entries of " + std::to_string(h.mapEntryBits) + " bits");
    // The ID field and the map must lie within the data before either is read.
    return h.dataOffset() <= data.size() || RejectTruncated(ctx, data.size());
}

bool sizePlausible(const TgaHeader& h, size_t dataBytes, size_t end, TProgressContext& ctx) {
    const int64_t pixels = int64_t{h.width} * h.height;
    const int64_t bytes = static_cast<int64_t>(dataBytes);
    // For example, 1000 x 1000 pixels need at least 15625 bytes when run-length encoded, but
    // 3,000,000 bytes raw at 24 bits.
    const bool fits = h.rle ? pixels <= bytes * kMaxPixelsPerRleByte
                            : pixels * static_cast<int64_t>(h.pixelBytes()) <= bytes;
    // Too large is reported ahead of too short.
    if (pixels > kTgaMaxPixels) return Reject(ctx, TReadError::TooLarge, "image size " + SizeText(h.width, h.height));
    return fits || RejectTruncated(ctx, end);
}

// The attributes type of a TGA 2.0 extension area, -1 without one.
int attributesType(std::span<const uint8_t> data) {
    if (data.size() < kHeaderBytes + kFooterBytes) return -1;
    const uint8_t* footer = data.data() + data.size() - kFooterBytes;
    if (std::memcmp(footer + 8, kFooterSignature, sizeof kFooterSignature) != 0) return -1;
    const size_t extension = le32(footer);
    // An offset of 0 means there is no extension area. Otherwise the attributes byte at offset 494
    // must still lie inside the data.
    if (extension == 0 || extension >= data.size() || data.size() - extension <= kAttributesTypeOffset) return -1;
    return data[extension + kAttributesTypeOffset];
}

bool alphaDeclared(const TgaHeader& h, std::span<const uint8_t> data) {
    if (h.alphaBits == 0) return false;
    // Only 16- and 32-bit pixels or map entries have room for alpha; 15- and 24-bit ones have
    // none.
    const bool carries = h.type == kMapped ? h.mapEntryBits == 16 || h.mapEntryBits == 32 : h.depth == 16 || h.depth == 32;
    if (!carries) return false;
    const int attributes = attributesType(data);
    // With no extension area, the header's alpha bits are taken at their word.
    return attributes < 0 || attributes == kAttributesAlpha || attributes == kAttributesPremultiplied;
}

struct Colour {
    TRGB rgb;
    uint8_t alpha = 255;
};

Colour decodeColour(const uint8_t* p, int bits) {
    switch (bits) {
        case 15:
        case 16: {
            // Each 16-bit value holds one alpha bit and three 5-bit channels. For example, 0xFFFF
            // gives opaque white and 0x7FFF gives white with alpha 0.
            const unsigned v = le16(p);
            return {MakeRGB(scale5(v >> 10 & 31), scale5(v >> 5 & 31), scale5(v & 31)),
                    static_cast<uint8_t>(v & 0x8000 ? 255 : 0)};
        }
        case 24: return {TRGB{p[0], p[1], p[2]}, 255};
        default: return {TRGB{p[0], p[1], p[2]}, p[3]};
    }
}

std::vector<Colour> readColourMap(std::span<const uint8_t> data, const TgaHeader& h) {
    std::vector<Colour> map(h.mapLength);
    // The map starts right after the ID field; parseHeader has already checked that it lies within
    // the data.
    const uint8_t* p = data.data() + kHeaderBytes + h.idLength;
    for (size_t i = 0; i < h.mapLength; ++i, p += h.mapEntryBytes()) map[i] = decodeColour(p, h.mapEntryBits);
    return map;
}

// Pixels in file order. Packets may run on into the next row.
class TgaPixelSource {
public:
    TgaPixelSource(std::span<const uint8_t> data, bool rle, size_t pixelBytes)
        : m_data(data), m_rle(rle), m_pixelBytes(pixelBytes) {}

    // Fills `pixels` pixels of pixelBytes each. A packet left unfinished carries over, through
    // m_left, into the next call.
    bool next(uint8_t* row, size_t pixels) {
        if (!m_rle) return copy(row, pixels);
        for (size_t done = 0; done < pixels;) {
            if (m_left == 0 && !startPacket()) return false;
            const size_t take = std::min(m_left, pixels - done);
            uint8_t* out = row + done * m_pixelBytes;
            if (m_repeat) {
                for (size_t i = 0; i < take; ++i) std::memcpy(out + i * m_pixelBytes, m_value, m_pixelBytes);
            } else if (!copy(out, take)) {
                return false;
            }
            done += take;
            m_left -= take;
        }
        return true;
    }

    // A packet that reaches beyond the last pixel means the data is corrupt.
    bool endedCleanly() const { return m_left == 0; }

private:
    bool copy(uint8_t* out, size_t pixels) {
        const size_t bytes = pixels * m_pixelBytes;
        // m_pos never passes the data's size, so this subtraction cannot wrap.
        if (m_data.size() - m_pos < bytes) return false;
        std::memcpy(out, m_data.data() + m_pos, bytes);
        m_pos += bytes;
        return true;
    }

    bool startPacket() {
        if (m_pos >= m_data.size()) return false;
        const uint8_t head = m_data[m_pos++];
        // The low seven bits give the count minus one: 0x83 is a repeat packet of 4 pixels, and
        // 0x05 is 6 literal pixels.
        m_left = (head & 0x7Fu) + 1;
        m_repeat = (head & 0x80) != 0;
        // A repeat packet's single value is kept in m_value; a pixel is at most 4 bytes.
        return !m_repeat || copy(m_value, 1);
    }

    std::span<const uint8_t> m_data;
    bool m_rle;
    size_t m_pixelBytes;
    size_t m_pos = 0;
    size_t m_left = 0;
    bool m_repeat = false;
    uint8_t m_value[4] = {};
};

class TgaPixels {
public:
    TgaPixels(const TgaHeader& h, std::span<const uint8_t> data, TRaster& image)
        : m_h(h), m_image(image), m_keepAlpha(alphaDeclared(h, data)) {
        if (h.type == kMapped) m_map = readColourMap(data, h);
    }

    void storeRow(const uint8_t* in, int32_t fileRow) {
        // Rows are stored bottom up unless the descriptor says top down, so file row 0 becomes the
        // last raster row.
        const int32_t y = m_h.topDown ? fileRow : m_h.height - 1 - fileRow;
        uint8_t* out = m_image.Scanline(y);
        // Null when alpha is not kept, so no alpha plane is made.
        uint8_t* alpha = m_keepAlpha ? m_image.AlphaChannel().Scanline(y) : nullptr;
        const size_t bytes = m_h.pixelBytes();
        for (int32_t i = 0; i < m_h.width; ++i, in += bytes) {
            const size_t x = static_cast<size_t>(m_h.rightToLeft ? m_h.width - 1 - i : i);
            const Colour c = pixel(in);
            if (m_h.type == kGrey) {
                // A grey raster holds one byte per pixel.
                out[x] = c.rgb.g;
            } else {
                out[3 * x] = c.rgb.b, out[3 * x + 1] = c.rgb.g, out[3 * x + 2] = c.rgb.r;
            }
            if (alpha) alpha[x] = c.alpha;
        }
    }

private:
    Colour pixel(const uint8_t* p) const {
        switch (m_h.type) {
            case kMapped: {
                const size_t index = m_h.depth == 8 ? p[0] : le16(p);
                // An index outside the map shows black.
                if (index < m_h.mapFirst || index - m_h.mapFirst >= m_map.size()) return {};
                return m_map[index - m_h.mapFirst];
            }
            // At 16 bits, a grey pixel's second byte is its alpha.
            case kGrey: return {TRGB{p[0], p[0], p[0]}, m_h.depth == 16 ? p[1] : uint8_t{255}};
            default: return decodeColour(p, m_h.depth);
        }
    }

    const TgaHeader& m_h;
    TRaster& m_image;
    const bool m_keepAlpha;
    std::vector<Colour> m_map;
};

bool decodePixels(std::span<const uint8_t> data, const TgaHeader& h, TRaster& image, TProgressContext& ctx) {
    // The raster is sized before any row is read; sizePlausible has already bounded it.
    image.Allocate(h.width, h.height, h.type == kGrey ? px8g : px24RGB);
    TgaPixels pixels(h, data, image);
    TgaPixelSource source(data.subspan(h.dataOffset()), h.rle, h.pixelBytes());
    std::vector<uint8_t> row(static_cast<size_t>(h.width) * h.pixelBytes());
    for (int32_t r = 0; r < h.height; ++r) {
        // A row that runs out of bytes ends the decode as truncated.
        if (!source.next(row.data(), static_cast<size_t>(h.width))) return RejectTruncated(ctx, data.size());
        pixels.storeRow(row.data(), r);
    }
    DropUselessAlpha(image);
    // Checked only after the last row, because a packet may legitimately span rows.
    return source.endedCleanly() || Reject(ctx, TReadError::Corrupt, "a run goes past the last row");
}

void setParams(const TgaHeader& h, TIOParams& params) {
    params.ImageWidth = params.OriginalWidth = h.width;
    params.ImageHeight = params.OriginalHeight = h.height;
    // This is judged from the header's alpha bits alone, without the extension area.
    const bool alpha = h.alphaBits > 0;
    switch (h.type) {
        case kMapped:
            params.ChannelBits = h.depth;
            params.ChannelCount = 1;
            break;
        case kGrey:
            params.ChannelBits = 8;
            params.ChannelCount = h.depth == 16 && alpha ? 2 : 1;
            break;
        default:
            // 15- and 16-bit true colour report 5 bits per channel.
            params.ChannelBits = h.depth <= 16 ? 5 : 8;
            params.ChannelCount = alpha && (h.depth == 16 || h.depth == 32) ? 4 : 3;
            break;
    }
}

bool decodeTga(std::span<const uint8_t> data, TRaster& image, TIOParams& params, bool paramsOnly,
               TProgressContext& ctx) {
    TgaHeader h;
    // sizePlausible is given the bytes from the pixel data's start to the end of the file.
    if (!parseHeader(data, h, ctx) || !sizePlausible(h, data.size() - h.dataOffset(), data.size(), ctx)) return false;
    setParams(h, params);
    if (paramsOnly) return true;
    // Decoding goes into a local raster, so `image` is left untouched when decoding fails.
    TRaster decoded;
    if (!decodePixels(data, h, decoded, ctx)) return false;
    image = std::move(decoded);
    return true;
}

void readTga(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    // A TGA file holds a single image.
    params.SetImageCount(1);
    RunGuarded(ctx, [&] {
        std::vector<uint8_t> holder;
        return decodeTga(RemainingBytes(stream, holder), image, params, paramsOnly, ctx);
    });
}

}  // namespace

const TImageReader& TgaImageReader() {
    // Made on the first call; every call returns this same reader.
    static const TImageReader reader{readTga};
    return reader;
}

}  // namespace loopsmith
