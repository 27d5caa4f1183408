/*
 * Decodes PCX pictures, and one page of a DCX file, from the stream's remaining bytes; each reader
 * runs its work inside RunGuarded and refuses through Reject or RejectTruncated. Both meet in
 * decodePage: parseHeader reads the 128-byte header and classify picks a shape, sizePlausible
 * bounds the size by the data before anything is allocated, and setParams fills the parameters.
 * Unless only parameters are wanted, decodePixels pulls plane rows from a PcxRowSource and
 * storeRow converts each into the raster's layout. The DCX reader first reads its offset table and
 * cuts out the chosen page.
 */
#include "codecs/pcx_decoder.h"

#include <algorithm>
#include <array>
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

// Pixel data starts right after this fixed header, which holds the 16-colour palette at offset 16.
constexpr size_t kHeaderBytes = 128;
constexpr uint8_t kManufacturer = 0x0A;
// The 256-colour palette at a page's end is this marker plus 256 RGB triples.
constexpr uint8_t kVgaPaletteMarker = 0x0C;
constexpr size_t kVgaPaletteBytes = 1 + 768;
// The first little-endian dword a DCX file must hold, before its page offsets.
constexpr uint32_t kDcxKey = 987654321;
// One two-byte RLE pair stands for at most 63 bytes.
constexpr int64_t kMaxBytesPerRleByte = 32;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The bytes from the stream's position to its end, in place for a memory
// stream; never more than the stream holds.
enum class PcxShape { BlackWhite, Indexed, Grey, Rgb, Rgba };

struct PcxHeader {
    int32_t width = 0, height = 0;
    int bitsPerPixel = 0, planes = 0;
    size_t bytesPerLine = 0;
    bool rle = false;
    int32_t dpiX = 0, dpiY = 0;
    PcxShape shape = PcxShape::Indexed;
    int indexBits = 0;  // bits of one palette index
};

// The plane layouts PCX writers produce; anything else is refused. One
// plane of 1 bit is black and white whatever the header palette says (many
// writers leave it zero); 8 bits without the closing palette are grey.
bool classify(PcxHeader& h, bool hasVgaPalette, TProgressContext& ctx) {
    const int bpp = h.bitsPerPixel, planes = h.planes;
    if (planes < 1) return Reject(ctx, TReadError::Corrupt, "bad plane count 0");
    if (bpp == 1 && planes == 1) h.shape = PcxShape::BlackWhite;
    else if (bpp == 1 && planes <= 4) h.shape = PcxShape::Indexed;
    else if ((bpp == 2 || bpp == 4) && planes == 1) h.shape = PcxShape::Indexed;
    else if (bpp == 8 && planes == 1) h.shape = hasVgaPalette ? PcxShape::Indexed : PcxShape::Grey;
    else if (bpp == 8 && planes == 3) h.shape = PcxShape::Rgb;
    else if (bpp == 8 && planes == 4) h.shape = PcxShape::Rgba;
    else
        return Reject(ctx, TReadError::Unsupported,
                      std::to_string(planes) + " planes of " + std::to_string(bpp) + " bits");
    // 1 bit in 4 planes gives 4-bit indices and 16 colours; 8 bits in 1 plane gives 256.
    h.indexBits = bpp * planes;
    return true;
}

bool hasVgaPalette(std::span<const uint8_t> page) {
    // The page must hold the header as well, so the marker lookup never reaches back before the
    // data.
    return page.size() >= kHeaderBytes + kVgaPaletteBytes && page[page.size() - kVgaPaletteBytes] == kVgaPaletteMarker;
}

