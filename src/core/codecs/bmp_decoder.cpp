/*
 * Decodes BMP files and the DIB images inside icons into a TRaster. parseHeader reads the core or
 * info header into a BmpInfo and checks its depth and compression. The pixel offset and the
 * remaining byte count are then checked, and the TIOParams are filled; paramsOnly callers stop at
 * that point. Otherwise BmpPixels decodes by depth: 1-, 4- and 8-bit palette indices (packed or
 * RLE), 24-bit colour, or 16- and 32-bit masked fields. For icons, the AND mask or 32-bit alpha is
 * added afterwards. Allocation failures are caught by guarded and returned as TooLarge statuses
 * instead of escaping.
 */
#include "codecs/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "codecs/decoder_support.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Images above 2^28 pixels (268,435,456) are refused as too large.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
// An RLE pair of two bytes paints at most 255 pixels.
constexpr int64_t kRlePixelsPerByte = 128;
constexpr size_t kFileHeaderBytes = 14;
// Size of the 12-byte core header, whose fields are 16 bits wide.
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
// Larger header sizes are treated as corrupt rather than read.
constexpr uint32_t kMaxHeaderBytes = 4096;

// The BMP compression codes this decoder accepts.
enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One colour mask of a 16- or 32-bit pixel.
struct Channel {
    // The channel's mask as given, shift to its lowest set bit, and bits the count of contiguous
    // ones from there. For example, 0x03E0 gives shift 5 and bits 5. A zero mask leaves bits 0,
    // and value then returns 0.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        bits = std::countr_one(m >> shift);
    }
    // Narrow fields repeat their bits to fill a byte (so 5-bit 31 is 255),
    // wide ones keep their top 8 bits.
    uint8_t value(uint32_t pixel) const {
        if (!bits) return 0;
        // A 32-bit field would overflow the shift, so 0 minus 1 gives the all-ones mask instead.
        uint32_t v = (pixel >> shift) & ((bits >= 32 ? 0 : (uint32_t{1} << bits)) - 1);
        // For example, a 10-bit 1023 shifts right by 2 and becomes 255.
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        uint32_t out = 0;
        // For 5 bits, v = 16 (10000) repeats to 1000010000, and the shift ((8+4)/5)*5-8 = 2 leaves
        // 10000100 = 132. v = 31 gives 255 the same way.
        for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
        return static_cast<uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
    }
};

// Everything read from the headers that the later steps need, with offsets relative to the DIB's
// start.
struct BmpInfo {
    uint32_t headerBytes = 0;
    int32_t width = 0;
    int32_t height = 0;  // rows of the colour bitmap
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kRgb;
    uint32_t ppmX = 0, ppmY = 0;
    uint32_t coloursUsed = 0;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
    bool alphaMaskGiven = false;
    size_t maskBytes = 0;  // masks stored after a 40-byte header
    size_t paletteOffset = 0;
    // Palette entries are 4 bytes, except after a core header, where they are 3.
    size_t paletteEntryBytes = 4;
    int paletteCount = 0;
    size_t base = 0;  // bytes before the DIB, for the offsets a reason names
};

// Core header sizes are unsigned 16-bit, so these images are never top-down and compression stays
// kRgb.
bool readCoreHeader(std::span<const uint8_t> dib, BmpInfo& info, TReadStatus& why) {
    if (dib.size() < kCoreHeaderBytes) return RejectTruncated(why, info.base + dib.size());
    info.width = le16(&dib[4]);
    info.height = le16(&dib[6]);
    info.bitCount = le16(&dib[10]);
    info.paletteEntryBytes = 3;
    return true;
}

