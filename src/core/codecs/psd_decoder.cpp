/*
 * Reads the merged composite of a Photoshop file, going through the stream in the file's own
 * order: header, colour mode data, image resources, the layer and mask section, then the image
 * data. Each section's length marks where the next one starts, so TPsdReader seeks past whatever
 * it does not read. Along the way it keeps the palette, the resolution, the Exif description and
 * the layer count. Channels are read as whole planes, one after another. storeRow merges each
 * plane into the raster, and CMYK's K plane scales the C, M and Y planes already stored. Every
 * failure gives its reason through the progress context and ends with the abort flag set.
 */
#include "codecs/psd_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/decoder_support.h"
#include "codecs/exif.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Signature 4, version 2, reserved 6, channels 2, height 4, width 4, depth 2 and mode 2: the
// offsets readHeader uses.
constexpr int kHeaderBytes = 26;
constexpr uint16_t kMaxChannels = 56;
constexpr uint32_t kMaxSide = 30000;
constexpr uint16_t kResolutionInfo = 0x03ED;
constexpr uint16_t kExifData = 0x0422;
// An Exif resource is a few KB; a larger one is passed over.
constexpr uint32_t kMaxExifResource = 1 << 20;
// 256 reds, 256 greens and 256 blues.
constexpr int kPaletteBytes = 768;
// Two bytes of PackBits data give at most 128 bytes.
constexpr int64_t kPackBitsGain = 64;

enum TPsdMode : uint16_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kDuotone = 8 };
enum TPsdCompression : uint16_t { kRaw = 0, kPackBits = 1 };

struct TPsdHeader {
    uint16_t channels = 0;
    uint32_t height = 0, width = 0;
    uint16_t depth = 0, mode = 0;
    // Derived from the mode by colourChannelsOf; 0 marks a mode that is not read.
    int colourChannels = 0;
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int colourChannelsOf(uint16_t mode) {
    switch (mode) {
        case kBitmap:
        case kGrey:
        case kIndexed:
        // Duotone is read as its first ink, a single grey plane.
        case kDuotone: return 1;
        case kRGB: return 3;
        case kCMYK: return 4;
        default: return 0;
    }
}

// Refuses 32-bit samples, and any depth that does not fit its mode.
bool depthFits(uint16_t mode, uint16_t depth) {
    if (mode == kBitmap) return depth == 1;
    if (mode == kIndexed) return depth == 8;
    return depth == 8 || depth == 16;
}

// Holds references to the caller's stream, image, params and context for a single run. The file is
// taken to begin at the stream's position when this object is built.
class TPsdReader {
public:
    TPsdReader(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly)
        : m_stream(stream), m_image(image), m_params(params), m_ctx(ctx), m_paramsOnly(paramsOnly),
          m_start(stream.Position()), m_end(stream.Size()) {}

    void run() {
        // The steps must run in this order, since each one starts where the previous section
        // ended. A failed step has already given its reason.
        if (!readHeader() || !readColourModeData() || !readResources() || !readLayerCount()) return fail();
        // Decided only after the layer count is known, which it depends on.
        m_alpha = hasCompositeAlpha();
        fillParams();
        m_ctx.Report(10);
        if (m_paramsOnly) return;
        if (!readComposite()) fail();
    }

private:
    void fail() { m_ctx.AbortFlag = true; }
    // Reasons, for `return truncated();` where a read came up short.
    bool truncated() { return RejectTruncated(m_ctx, static_cast<uint64_t>(m_end - m_start)); }
    bool corrupt(std::string what) { return Reject(m_ctx, TReadError::Corrupt, std::move(what)); }
    // Clamped at 0, so a position past the end (after a seek) never gives a negative count.
    int64_t left() const { return std::max<int64_t>(0, m_end - m_stream.Position()); }