bool parseHeader(std::span<const uint8_t> page, PcxHeader& h, TProgressContext& ctx) {
    if (page.size() < kHeaderBytes) return RejectTruncated(ctx, page.size());
    const uint8_t* p = page.data();
    if (p[0] != kManufacturer) return Reject(ctx, TReadError::Corrupt, "bad manufacturer byte " + std::to_string(p[0]));
    if (p[2] > 1) return Reject(ctx, TReadError::Unsupported, "encoding " + std::to_string(p[2]));
    h.rle = p[2] == 1;
    h.bitsPerPixel = p[3];
    // The window is inclusive: xMin 0 and xMax 639 give a width of 640.
    const int xMin = le16(p + 4), yMin = le16(p + 6), xMax = le16(p + 8), yMax = le16(p + 10);
    if (xMax < xMin || yMax < yMin)
        return Reject(ctx, TReadError::Corrupt, "bad window " + SizeText(xMin, yMin) + " to " + SizeText(xMax, yMax));
    h.width = xMax - xMin + 1;
    h.height = yMax - yMin + 1;
    h.dpiX = le16(p + 12);
    h.dpiY = le16(p + 14);
    h.planes = p[65];
    h.bytesPerLine = le16(p + 66);
    if (!classify(h, hasVgaPalette(page), ctx)) return false;
    // Each plane row must hold the full width: 640 pixels of 1 bit need at least 80 bytes per
    // line.
    if (h.bytesPerLine * 8 >= static_cast<size_t>(h.width) * static_cast<size_t>(h.bitsPerPixel)) return true;
    return Reject(ctx, TReadError::Corrupt,
                  "bad bytes per line " + std::to_string(h.bytesPerLine) + " for width " + std::to_string(h.width));
}

// Refuses, before anything is allocated, a size the data cannot hold.
bool sizePlausible(const PcxHeader& h, size_t pageBytes, TProgressContext& ctx) {
    const int64_t pixels = int64_t{h.width} * h.height;
    const int64_t encoded = static_cast<int64_t>(h.bytesPerLine) * h.planes * h.height;
    // parseHeader has already guaranteed the header, so the subtraction cannot wrap; RLE bytes may
    // expand 32-fold, so 1,000 data bytes allow at most 32,000 decoded bytes.
    const int64_t available = static_cast<int64_t>(pageBytes - kHeaderBytes) * (h.rle ? kMaxBytesPerRleByte : 1);
    if (pixels > kPcxMaxPixels) return Reject(ctx, TReadError::TooLarge, "image size " + SizeText(h.width, h.height));
    return encoded <= available || RejectTruncated(ctx, pageBytes);
}

// Hands out the decoded bytes row by row. Some writers let a run go on
// into the next row, so the run state survives between rows.
class PcxRowSource {
public:
    PcxRowSource(std::span<const uint8_t> data, bool rle) : m_data(data), m_rle(rle) {}

    bool next(uint8_t* row, size_t count) {
        if (!m_rle) {
            // Raw rows take exactly count bytes; m_pos never exceeds the size, so the difference
            // cannot wrap.
            if (m_data.size() - m_pos < count) return false;
            std::memcpy(row, m_data.data() + m_pos, count);
            m_pos += count;
            return true;
        }
        // A byte with both top bits set starts a run of its low six bits (0 to 63) copies of the
        // next byte; other bytes are literals. Whatever a run leaves over stays in m_runLeft for
        // the next row.
        for (size_t done = 0; done < count;) {
            if (m_runLeft > 0) {
                const size_t take = std::min(m_runLeft, count - done);
                std::memset(row + done, m_runValue, take);
                done += take;
                m_runLeft -= take;
            } else if (m_pos >= m_data.size()) {
                return false;
            } else if (const uint8_t b = m_data[m_pos++]; (b & 0xC0) == 0xC0) {
                // A run byte with no value byte after it is truncation.
                if (m_pos >= m_data.size()) return false;
                m_runLeft = b & 0x3Fu;
                m_runValue = m_data[m_pos++];
            } else {
                row[done++] = b;
            }
        }
        return true;
    }

    // A run that reaches beyond the last row means the data is corrupt.
    bool endedCleanly() const { return m_runLeft == 0; }

private:
    std::span<const uint8_t> m_data;
    bool m_rle;
    size_t m_pos = 0;
    size_t m_runLeft = 0;
    uint8_t m_runValue = 0;
};

// Unread entries stay default; the 16-colour path has indexBits of at most 4, so no index reaches
// them.
std::vector<TRGB> readPalette(std::span<const uint8_t> page, const PcxHeader& h) {
    std::vector<TRGB> palette(256);
    // Up to 16 colours live in the header, 256 after the marker at the end.
    const bool vga = h.indexBits == 8;
    // The VGA palette starts one byte past its marker; the header palette lies within the 128
    // bytes already checked.
    const uint8_t* rgb = vga ? page.data() + page.size() - kVgaPaletteBytes + 1 : page.data() + 16;
    const size_t count = vga ? 256 : 16;
    for (size_t i = 0; i < count; ++i) palette[i] = MakeRGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return palette;
}