// Info headers of every size (OS/2 2.x from 16 bytes, Windows 40 to 124);
// fields past the header's end read as 0.
bool readInfoHeader(std::span<const uint8_t> dib, BmpInfo& info, TReadStatus& why) {
    // h is zero-filled, so a short header reads 0 for the fields it lacks. parseHeader has already
    // checked that dib holds headerBytes.
    std::array<uint8_t, 124> h{};
    std::memcpy(h.data(), dib.data(), std::min<size_t>(info.headerBytes, h.size()));
    const auto height = static_cast<int32_t>(le32(&h[8]));
    info.width = static_cast<int32_t>(le32(&h[4]));
    // INT32_MIN cannot be negated to a positive height.
    if (height == INT32_MIN) return Reject(why, TReadError::Corrupt, "bad image height " + std::to_string(height));
    info.topDown = height < 0;
    info.height = height < 0 ? -height : height;
    info.bitCount = le16(&h[14]);
    info.compression = le32(&h[16]);
    info.ppmX = le32(&h[24]);
    info.ppmY = le32(&h[28]);
    info.coloursUsed = le32(&h[32]);
    const bool fields = info.compression == kBitFields || info.compression == kAlphaBitFields;
    // OS/2 2.x headers use 3 and 4 for Huffman and RLE24.
    if (info.headerBytes != kInfoHeaderBytes && info.headerBytes < 52 && info.compression > kRle4)
        return Reject(why, TReadError::Unsupported, "OS/2 compression " + std::to_string(info.compression));
    // After a 40-byte header the masks follow it in the file. Copying them into h at offset 40
    // lets the same reads serve both layouts, and maskBytes pushes the palette further along.
    if (fields && info.headerBytes == kInfoHeaderBytes) {
        info.maskBytes = info.compression == kAlphaBitFields ? 16 : 12;
        if (dib.size() < info.headerBytes + info.maskBytes) return RejectTruncated(why, info.base + dib.size());
        std::memcpy(&h[40], &dib[info.headerBytes], info.maskBytes);
    }
    if (fields)
        for (size_t i = 0; i < 4; ++i) info.masks[i] = le32(&h[40 + 4 * i]);
    // An alpha mask counts only when compression 6 declares it or the header is long enough (56 or
    // more) to hold one, and only when it is nonzero.
    info.alphaMaskGiven = fields && (info.compression == kAlphaBitFields || info.headerBytes >= 56) && info.masks[3];
    return true;
}

// Used only when no red, green or blue mask was read, as with compression kRgb: 16 bits default to
// 5-5-5 and 32 bits to 8-8-8, both without alpha.
void setDefaultMasks(BmpInfo& info) {
    const bool given = info.masks[0] | info.masks[1] | info.masks[2];
    if (given) return;
    if (info.bitCount == 16) info.masks = {0x7C00, 0x03E0, 0x001F, 0};
    else info.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    info.alphaMaskGiven = false;
}

// Lists the depth and compression pairs the decoder can read; anything else is refused as
// unsupported.
bool depthAndCompressionValid(const BmpInfo& info) {
    switch (info.bitCount) {
        case 1: return info.compression == kRgb;
        case 4: return info.compression == kRgb || info.compression == kRle4;
        case 8: return info.compression == kRgb || info.compression == kRle8;
        case 24: return info.compression == kRgb;
        case 16:
        case 32: return info.compression == kRgb || info.compression == kBitFields || info.compression == kAlphaBitFields;
        default: return false;
    }
}

