/*
 * Decodes one image of an icon or cursor file. The stream reader loads the whole stream into
 * memory and calls DecodeIcon. DecodeIcon checks the six-byte directory header, records the image
 * count, and uses entryData to find the chosen entry's bytes inside the file. Those bytes go to
 * the PNG decoder when they start with the PNG signature, and to the icon bitmap decoder
 * otherwise. Every failure travels back as a TReadStatus, and readIconImage turns it into
 * ctx.Fail.
 */
#include "codecs/icon_decoder.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "codecs/bmp_decoder.h"
#include "codecs/decoder_support.h"
#include "imaging/image_reader.h"
#include "codecs/png_decoder.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr size_t kDirectoryHeaderBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr uint16_t kIconType = 1;
constexpr uint16_t kCursorType = 2;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The bytes of directory entry n, or an empty span (with the reason) when
// the entry or the data it names does not lie wholly inside the file.
std::span<const uint8_t> entryData(std::span<const uint8_t> file, int32_t n, TReadStatus& why) {
    // Entries follow the six-byte header back to back, so entry 2 starts at 6 + 2 * 16 = 38 and
    // ends at 54.
    const size_t entry = kDirectoryHeaderBytes + kEntryBytes * static_cast<size_t>(n);
    if (entry + kEntryBytes > file.size()) return RejectTruncated(why, file.size()), std::span<const uint8_t>{};
    // Size and offset are widened to 64 bits, so offset + size below cannot wrap even when both
    // are near 4 GB.
    const uint64_t size = le32(&file[entry + 8]);
    const uint64_t offset = le32(&file[entry + 12]);
    // Data must start after the end of this entry, so it never overlaps the directory header or
    // the entries up to n.
    if (size == 0 || offset < entry + kEntryBytes) {
        Reject(why, TReadError::Corrupt, "bad image entry " + std::to_string(n) + ": offset " + std::to_string(offset) +
                                             ", size " + std::to_string(size));
        return {};
    }
    if (offset + size > file.size()) return RejectTruncated(why, file.size()), std::span<const uint8_t>{};
    return file.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

void readIconImage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ctx.Report(0);
    if (ctx.AbortFlag) return;
    TReadStatus status;
    try {
        std::vector<uint8_t> storage;
        // The span may point into `storage`, which lives until the end of this block and so
        // outlasts the DecodeIcon call.
        status = DecodeIcon(StreamBytes(stream, storage), image, params, paramsOnly);
    } catch (const std::bad_alloc&) {
        status = ReadFailure(TReadError::TooLarge, "out of memory");
    } catch (const std::length_error&) {
        status = ReadFailure(TReadError::TooLarge);
    }
    if (!status.Ok()) ctx.Fail(status.Error, std::move(status.Detail));
    else ctx.Report(100);
}

}  // namespace

TReadStatus DecodeIcon(std::span<const uint8_t> file, TRaster& image, TIOParams& params, bool paramsOnly) {
    if (file.size() < kDirectoryHeaderBytes) return ReadFailure(TReadError::Truncated, TruncatedAtByte(file.size()));
    const uint16_t type = le16(&file[2]);
    const int32_t count = le16(&file[4]);
    // The first word must be zero and the type must be 1 (icon) or 2 (cursor).
    if (le16(&file[0]) != 0 || (type != kIconType && type != kCursorType))
        return ReadFailure(TReadError::Corrupt, "bad directory type " + std::to_string(type));
    if (count == 0) return ReadFailure(TReadError::Corrupt, "no images in the directory");
    // The count is recorded before the index check, so a caller that asked for a missing image
    // still learns how many there are.
    params.SetImageCount(count);
    const int32_t n = params.ICOImageIndex;
    if (n < 0 || n >= count)
        return ReadFailure(TReadError::NoFrame, "image " + std::to_string(n) + " of " + std::to_string(count));
    TReadStatus why;
    const std::span<const uint8_t> data = entryData(file, n, why);
    if (data.empty()) return why;
    // Each entry is sniffed on its own, so one file may hold a mix of PNG and bitmap images.
    why = IsPngSignature(data) ? DecodePng(data, image, params, paramsOnly)
                               : DecodeIconBitmap(data, image, params, paramsOnly);
    // The image's own decoder counts one image.
    params.SetImageCount(count);
    return why;
}

const TImageReader& IconImageReader() {
    static const TImageReader reader{readIconImage};
    return reader;
}

}  // namespace loopsmith