// Palette index of every pixel: plane k gives bits k*bpp upwards.
void indexRow(const uint8_t* planes, const PcxHeader& h, uint8_t* indices) {
    const int bpp = h.bitsPerPixel;
    const unsigned mask = (1u << bpp) - 1;
    for (int32_t x = 0; x < h.width; ++x) {
        const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bpp);
        // Pixels pack from the high bit: with 1 bit, x = 10 is in byte 1 with shift 8 - 1 - 2 = 5;
        // with 4 bits, x = 1 is byte 0's low nibble.
        const int shift = 8 - bpp - static_cast<int>(bit & 7);
        unsigned index = 0;
        for (int k = 0; k < h.planes; ++k)
            index |= ((planes[static_cast<size_t>(k) * h.bytesPerLine + (bit >> 3)] >> shift) & mask) << (k * bpp);
        indices[x] = static_cast<uint8_t>(index);
    }
}

// Colour output is written in B, G, R byte order.
void storeRow(const uint8_t* planes, const PcxHeader& h, const std::vector<TRGB>& palette,
              std::vector<uint8_t>& indices, TRaster& image, int32_t y) {
    uint8_t* out = image.Scanline(y);
    const size_t w = static_cast<size_t>(h.width), stride = h.bytesPerLine;
    switch (h.shape) {
        case PcxShape::BlackWhite:
            std::memcpy(out, planes, image.RowBytes());
            // Clears bits past the width: w = 10 gives 0xFF00 >> 2, whose low byte 0xC0 keeps the
            // two real pixels.
            if (w % 8) out[w / 8] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
            break;
        case PcxShape::Grey: std::memcpy(out, planes, w); break;
        case PcxShape::Indexed:
            indexRow(planes, h, indices.data());
            for (size_t x = 0; x < w; ++x, out += 3) {
                const TRGB c = palette[indices[x]];
                out[0] = c.b, out[1] = c.g, out[2] = c.r;
            }
            break;
        case PcxShape::Rgb:
        case PcxShape::Rgba:
            // Plane rows are R, G, B and then alpha, each bytesPerLine apart.
            for (size_t x = 0; x < w; ++x, out += 3) {
                out[0] = planes[2 * stride + x], out[1] = planes[stride + x], out[2] = planes[x];
            }
            if (h.shape == PcxShape::Rgba) std::memcpy(image.AlphaChannel().Scanline(y), planes + 3 * stride, w);
            break;
    }
}

TPixelLayout layoutOf(PcxShape shape) {
    if (shape == PcxShape::BlackWhite) return px1g;
    return shape == PcxShape::Grey ? px8g : px24RGB;
}

bool decodePixels(std::span<const uint8_t> page, const PcxHeader& h, TRaster& image, TProgressContext& ctx) {
    // The 256-colour palette is not image data.
    const size_t dataEnd = h.indexBits == 8 && h.shape == PcxShape::Indexed ? page.size() - kVgaPaletteBytes : page.size();
    PcxRowSource source(page.subspan(kHeaderBytes, dataEnd - kHeaderBytes), h.rle);
    const std::vector<TRGB> palette = h.shape == PcxShape::Indexed ? readPalette(page, h) : std::vector<TRGB>{};
    std::vector<uint8_t> planes(h.bytesPerLine * static_cast<size_t>(h.planes));
    std::vector<uint8_t> indices(static_cast<size_t>(h.width));
    image.Allocate(h.width, h.height, layoutOf(h.shape));
    for (int32_t y = 0; y < h.height; ++y) {
        // Running out before the last row is truncation, reported at the data's end.
        if (!source.next(planes.data(), planes.size())) return RejectTruncated(ctx, dataEnd);
        storeRow(planes.data(), h, palette, indices, image, y);
    }
    DropUselessAlpha(image);
    // A run overshooting the last row is refused only after all rows are filled.
    return source.endedCleanly() || Reject(ctx, TReadError::Corrupt, "a run goes past the last row");
}