bool depthKnown(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// The checks run in order: header size, then dimensions, then depth, then the depth and
// compression pair.
bool parseHeader(std::span<const uint8_t> dib, BmpInfo& info, TReadStatus& why) {
    if (dib.size() < 4) return RejectTruncated(why, info.base + dib.size());
    info.headerBytes = le32(dib.data());
    if (info.headerBytes == kCoreHeaderBytes) {
        if (!readCoreHeader(dib, info, why)) return false;
    } else if (info.headerBytes < 16 || info.headerBytes > kMaxHeaderBytes) {
        return Reject(why, TReadError::Corrupt, "bad header size " + std::to_string(info.headerBytes));
    } else if (info.headerBytes > dib.size()) {
        return RejectTruncated(why, info.base + dib.size());
    } else if (!readInfoHeader(dib, info, why)) {
        return false;
    }
    if (info.width <= 0 || info.height <= 0)
        return Reject(why, TReadError::Corrupt, "bad image size " + SizeText(info.width, info.height));
    if (!depthKnown(info.bitCount)) return Reject(why, TReadError::Corrupt, "bad bit count " + std::to_string(info.bitCount));
    if (!depthAndCompressionValid(info))
        return Reject(why, TReadError::Unsupported,
                      "compression " + std::to_string(info.compression) + " with " + std::to_string(info.bitCount) + " bits");
    if (info.bitCount == 16 || info.bitCount == 32) setDefaultMasks(info);
    info.paletteOffset = info.headerBytes + info.maskBytes;
    // A colours-used count is honoured only when it lies between 1 and 2^bits - 1. For 8 bits, 0
    // or 300 gives 256 and 16 gives 16.
    if (info.bitCount <= 8) {
        const uint32_t full = 1u << info.bitCount;
        info.paletteCount = static_cast<int>(info.coloursUsed > 0 && info.coloursUsed < full ? info.coloursUsed : full);
    }
    return true;
}

// Stops at the end of the data, so a cut-off palette comes back shorter. Each entry's first three
// bytes are taken in file order.
std::vector<TRGB> readPalette(std::span<const uint8_t> dib, const BmpInfo& info) {
    std::vector<TRGB> palette;
    for (int i = 0; i < info.paletteCount; ++i) {
        const size_t at = info.paletteOffset + static_cast<size_t>(i) * info.paletteEntryBytes;
        if (at + 3 > dib.size()) break;
        palette.push_back(TRGB{dib[at], dib[at + 1], dib[at + 2]});
    }
    return palette;
}

// Rows are padded to whole 32-bit words. For example, width 3 at 24 bits is 72 bits, which pads to
// 12 bytes.
size_t rowStride(int32_t width, int bits) { return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4; }

// Bytes the uncompressed rows need; the last row's padding may be missing.
uint64_t pixelBytes(const BmpInfo& info) {
    // For example, 3×2 at 24 bits needs 12 bytes for the first row plus 9 for the last, 21 in all.
    const uint64_t used = (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.bitCount) + 7) / 8;
    return rowStride(info.width, info.bitCount) * static_cast<uint64_t>(info.height - 1) + used;
}

// `end` is where the data ends, for the reason.
bool sizePlausible(const BmpInfo& info, size_t bytesLeft, size_t end, TReadStatus& why) {
    // A two-byte RLE pair paints at most 255 pixels, so each byte is allowed 128. A 100×100 RLE
    // image therefore needs at least 79 bytes (79×128 = 10112). Uncompressed data must hold
    // pixelBytes in full.
    const int64_t pixels = int64_t{info.width} * info.height;
    if (pixels > kMaxPixels) return Reject(why, TReadError::TooLarge, "image size " + SizeText(info.width, info.height));
    const bool fits = info.compression == kRle4 || info.compression == kRle8
                          ? pixels <= static_cast<int64_t>(std::max<size_t>(bytesLeft, 2)) * kRlePixelsPerByte
                          : pixelBytes(info) <= bytesLeft;
    return fits || RejectTruncated(why, end);
}

// An inch is 0.0254 m, and the +5000 rounds to the nearest value. For example, 2835 ppm gives 72
// dpi.
int32_t dpiFromPpm(uint32_t ppm) { return static_cast<int32_t>((uint64_t{ppm} * 254 + 5000) / 10000); }

int widestMask(const BmpInfo& info) {
    return std::max({Channel(info.masks[0]).bits, Channel(info.masks[1]).bits, Channel(info.masks[2]).bits});
}