    bool read(void* out, size_t count) { return m_stream.Read(out, count) == count; }
    bool readU16(uint16_t& v) {
        uint8_t b[2];
        if (!read(b, 2)) return false;
        v = be16(b);
        return true;
    }
    bool readU32(uint32_t& v) {
        uint8_t b[4];
        if (!read(b, 4)) return false;
        v = be32(b);
        return true;
    }
    // A section: its length, which must fit in the file; `end` is where
    // the next one starts.
    bool readSection(int64_t& end) {
        uint32_t length = 0;
        if (!readU32(length) || length > left()) return truncated();
        end = m_stream.Position() + length;
        return true;
    }

    bool readHeader();
    bool readColourModeData();
    bool readResources();
    bool readResource(int64_t sectionEnd);
    void readResolution(int64_t size);
    void readExif(uint32_t size);
    bool readLayerCount();
    bool hasCompositeAlpha() const;
    void fillParams();
    bool readComposite();
    bool compositePlausible(int channels, uint16_t compression) const;
    bool readRow(uint16_t compression, uint32_t packedBytes, std::vector<uint8_t>& packed, std::vector<uint8_t>& row);
    void storeRow(int channel, uint32_t y, const std::vector<uint8_t>& row);

    TStream& m_stream;
    TRaster& m_image;
    TIOParams& m_params;
    TProgressContext& m_ctx;
    const bool m_paramsOnly;
    const int64_t m_start, m_end;
    TPsdHeader m_header;
    std::array<TRGB, 256> m_palette{};
    bool m_hasLayers = false;
    int32_t m_layerCount = 0;
    bool m_alpha = false;
    std::vector<uint8_t> m_samples;  // one row of 8-bit samples
};

bool TPsdReader::readHeader() {
    uint8_t h[kHeaderBytes];
    if (!read(h, kHeaderBytes)) return truncated();
    if (std::memcmp(h, "8BPS", 4) != 0) return corrupt("no 8BPS signature");
    // Only version 1 is read; PSB files carry version 2. The reserved bytes 6 to 11 are not
    // checked.
    if (be16(h + 4) != 1) return Reject(m_ctx, TReadError::Unsupported, "version " + std::to_string(be16(h + 4)));
    TPsdHeader& hd = m_header;
    hd.channels = be16(h + 12);
    hd.height = be32(h + 14);
    hd.width = be32(h + 18);
    hd.depth = be16(h + 22);
    hd.mode = be16(h + 24);
    hd.colourChannels = colourChannelsOf(hd.mode);
    const std::string size = SizeText(hd.width, hd.height);
    if (hd.colourChannels <= 0) return Reject(m_ctx, TReadError::Unsupported, "colour mode " + std::to_string(hd.mode));
    if (hd.channels < hd.colourChannels || hd.channels > kMaxChannels)
        return corrupt("bad channel count " + std::to_string(hd.channels));
    if (hd.width < 1 || hd.height < 1) return corrupt("bad image size " + size);
    if (hd.width > kMaxSide || hd.height > kMaxSide || int64_t{hd.width} * hd.height > kPsdMaxPixels)
        return Reject(m_ctx, TReadError::TooLarge, "image size " + size);
    if (!depthFits(hd.mode, hd.depth))
        return Reject(m_ctx, TReadError::Unsupported,
                      std::to_string(hd.depth) + " bits in colour mode " + std::to_string(hd.mode));
    return true;
}

// The palette of an indexed file: 256 reds, then 256 greens, then 256 blues.
bool TPsdReader::readColourModeData() {
    int64_t end = 0;
    if (!readSection(end)) return false;
    if (m_header.mode == kIndexed) {
        uint8_t p[kPaletteBytes];
        // A section too short for 768 bytes is corrupt rather than truncated, because it is the
        // file's own length field that falls short.
        if (end - m_stream.Position() < kPaletteBytes) return corrupt("colour mode data too short for a palette");
        if (!read(p, kPaletteBytes)) return truncated();
        for (int i = 0; i < 256; ++i) m_palette[i] = MakeRGB(p[i], p[256 + i], p[512 + i]);
    }
    // Skips whatever follows, such as duotone data or extra bytes after the palette.
    m_stream.Seek(end);
    return true;
}

bool TPsdReader::readResources() {
    int64_t end = 0;
    if (!readSection(end)) return false;
    // A damaged resource ends the walk but not the file: the composite is
    // found from the section's length.
    while (end - m_stream.Position() >= 12 && readResource(end)) {
    }
    m_stream.Seek(end);
    return true;
}

// "8BIM", id, a Pascal name padded to an even length, the data size and
// the data padded to an even length.
bool TPsdReader::readResource(int64_t sectionEnd) {
    uint8_t head[7];
    if (!read(head, 7) || std::memcmp(head, "8BIM", 4) != 0) return false;
    const uint16_t id = be16(head + 4);
    // The length byte plus the name, rounded up to an even count: length 0 gives 2 and length 3
    // gives 4. The seek below subtracts 1 because the length byte has already been read.
    const int nameBytes = (head[6] + 2) & ~1;  // with the length byte
    m_stream.Seek(m_stream.Position() + nameBytes - 1);
    uint32_t size = 0;
    if (!readU32(size)) return false;
    // Odd data sizes carry a pad byte, so a size of 5 ends 6 bytes on.
    const int64_t dataEnd = m_stream.Position() + int64_t{size} + (size & 1);
    // A resource that overruns its section ends the walk.
    if (dataEnd > sectionEnd) return false;
    if (id == kResolutionInfo) readResolution(size);
    else if (id == kExifData) readExif(size);
    // Seeks to the end of the data whatever the handlers read, so a partial read cannot throw off
    // the walk.
    m_stream.Seek(dataEnd);
    return true;
}

// Fixed-point 16.16 pixels per inch, whatever unit the file shows them in.
void TPsdReader::readResolution(int64_t size) {
    // Horizontal resolution in bytes 0 to 3 and vertical in bytes 8 to 11; the unit fields between
    // them are not read. 0x00480000 gives 72.0.
    uint8_t r[16];
    if (size < 16 || !read(r, 16)) return;
    const auto x = ResolutionToDpi(be32(r) / 65536.0, 2);
    const auto y = ResolutionToDpi(be32(r + 8) / 65536.0, 2);
    if (x) m_params.DotsPerInchX = *x;
    if (y) m_params.DotsPerInchY = *y;
}

void TPsdReader::readExif(uint32_t size) {
    // Oversized blocks are passed over rather than allocated.
    if (size > kMaxExifResource) return;
    std::vector<uint8_t> block(size);
    if (!read(block.data(), size)) return;
    if (const std::optional<TExifInfo> info = ReadTiffInfo(block)) {
        // The resolution resource speaks for the file; keep its values.
        TExifInfo text = *info;
        text.DpiX.reset();
        text.DpiY.reset();
        ApplyExifInfo(text, m_params);
    }
}

// Only the layer count matters here: negative means the first extra
// channel holds the composite's transparency.
bool TPsdReader::readLayerCount() {
    int64_t end = 0;
    if (!readSection(end)) return false;
    uint32_t infoLength = 0;
    uint16_t count = 0;
    if (end - m_stream.Position() >= 6 && readU32(infoLength) && infoLength >= 2 && readU16(count)) {
        m_hasLayers = true;
        // The count is signed 16-bit, so 0xFFFE reads as -2.
        m_layerCount = static_cast<int16_t>(count);
    }
    m_stream.Seek(end);
    return true;
}

// Bitmap files and those without extra channels have no alpha. A nonzero layer count decides by
// its sign; otherwise exactly one extra channel counts. An RGB file with no layers and 4 channels
// has alpha; with 5 it does not.
bool TPsdReader::hasCompositeAlpha() const {
    if (m_header.channels <= m_header.colourChannels || m_header.mode == kBitmap) return false;
    if (m_hasLayers && m_layerCount != 0) return m_layerCount < 0;
    return m_header.channels == m_header.colourChannels + 1;
}

void TPsdReader::fillParams() {
    TIOParams& p = m_params;
    p.ImageWidth = p.OriginalWidth = static_cast<int32_t>(m_header.width);
    p.ImageHeight = p.OriginalHeight = static_cast<int32_t>(m_header.height);
    p.ChannelBits = m_header.depth;
    // readComposite reads exactly this many planes, so extra channels after the alpha are not
    // read.
    p.ChannelCount = m_header.colourChannels + (m_alpha ? 1 : 0);
    p.SetImageCount(1);
}

// 1-bit rows pack 8 pixels a byte, and 16-bit rows take 2 bytes a sample: width 10 gives 2 bytes
// at depth 1 and 20 at depth 16.
size_t rowBytesOf(const TPsdHeader& h) {
    return h.depth == 1 ? (h.width + 7) / 8 : size_t{h.width} * (h.depth / 8);
}

// The pixels must fit in what the file has left, even at PackBits' best.
bool TPsdReader::compositePlausible(int channels, uint16_t compression) const {
    const int64_t needed = int64_t{channels} * m_header.height * static_cast<int64_t>(rowBytesOf(m_header));
    // The PackBits table lists every channel in the header, not only those read.
    const int64_t tableBytes = int64_t{m_header.channels} * m_header.height * 2;
    if (compression == kRaw) return needed <= left();
    // For example, 8-bit RGB at 100 by 100 needs 30000 bytes and a 600-byte table, so PackBits
    // data needs at least 1069 bytes left.
    return tableBytes <= left() && needed <= (left() - tableBytes) * kPackBitsGain;
}

// PackBits: n < 128 copies n + 1 bytes, n > 128 repeats the next byte
// 257 - n times, 128 is nothing. Extra output is cut; missing output is
// damage.
bool unpackBits(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes) {
    size_t i = 0, o = 0;
    while (i < inBytes && o < outBytes) {
        const uint8_t n = in[i++];
        if (n < 128) {
            const size_t count = std::min<size_t>({size_t{n} + 1u, inBytes - i, outBytes - o});
            std::memcpy(out + o, in + i, count);
            i += size_t{n} + 1;
            o += count;
        } else if (n > 128) {
            // A run header with no value byte after it ends the row.
            if (i >= inBytes) break;
            const size_t count = std::min<size_t>(257u - n, outBytes - o);
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
    return o == outBytes;
}

bool TPsdReader::readRow(uint16_t compression, uint32_t packedBytes, std::vector<uint8_t>& packed,
                         std::vector<uint8_t>& row) {
    // Raw rows come straight from the stream; PackBits rows read their counted bytes into the
    // reused buffer and unpack from it.
    if (compression == kRaw) return read(row.data(), row.size()) || truncated();
    packed.resize(packedBytes);
    if (!read(packed.data(), packedBytes)) return truncated();
    return unpackBits(packed.data(), packedBytes, row.data(), row.size()) ||
           corrupt("a PackBits row of " + std::to_string(packedBytes) + " bytes is short");
}

// One row of channel `channel` into the picture. Colour channels land in
// blue-green-red order; CMYK keeps its inverted C, M, Y there until K
// arrives and scales them.
void TPsdReader::storeRow(int channel, uint32_t y, const std::vector<uint8_t>& row) {
    const uint32_t w = m_header.width;
    const auto yi = static_cast<int32_t>(y);
    if (m_header.mode == kBitmap) {
        // Photoshop's 1 is black, ours is white.
        uint8_t* out = m_image.Scanline(yi);
        // Copies whole packed bytes, padding bits included.
        for (size_t i = 0; i < row.size(); ++i) out[i] = static_cast<uint8_t>(~row[i]);
        return;
    }
    const uint8_t* s = row.data();
    if (m_header.depth == 16) {
        // Rounds 16 bits down to 8: 0x8000 becomes (8355840 + 32767) / 65535 = 128.
        for (uint32_t x = 0; x < w; ++x) m_samples[x] = static_cast<uint8_t>((be16(row.data() + 2 * x) * 255u + 32767u) / 65535u);
        s = m_samples.data();
    }
    // Only an alpha channel can have this index, since no more planes than the colour channels
    // plus alpha are read.
    if (channel == m_header.colourChannels) {
        std::memcpy(m_image.AlphaChannel().Scanline(yi), s, w);
        return;
    }
    uint8_t* out = m_image.Scanline(yi);
    switch (m_header.mode) {
        case kIndexed:
            // Each index copies the palette entry's three bytes.
            for (uint32_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, &m_palette[s[x]], 3);
            break;
        case kRGB:
        case kCMYK:
            if (channel < 3) {
                // Channel 0 (red) goes to byte 2, channel 1 to byte 1 and channel 2 to byte 0.
                for (uint32_t x = 0; x < w; ++x) out[3 * x + 2 - channel] = s[x];
            } else {
                for (uint32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uint8_t>((out[3 * x + c] * s[x] + 127u) / 255u);
            }
            break;
        default: std::memcpy(out, s, w); break;
    }
}

bool TPsdReader::readComposite() {
    uint16_t compression = 0;
    if (!readU16(compression)) return truncated();
    // Any other method, such as ZIP, is refused here.
    if (compression != kRaw && compression != kPackBits)
        return Reject(m_ctx, TReadError::Unsupported, "compression " + std::to_string(compression));
    const int channels = m_params.ChannelCount;
    if (!compositePlausible(channels, compression)) return truncated();
    const uint32_t h = m_header.height;
    std::vector<uint16_t> packedBytes;
    if (compression == kPackBits) {
        // A 16-bit byte count for every row of every header channel, channel by channel, all
        // placed before the image data.
        std::vector<uint8_t> table(size_t{m_header.channels} * h * 2);
        if (!read(table.data(), table.size())) return truncated();
        packedBytes.resize(size_t{m_header.channels} * h);
        for (size_t i = 0; i < packedBytes.size(); ++i) packedBytes[i] = be16(table.data() + 2 * i);
    }
    const TPixelLayout layout =
        m_header.mode == kBitmap ? px1g : (m_header.colourChannels == 1 && m_header.mode != kIndexed ? px8g : px24RGB);
    m_image.Allocate(static_cast<int32_t>(m_header.width), static_cast<int32_t>(h), layout);
    m_samples.resize(m_header.width);
    std::vector<uint8_t> row(rowBytesOf(m_header)), packed;
    for (int c = 0; c < channels; ++c) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t n = packedBytes.empty() ? 0 : packedBytes[size_t{static_cast<uint32_t>(c)} * h + y];
            if (!readRow(compression, n, packed, row)) return false;
            storeRow(c, y, row);
        }
        // Progress runs from 10 to 100 in equal steps per channel: 40, 70 and 100 for three
        // channels.
        m_ctx.Report(10 + 90 * (c + 1) / channels);
        // Raised from outside: the user stopped it.
        if (m_ctx.AbortFlag) return Reject(m_ctx, TReadError::Cancelled, {});
    }
    return true;
}

// The registry's entry, with the same work as ReadPsdStream.
void readPsdImage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ReadPsdStream(stream, image, params, ctx, paramsOnly);
}

}  // namespace

void ReadPsdStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    // Does nothing if the abort flag is already set.
    ctx.Report(0);
    if (ctx.AbortFlag) return;
    try {
        TPsdReader(stream, image, params, ctx, paramsOnly).run();
    } catch (const std::bad_alloc&) {
        ctx.Fail(TReadError::TooLarge, "out of memory");
    } catch (const std::length_error&) {
        ctx.Fail(TReadError::TooLarge);
    }
    // 100 is reported only for a run that did not abort.
    if (!ctx.AbortFlag) ctx.Report(100);
}

const TImageReader& PsdImageReader() {
    // Built once on the first call.
    static const TImageReader reader{readPsdImage};
    return reader;
}

}  // namespace loopsmith
