/*
 * Decodes type-0 WBMP pictures. The remaining stream is taken as one byte span, the header's
 * multi-byte integers give the size, and the packed 1-bit rows are copied straight into a px1g
 * raster. The header parse and the size check both run before anything is allocated, and a
 * header-only read stops once the parameters are filled.
 */
#include "codecs/wbmp_decoder.h"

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

// Seven bits per byte: four bytes already reach 2^28, beyond any size we
// accept.
constexpr int kMaxIntegerBytes = 4;
// Top bit of the fixed header byte that follows the type.
constexpr uint8_t kExtensionHeadersFollow = 0x80;

struct WbmpHeader {
    uint32_t width = 0, height = 0;
    // Offset of the first pixel row, right after the header.
    size_t dataOffset = 0;
};

// A multi-byte integer: high bit set while more bytes follow. `what`
// names it in the reason.
bool readInteger(std::span<const uint8_t> data, size_t& pos, uint32_t& value, const char* what, TProgressContext& ctx) {
    // Example: bytes 81 00 give 1 << 7 | 0 = 128; if the fourth byte still has its high bit set,
    // the integer is refused.
    value = 0;
    for (int i = 0; i < kMaxIntegerBytes; ++i) {
        // Running out of bytes in the middle of an integer counts as truncation.
        if (pos >= data.size()) return RejectTruncated(ctx, data.size());
        const uint8_t b = data[pos++];
        value = value << 7 | (b & 0x7Fu);
        if (!(b & 0x80)) return true;
    }
    return Reject(ctx, TReadError::Corrupt, std::string("bad ") + what + ": more than 4 bytes");
}

// Type 0 has no extension headers.
bool parseHeader(std::span<const uint8_t> data, WbmpHeader& h, TProgressContext& ctx) {
    size_t pos = 0;
    uint32_t type = 0;
    if (!readInteger(data, pos, type, "type", ctx)) return false;
    // Only type 0 is read.
    if (type != 0) return Reject(ctx, TReadError::Unsupported, "type " + std::to_string(type));
    if (pos >= data.size()) return RejectTruncated(ctx, data.size());
    if (data[pos++] & kExtensionHeadersFollow) return Reject(ctx, TReadError::Unsupported, "extension headers");
    if (!readInteger(data, pos, h.width, "width", ctx) || !readInteger(data, pos, h.height, "height", ctx)) return false;
    h.dataOffset = pos;
    return (h.width > 0 && h.height > 0) ||
           Reject(ctx, TReadError::Corrupt, "bad image size " + SizeText(h.width, h.height));
}

// Rows take whole bytes: width 10 needs 2.
size_t rowBytes(const WbmpHeader& h) { return (h.width + 7) / 8; }

bool sizePlausible(const WbmpHeader& h, size_t fileBytes, TProgressContext& ctx) {
    // The product is taken in 64 bits, so two 28-bit values cannot overflow.
    const int64_t pixels = int64_t{h.width} * h.height;
    if (pixels > kWbmpMaxPixels) return Reject(ctx, TReadError::TooLarge, "image size " + SizeText(h.width, h.height));
    // dataOffset never exceeds fileBytes, because parseHeader read every header byte from the
    // data.
    const auto dataBytes = static_cast<int64_t>(fileBytes - h.dataOffset);
    // Every row must be present; any bytes after the last row are ignored.
    return static_cast<int64_t>(rowBytes(h)) * h.height <= dataBytes || RejectTruncated(ctx, fileBytes);
}

void decodePixels(std::span<const uint8_t> data, const WbmpHeader& h, TRaster& image) {
    image.Allocate(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), px1g);
    const size_t bytes = rowBytes(h);
    const uint8_t* in = data.data() + h.dataOffset;
    for (int32_t y = 0; y < image.Height(); ++y, in += bytes) {
        uint8_t* out = image.Scanline(y);
        std::memcpy(out, in, bytes);
        // Clears the padding after the last pixel: width 10 gives 0xFF00 >> 2, whose low byte 0xC0
        // keeps the two pixels in use.
        if (h.width % 8) out[h.width / 8] &= static_cast<uint8_t>(0xFF00 >> (h.width % 8));
    }
}

bool decodeWbmp(std::span<const uint8_t> data, TRaster& image, TIOParams& params, bool paramsOnly,
                TProgressContext& ctx) {
    WbmpHeader h;
    if (!parseHeader(data, h, ctx) || !sizePlausible(h, data.size(), ctx)) return false;
    params.ImageWidth = params.OriginalWidth = static_cast<int32_t>(h.width);
    params.ImageHeight = params.OriginalHeight = static_cast<int32_t>(h.height);
    params.ChannelBits = 1;
    params.ChannelCount = 1;
    // A header-only read stops before any allocation.
    if (paramsOnly) return true;
    TRaster decoded;
    decodePixels(data, h, decoded);
    // image is replaced only once decoding has finished.
    image = std::move(decoded);
    return true;
}

void readWbmp(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    // WBMP holds one picture; the count is set before the header is checked.
    params.SetImageCount(1);
    RunGuarded(ctx, [&] {
        std::vector<uint8_t> holder;
        return decodeWbmp(RemainingBytes(stream, holder), image, params, paramsOnly, ctx);
    });
}

}  // namespace

const TImageReader& WbmpImageReader() {
    static const TImageReader reader{readWbmp};
    return reader;
}

}  // namespace loopsmith