void fillParams(const BmpInfo& info, TIOParams& params) {
    params.ImageWidth = params.OriginalWidth = info.width;
    params.ImageHeight = params.OriginalHeight = info.height;
    params.ChannelCount = info.bitCount <= 8 ? 1 : 3;
    // Palette images report the index depth, 24-bit reports 8, and masked depths report their
    // widest colour mask.
    params.ChannelBits = info.bitCount <= 8 ? info.bitCount : info.bitCount == 24 ? 8 : widestMask(info);
    if (info.alphaMaskGiven) params.ChannelCount = 4;
    if (info.ppmX > 0 && info.ppmY > 0) {
        params.DotsPerInchX = dpiFromPpm(info.ppmX);
        params.DotsPerInchY = dpiFromPpm(info.ppmY);
    }
    params.SetImageCount(1);
}

// Only an exact black-then-white pair lets 1-bit rows be copied straight into a px1g raster.
bool isBlackWhite(const std::vector<TRGB>& palette) {
    return palette.size() == 2 && palette[0] == TRGB{} && palette[1] == TRGB{255, 255, 255};
}

// Decodes the pixel rows of one DIB into image. It holds references to info, the pixel bytes and
// the image, so all three must outlive it.
class BmpPixels {
public:
    BmpPixels(const BmpInfo& info, std::span<const uint8_t> bits, TRaster& image)
        : m_info(info), m_bits(bits), m_image(image) {}

    // The file offset where the RLE data ran out, when it did.
    size_t truncatedAt = 0;

    bool decode(const std::vector<TRGB>& palette) {
        if (m_info.bitCount <= 8) {
            const bool bw = m_info.bitCount == 1 && isBlackWhite(palette);
            m_image.Allocate(m_info.width, m_info.height, bw ? px1g : px8p);
            // An empty palette becomes a one-entry palette, so every index still has an entry to
            // map to.
            if (!bw) m_image.Palette() = palette.empty() ? std::vector<TRGB>{TRGB{}} : palette;
            if (m_info.compression == kRle8 || m_info.compression == kRle4) return decodeRle();
            bw ? copyBitRows() : unpackIndexRows();
            return true;
        }
        m_image.Allocate(m_info.width, m_info.height, px24RGB);
        if (m_info.bitCount == 24) copyColourRows();
        else decodeFieldRows();
        return true;
    }

private:
    // Bottom-up files store the last row first. For example, with height 4, file row 0 lands in
    // raster row 3.
    int32_t rasterRow(int32_t fileRow) const { return m_info.topDown ? fileRow : m_info.height - 1 - fileRow; }
    const uint8_t* fileRow(int32_t y) const { return m_bits.data() + rowStride(m_info.width, m_info.bitCount) * static_cast<size_t>(y); }

    void copyBitRows() {
        const int32_t w = m_info.width;
        for (int32_t y = 0; y < m_info.height; ++y) {
            uint8_t* out = m_image.Scanline(rasterRow(y));
            std::memcpy(out, fileRow(y), m_image.RowBytes());
            // Clears the bits past the width in the row's last byte. For w = 10 the mask is 0xC0,
            // which keeps two bits.
            if (w % 8) out[w / 8] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
        }
    }