void setParams(const PcxHeader& h, TIOParams& params) {
    params.ImageWidth = params.OriginalWidth = h.width;
    params.ImageHeight = params.OriginalHeight = h.height;
    const bool direct = h.shape == PcxShape::Rgb || h.shape == PcxShape::Rgba || h.shape == PcxShape::Grey;
    // Palette pictures report one channel of index width (4 for four 1-bit planes); direct ones
    // report 8 bits per plane.
    params.ChannelBits = direct ? 8 : h.indexBits;
    params.ChannelCount = direct ? h.planes : 1;
    // Resolution is set only when both values are non-zero.
    if (h.dpiX > 0 && h.dpiY > 0) {
        params.DotsPerInchX = h.dpiX;
        params.DotsPerInchY = h.dpiY;
    }
}

// One PCX picture occupying `page`; false, with the reason, for anything
// unreadable. Byte offsets in the reasons count from the page's start.
bool decodePage(std::span<const uint8_t> page, TRaster& image, TIOParams& params, bool paramsOnly,
                TProgressContext& ctx) {
    PcxHeader h;
    if (!parseHeader(page, h, ctx) || !sizePlausible(h, page.size(), ctx)) return false;
    setParams(h, params);
    if (paramsOnly) return true;
    // Pixels decode into a local raster that is moved into image only on success, so a failed read
    // leaves the caller's image as it was.
    TRaster decoded;
    if (!decodePixels(page, h, decoded, ctx)) return false;
    image = std::move(decoded);
    return true;
}

// Offsets up to the first zero entry, the table's limit or the end of data.
bool readDcxTable(std::span<const uint8_t> data, std::vector<uint32_t>& offsets, TProgressContext& ctx) {
    if (data.size() < 4) return RejectTruncated(ctx, data.size());
    if (le32(data.data()) != kDcxKey) return Reject(ctx, TReadError::Corrupt, "bad DCX key");
    // Offsets start at entry 1, after the key; the loop stops at the page limit or when no whole
    // entry fits. An empty table succeeds here and fails later as a missing page.
    for (size_t i = 1; offsets.size() < kDcxMaxPages && 4 * (i + 1) <= data.size(); ++i) {
        const uint32_t offset = le32(data.data() + 4 * i);
        if (offset == 0) break;
        offsets.push_back(offset);
    }
    return true;
}

// A page ends where the next page in the file starts (its palette sits at
// its end), or with the data.
std::span<const uint8_t> dcxPage(std::span<const uint8_t> data, const std::vector<uint32_t>& offsets, size_t n) {
    const size_t start = offsets[n];
    // A start at or past the end gives an empty page, which readDcx reports as truncation.
    if (start >= data.size()) return {};
    size_t end = data.size();
    // The page ends at the nearest larger offset: with offsets 1000, 5000, 3000, page 0 runs from
    // 1000 to 3000.
    for (uint32_t other : offsets)
        if (other > start && other < end) end = other;
    return data.subspan(start, end - start);
}

void readPcx(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    params.SetImageCount(1);
    RunGuarded(ctx, [&] {
        // holder keeps any copied bytes alive while the span is used.
        std::vector<uint8_t> holder;
        return decodePage(RemainingBytes(stream, holder), image, params, paramsOnly, ctx);
    });
}

void readDcx(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    RunGuarded(ctx, [&] {
        std::vector<uint8_t> holder;
        const std::span<const uint8_t> data = RemainingBytes(stream, holder);
        std::vector<uint32_t> offsets;
        if (!readDcxTable(data, offsets, ctx)) return false;
        // The count is set before the index check, so a request for a missing page still reports
        // how many exist.
        params.SetImageCount(static_cast<int32_t>(offsets.size()));
        const int32_t n = params.DCXImageIndex;
        if (n < 0 || static_cast<size_t>(n) >= offsets.size())
            return Reject(ctx, TReadError::NoFrame, "page " + std::to_string(n) + " of " + std::to_string(offsets.size()));
        const std::span<const uint8_t> page = dcxPage(data, offsets, static_cast<size_t>(n));
        if (page.empty()) return RejectTruncated(ctx, data.size());
        return decodePage(page, image, params, paramsOnly, ctx);
    });
}

}  // namespace

const TImageReader& PcxImageReader() {
    // Built once on the first call and shared by later calls.
    static const TImageReader reader{readPcx};
    return reader;
}

const TImageReader& DcxImageReader() {
    static const TImageReader reader{readDcx};
    return reader;
}

}  // namespace loopsmith