    void unpackIndexRows() {
        const int bits = m_info.bitCount;
        const int perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int32_t y = 0; y < m_info.height; ++y) {
            const uint8_t* in = fileRow(y);
            uint8_t* out = m_image.Scanline(rasterRow(y));
            for (int32_t x = 0; x < m_info.width; ++x) {
                // Pixels are packed most significant bits first: at 4 bits, x = 0 reads the high
                // nibble (shift 4) and x = 1 the low nibble (shift 0).
                const int shift = 8 - bits * (x % perByte + 1);
                out[x] = static_cast<uint8_t>((in[x / perByte] >> shift) & mask);
            }
        }
    }

    // File bytes are copied as they are, matching decodeFieldRows, which also writes blue first.
    void copyColourRows() {
        const size_t used = static_cast<size_t>(m_info.width) * 3;
        for (int32_t y = 0; y < m_info.height; ++y) std::memcpy(m_image.Scanline(rasterRow(y)), fileRow(y), used);
    }

    void decodeFieldRows() {
        const Channel red(m_info.masks[0]), green(m_info.masks[1]), blue(m_info.masks[2]), alpha(m_info.masks[3]);
        const int bytes = m_info.bitCount / 8;
        bool anyAlpha = false;
        // Creates the alpha plane once before the loop, so each row can fetch its scanline from
        // it.
        if (m_info.alphaMaskGiven) m_image.AlphaChannel();
        for (int32_t y = 0; y < m_info.height; ++y) {
            const uint8_t* in = fileRow(y);
            uint8_t* out = m_image.Scanline(rasterRow(y));
            uint8_t* a = m_info.alphaMaskGiven ? m_image.AlphaChannel().Scanline(rasterRow(y)) : nullptr;
            for (int32_t x = 0; x < m_info.width; ++x, in += bytes, out += 3) {
                const uint32_t pixel = bytes == 2 ? le16(in) : le32(in);
                out[0] = blue.value(pixel);
                out[1] = green.value(pixel);
                out[2] = red.value(pixel);
                if (a) {
                    a[x] = alpha.value(pixel);
                    anyAlpha |= a[x] != 0;
                }
            }
        }
        // Writers that leave every alpha at 0 meant an opaque picture.
        if (m_info.alphaMaskGiven && !anyAlpha) m_image.RemoveAlphaChannel();
    }

    // Drops pixels past the right or bottom edge, so overflowing runs and deltas do no harm. x is
    // 64-bit because deltas can push it past any row width.
    void put(int64_t x, int32_t y, int index) {
        if (x < m_info.width && y < m_info.height) m_image.Scanline(rasterRow(y))[x] = static_cast<uint8_t>(index);
    }

    // Runs, absolute runs, end of line, delta and end of bitmap. Skipped
    // pixels keep index 0; data ending before the end-of-bitmap code while
    // rows remain is truncation.
    bool decodeRle() {
        const bool four = m_info.compression == kRle4;
        const size_t n = m_bits.size();
        size_t pos = 0;
        int64_t x = 0;
        int32_t y = 0;
        while (y < m_info.height) {
            if (pos + 2 > n) return ranOut();
            const int count = m_bits[pos], code = m_bits[pos + 1];
            pos += 2;
            if (count > 0) {
                // In RLE4 the two nibbles of code alternate, high first.
                for (int i = 0; i < count; ++i, ++x) put(x, y, four ? (i % 2 ? code & 15 : code >> 4) : code);
            } else if (code == 0) {
                x = 0;
                ++y;
            } else if (code == 1) {
                // The end-of-bitmap code stops decoding at once; rows not yet reached keep index
                // 0.
                return true;
            } else if (code == 2) {
                if (pos + 2 > n) return ranOut();
                x += m_bits[pos];
                y += m_bits[pos + 1];
                pos += 2;
            } else {
                // In RLE4 two pixels share a byte, so code 5 needs 3 bytes.
                const size_t bytes = four ? (static_cast<size_t>(code) + 1) / 2 : static_cast<size_t>(code);
                if (pos + bytes > n) return ranOut();
                for (int i = 0; i < code; ++i, ++x) {
                    const uint8_t b = m_bits[pos + (four ? static_cast<size_t>(i) / 2 : static_cast<size_t>(i))];
                    put(x, y, four ? (i % 2 ? b & 15 : b >> 4) : b);
                }
                // Absolute runs are padded to an even byte count: RLE8 code 3 advances 4 bytes.
                pos += (bytes + 1) & ~size_t{1};
            }
        }
        return true;
    }

    bool ranOut() {
        // This offset is relative to the pixel data; decodeDib adds the base and pixel offset to
        // turn it into a file position.
        truncatedAt = m_bits.size();
        return false;
    }

    const BmpInfo& m_info;
    std::span<const uint8_t> m_bits;
    TRaster& m_image;
};

// The AND mask of an icon: 1 bits are transparent.
void applyAndMask(std::span<const uint8_t> mask, const BmpInfo& info, TRaster& image) {
    TRaster& alpha = image.AlphaChannel();
    // Each mask row is padded like a 1-bit bitmap. The image must already be allocated by
    // decodeDib.
    const size_t stride = rowStride(info.width, 1);
    bool any = false;
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t* in = mask.data() + stride * static_cast<size_t>(y);
        uint8_t* out = alpha.Scanline(info.topDown ? y : info.height - 1 - y);
        for (int32_t x = 0; x < info.width; ++x) {
            const bool clear = (in[x / 8] >> (7 - x % 8)) & 1;
            out[x] = clear ? 0 : 255;
            any |= clear;
        }
    }
    if (!any) image.RemoveAlphaChannel();
}

// The fourth byte of an icon's 32-bit pixels, when any of them is set.
bool applyIconAlpha(std::span<const uint8_t> bits, const BmpInfo& info, TRaster& image) {
    const size_t stride = rowStride(info.width, 32);
    bool any = false;
    // The scan stops at the first nonzero alpha byte. If all of them are 0, the caller falls back
    // to the AND mask.
    for (int32_t y = 0; y < info.height && !any; ++y)
        for (int32_t x = 0; x < info.width && !any; ++x) any = bits[stride * static_cast<size_t>(y) + 4 * static_cast<size_t>(x) + 3] != 0;
    if (!any) return false;
    TRaster& alpha = image.AlphaChannel();
    for (int32_t y = 0; y < info.height; ++y) {
        uint8_t* out = alpha.Scanline(info.topDown ? y : info.height - 1 - y);
        for (int32_t x = 0; x < info.width; ++x) out[x] = bits[stride * static_cast<size_t>(y) + 4 * static_cast<size_t>(x) + 3];
    }
    return true;
}

bool decodeDib(std::span<const uint8_t> dib, const BmpInfo& info, size_t pixelOffset, TRaster& image, TReadStatus& why) {
    if (pixelOffset > dib.size()) return RejectTruncated(why, info.base + dib.size());
    BmpPixels pixels(info, dib.subspan(pixelOffset), image);
    // Palette entries are read even for deep images; paletteCount is 0 there, so the palette is
    // empty.
    if (pixels.decode(readPalette(dib, info))) return true;
    return RejectTruncated(why, info.base + pixelOffset + pixels.truncatedAt);
}

template <class Fn>
TReadStatus guarded(Fn&& fn) {
    // Turns allocation failures inside fn into TooLarge statuses.
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return ReadFailure(TReadError::TooLarge, "out of memory");
    } catch (const std::length_error&) {
        return ReadFailure(TReadError::TooLarge);
    }
}

void readBmpImage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ctx.Report(0);
    // An abort requested before reading leaves the image and params untouched.
    if (ctx.AbortFlag) return;
    std::vector<uint8_t> storage;
    TReadStatus status = guarded([&] { return DecodeBmp(StreamBytes(stream, storage), image, params, paramsOnly); });
    if (!status.Ok()) ctx.Fail(status.Error, std::move(status.Detail));
    else ctx.Report(100);
}

}  // namespace

std::span<const uint8_t> StreamBytes(TStream& stream, std::vector<uint8_t>& storage) {
    const int64_t at = stream.Position();
    const std::span<const uint8_t> contents = stream.Contents();
    // In-memory contents are used from the current position without copying; a position outside
    // them gives an empty span. Otherwise the rest of the stream is read into storage, which is
    // shrunk to what Read returned.
    if (!contents.empty()) return at >= 0 && static_cast<uint64_t>(at) < contents.size() ? contents.subspan(static_cast<size_t>(at)) : std::span<const uint8_t>{};
    storage.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Size() - at)));
    storage.resize(stream.Read(storage.data(), storage.size()));
    return storage;
}

TReadStatus DecodeBmp(std::span<const uint8_t> file, TRaster& image, TIOParams& params, bool paramsOnly) {
    // The signature is checked only when two bytes exist; shorter input is reported as truncated
    // instead.
    if (file.size() >= 2 && (file[0] != 'B' || file[1] != 'M')) return ReadFailure(TReadError::Corrupt, "no BM signature");
    if (file.size() < kFileHeaderBytes) return ReadFailure(TReadError::Truncated, TruncatedAtByte(file.size()));
    const std::span<const uint8_t> dib = file.subspan(kFileHeaderBytes);
    BmpInfo info;
    info.base = kFileHeaderBytes;
    TReadStatus why;
    if (!parseHeader(dib, info, why)) return why;
    const size_t computed = info.paletteOffset + static_cast<size_t>(info.paletteCount) * info.paletteEntryBytes;
    // A pixel offset inside the header or past the end is a writer's slip;
    // the pixels then follow the palette.
    const uint32_t declared = le32(&file[10]);
    size_t offset = computed;
    // The declared offset is used only between the headers' end and the file's end. For example,
    // with a 40-byte header and a 256-colour palette both give 1064 within the DIB, while a
    // declared 20 falls back to the computed offset.
    if (declared >= kFileHeaderBytes + info.headerBytes && declared < file.size()) offset = declared - kFileHeaderBytes;
    if (offset > dib.size()) return ReadFailure(TReadError::Truncated, TruncatedAtByte(file.size()));
    if (!sizePlausible(info, dib.size() - offset, file.size(), why)) return why;
    fillParams(info, params);
    // Parameters only: the status is still ok and the image is not touched.
    if (paramsOnly) return why;
    return guarded([&] {
        // decodeDib reports failure through why, which is returned either way.
        decodeDib(dib, info, offset, image, why);
        return why;
    });
}

// An icon DIB has no file header, so base stays 0 and offsets are relative to the DIB.
TReadStatus DecodeIconBitmap(std::span<const uint8_t> dib, TRaster& image, TIOParams& params, bool paramsOnly) {
    BmpInfo info;
    TReadStatus why;
    if (!parseHeader(dib, info, why)) return why;
    if (info.compression == kRle4 || info.compression == kRle8)
        return ReadFailure(TReadError::Unsupported, "RLE compression in an icon");
    // The height counts the colour bitmap and the AND mask below it.
    info.height /= 2;
    if (info.height <= 0) return ReadFailure(TReadError::Corrupt, "bad image size " + SizeText(info.width, info.height));
    info.topDown = false;
    const size_t offset = info.paletteOffset + static_cast<size_t>(info.paletteCount) * info.paletteEntryBytes;
    const uint64_t colourBytes = rowStride(info.width, info.bitCount) * static_cast<uint64_t>(info.height);
    const uint64_t maskBytes = rowStride(info.width, 1) * static_cast<uint64_t>(info.height);
    if (int64_t{info.width} * info.height > kMaxPixels)
        return ReadFailure(TReadError::TooLarge, "image size " + SizeText(info.width, info.height));
    // Both the colour rows and the full AND mask must fit before anything is decoded.
    if (offset > dib.size() || colourBytes + maskBytes > dib.size() - offset)
        return ReadFailure(TReadError::Truncated, TruncatedAtByte(dib.size()));
    fillParams(info, params);
    // 32-bit icons report four channels even if no alpha byte later turns out to be set.
    if (info.bitCount == 32) params.ChannelCount = 4;
    if (paramsOnly) return why;
    return guarded([&] {
        if (!decodeDib(dib, info, offset, image, why)) return why;
        const std::span<const uint8_t> bits = dib.subspan(offset);
        // Nonzero alpha bytes in a 32-bit icon take precedence, and the AND mask is then not read.
        if (info.bitCount == 32 && applyIconAlpha(bits, info, image)) return why;
        applyAndMask(bits.subspan(static_cast<size_t>(colourBytes)), info, image);
        return why;
    });
}

const TImageReader& BmpImageReader() {
    // One reader is built on first use and shared by every call.
    static const TImageReader reader{readBmpImage};
    return reader;
}

}  // namespace loopsmith
