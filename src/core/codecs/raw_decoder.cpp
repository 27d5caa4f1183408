/*
 * Develops camera raw files through LibRaw's C interface. The file's bytes are taken in place from
 * a memory stream, or otherwise copied, and opened as a LibRaw buffer. A RawSession lets LibRaw's
 * callbacks record errors and see the context's abort flag. The sizes LibRaw reports are checked
 * before the params are filled. develop then unpacks and processes the data, asks for an 8-bit
 * picture in memory and copies it into a px24RGB raster. rawFailure turns LibRaw's codes into read
 * errors, and the handle types release LibRaw's objects on every return.
 */
#include "codecs/raw_decoder.h"

#include "codecs/decoder_support.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/image_reader.h"
#include "codecs/tiff_decoder.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Raw data is at worst losslessly compressed, a few bits a pixel: a
// sensor claiming more pixels than this per byte of file is not real.
constexpr uint64_t kMaxSensorPixelsPerByte = 16;
// Sensors up to 65536 pixels pass the per-byte check whatever the file's size.
constexpr uint64_t kSmallSensorPixels = uint64_t{1} << 16;

// The stream's remaining bytes up to `limit`: in place for memory streams,
// else copied. `whole` tells whether the limit cut nothing off.
struct StreamBytes {
    std::vector<uint8_t> owned;
    std::span<const uint8_t> bytes;
    bool whole = false;
};

// Returns false when nothing is left or nothing could be read. With a limit of 100 and 150 bytes
// left, it takes 100 and sets `whole` to false. The copy can come out shorter than `take` if the
// read stops early.
bool takeBytes(TStream& stream, size_t limit, StreamBytes& out) {
    const int64_t start = stream.Position();
    const int64_t left = stream.Size() - start;
    if (left <= 0) return false;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(left), limit));
    out.whole = static_cast<uint64_t>(left) <= limit;
    const std::span<const uint8_t> contents = stream.Contents();
    // Uses the stream's own bytes only when they cover the whole range asked for.
    if (!contents.empty() && static_cast<uint64_t>(start) + take <= contents.size()) {
        out.bytes = contents.subspan(static_cast<size_t>(start), take);
        return true;
    }
    out.owned.resize(take);
    out.owned.resize(stream.Read(out.owned.data(), take));
    out.bytes = out.owned;
    return !out.bytes.empty();
}

// ---- LibRaw ----------------------------------------------------------------------

// LibRaw's reports through its callbacks: data and memory errors are
// recorded, never printed, and a set abort flag stops the processing.
struct RawSession {
    // Stays set once any callback fires; only the first error's code and offset are kept.
    bool failed = false;
    const bool* abortFlag = nullptr;
    // What a callback reported; 0 when none did.
    int callbackError = 0;
    int64_t errorOffset = -1;
};

// LibRaw gives -1 for an offset when the data ended early. Nothing may
// throw through its frames, so no strings are built here.
void recordDataError(void* data, const char*, const int offset) {
    auto* session = static_cast<RawSession*>(data);
    if (!session->failed) {
        // A negative offset means the data ended early, which rawFailure reports as truncation.
        session->callbackError = offset < 0 ? LIBRAW_IO_ERROR : LIBRAW_DATA_ERROR;
        session->errorOffset = offset;
    }
    session->failed = true;
}
void recordMemoryError(void* data, const char*, const char*) {
    auto* session = static_cast<RawSession*>(data);
    if (!session->failed) session->callbackError = LIBRAW_UNSUFFICIENT_MEMORY;
    session->failed = true;
}

// The one translator from LibRaw's codes to our kinds, with its words.
TReadStatus rawFailure(int code, const RawSession& session) {
    // A code recorded by a callback replaces the one the call returned.
    if (session.callbackError != 0) code = session.callbackError;
    std::string words = std::string("LibRaw: ") + libraw_strerror(code);
    // The offset is added only for data errors with a known position, as in "... at byte 5000".
    if (code == LIBRAW_DATA_ERROR && session.errorOffset >= 0) words += " at byte " + std::to_string(session.errorOffset);
    switch (code) {
        case LIBRAW_FILE_UNSUPPORTED:
        case LIBRAW_NOT_IMPLEMENTED: return ReadFailure(TReadError::Unsupported, words);
        case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE: return ReadFailure(TReadError::NoFrame, words);
        case LIBRAW_INPUT_CLOSED:
        case LIBRAW_IO_ERROR: return ReadFailure(TReadError::Truncated, words);
        case LIBRAW_UNSUFFICIENT_MEMORY:
        case LIBRAW_TOO_BIG:
        case LIBRAW_MEMPOOL_OVERFLOW: return ReadFailure(TReadError::TooLarge, words);
        case LIBRAW_CANCELLED_BY_CALLBACK: return ReadFailure(TReadError::Cancelled, words);
        default: return ReadFailure(TReadError::Corrupt, words);
    }
}
// A nonzero return asks LibRaw to stop, and the call then fails with LIBRAW_CANCELLED_BY_CALLBACK,
// which rawFailure maps to Cancelled.
int checkCancel(void* data, enum LibRaw_progress, int, int) {
    const auto* session = static_cast<RawSession*>(data);
    return session->abortFlag && *session->abortFlag ? 1 : 0;
}

struct RawCloser {
    void operator()(libraw_data_t* raw) const { libraw_close(raw); }
};
struct ProcessedFreer {
    void operator()(libraw_processed_image_t* image) const { libraw_dcraw_clear_mem(image); }
};
using RawHandle = std::unique_ptr<libraw_data_t, RawCloser>;
using ProcessedHandle = std::unique_ptr<libraw_processed_image_t, ProcessedFreer>;

// The callbacks keep a pointer to `session`, and the handle reads from `bytes`, so both must
// outlive the handle. `code` is optional; IdentifyRawStream passes none.
RawHandle openRaw(RawSession& session, std::span<const uint8_t> bytes, int* code = nullptr) {
    RawHandle raw(libraw_init(0));
    if (!raw) {
        if (code) *code = LIBRAW_UNSUFFICIENT_MEMORY;
        return nullptr;
    }
    libraw_set_dataerror_handler(raw.get(), recordDataError, &session);
    libraw_set_memerror_handler(raw.get(), recordMemoryError, &session);
    libraw_set_progress_handler(raw.get(), checkCancel, &session);
    // LibRaw only reads from the buffer.
    void* data = const_cast<uint8_t*>(bytes.data());
    const int opened = libraw_open_buffer(raw.get(), data, bytes.size());
    if (code) *code = opened;
    if (opened != LIBRAW_SUCCESS) return nullptr;
    return raw;
}

// The sensor and the developed picture within our caps, and the sensor
// no larger than the file can hold.
bool sizesAcceptable(const libraw_data_t& raw, size_t fileBytes, TProgressContext& ctx) {
    const uint64_t sensor = uint64_t{raw.sizes.raw_width} * raw.sizes.raw_height;
    const uint64_t picture = uint64_t{raw.sizes.width} * raw.sizes.height;
    const std::string sensorSize = "sensor size " + SizeText(raw.sizes.raw_width, raw.sizes.raw_height);
    if (sensor == 0 || picture == 0)
        return Reject(ctx, TReadError::Corrupt, "bad " + sensorSize + ", image " + SizeText(raw.sizes.width, raw.sizes.height));
    if (sensor > static_cast<uint64_t>(kRawMaxPixels) || picture > static_cast<uint64_t>(kRawMaxPixels))
        return Reject(ctx, TReadError::TooLarge, sensorSize);
    if (sensor <= std::max(kSmallSensorPixels, fileBytes * kMaxSensorPixelsPerByte)) return true;
    return Reject(ctx, TReadError::Truncated, sensorSize + " cannot fit in " + std::to_string(fileBytes) + " bytes");
}

void fillParams(const libraw_data_t& raw, TIOParams& params) {
    // These are the sizes before development; readRaw replaces them with the sizes of the
    // developed picture.
    int32_t w = raw.sizes.width, h = raw.sizes.height;
    // Flips 5 and 6 turn the picture a quarter.
    if (raw.sizes.flip & 4) std::swap(w, h);
    params.ImageWidth = params.OriginalWidth = w;
    params.ImageHeight = params.OriginalHeight = h;
    params.ChannelBits = 8;
    params.ChannelCount = 3;
    // The artist field is a fixed array that may not be terminated; strnlen stops at its end.
    params.Artist = TiffTextToUtf8(std::string_view(raw.other.artist, strnlen(raw.other.artist, sizeof raw.other.artist)));
    // LibRaw does not hand out the Windows fields.
    params.XPTitle.clear();
    params.XPComment.clear();
    params.XPAuthor.clear();
    params.XPKeywords.clear();
    params.XPSubject.clear();
    params.SetImageCount(1);
}

// Accepts only an 8-bit bitmap of 1 or 3 colours whose data holds at least width × height ×
// colours bytes.
bool storePicture(const libraw_processed_image_t& picture, TRaster& image, TProgressContext& ctx) {
    if (picture.type != LIBRAW_IMAGE_BITMAP || picture.bits != 8 || (picture.colors != 3 && picture.colors != 1))
        return Reject(ctx, TReadError::Unsupported,
                      "developed picture of " + std::to_string(picture.colors) + " colours, " +
                          std::to_string(picture.bits) + " bits");
    const uint64_t expected = uint64_t{picture.width} * picture.height * picture.colors;
    if (picture.width == 0 || picture.height == 0 || picture.data_size < expected)
        return Reject(ctx, TReadError::Corrupt, "developed picture of " + SizeText(picture.width, picture.height));
    image.Allocate(picture.width, picture.height, px24RGB);
    const uint8_t* in = picture.data;
    for (int32_t y = 0; y < image.Height(); ++y) {
        uint8_t* out = image.Scanline(y);
        for (int32_t x = 0; x < image.Width(); ++x, in += picture.colors, out += 3) {
            const bool grey = picture.colors == 1;
            out[0] = in[grey ? 0 : 2];
            out[1] = in[grey ? 0 : 1];
            // Writes blue, green, red: an input of (10, 20, 30) stores 30, 20, 10, and grey copies
            // its one value to all three bytes.
            out[2] = in[0];
        }
    }
    return true;
}

bool failWith(TProgressContext& ctx, TReadStatus status) { return Reject(ctx, status.Error, std::move(status.Detail)); }

bool develop(libraw_data_t* raw, RawSession& session, TRaster& image, TProgressContext& ctx) {
    int code = libraw_unpack(raw);
    // A callback can record an error even when the call returns success, so both are checked after
    // each step.
    if (code != LIBRAW_SUCCESS || session.failed) return failWith(ctx, rawFailure(code, session));
    code = libraw_dcraw_process(raw);
    if (code != LIBRAW_SUCCESS || session.failed) return failWith(ctx, rawFailure(code, session));
    ProcessedHandle picture(libraw_dcraw_make_mem_image(raw, &code));
    if (!picture || code != LIBRAW_SUCCESS)
        return failWith(ctx, rawFailure(code == LIBRAW_SUCCESS ? LIBRAW_UNSUFFICIENT_MEMORY : code, session));
    return storePicture(*picture, image, ctx);
}

bool readRaw(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    StreamBytes data;
    // An empty stream is reported as truncated at 0 bytes.
    if (!takeBytes(stream, kRawMaxFileBytes, data)) return RejectTruncated(ctx, 0);
    // The whole file is needed, so a file above the limit is refused rather than cut short.
    if (!data.whole) return Reject(ctx, TReadError::TooLarge, "more than " + std::to_string(kRawMaxFileBytes) + " bytes");
    RawSession session;
    // Points at the context's flag, so a cancel raised during development reaches checkCancel.
    session.abortFlag = &ctx.AbortFlag;
    int code = LIBRAW_SUCCESS;
    RawHandle raw = openRaw(session, data.bytes, &code);
    if (!raw) return failWith(ctx, rawFailure(code, session));
    if (!sizesAcceptable(*raw, data.bytes.size(), ctx)) return false;
    fillParams(*raw, params);
    if (paramsOnly) return true;
    if (!develop(raw.get(), session, image, ctx)) return false;
    // The picture LibRaw delivered is what the entry shows.
    params.ImageWidth = params.OriginalWidth = image.Width();
    params.ImageHeight = params.OriginalHeight = image.Height();
    return true;
}

void readRawImage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ReadRawStream(stream, image, params, ctx, paramsOnly);
}

}  // namespace

// Tries to open only the first kRawIdentifyBytes bytes. All exceptions are caught here, which the
// noexcept signature requires.
bool IdentifyRawStream(TStream& stream) noexcept {
    try {
        StreamBytes data;
        if (!takeBytes(stream, kRawIdentifyBytes, data)) return false;
        RawSession session;
        return openRaw(session, data.bytes) != nullptr;
    } catch (...) {
        return false;
    }
}

void ReadRawStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    RunGuarded(ctx, [&] { return readRaw(stream, image, params, ctx, paramsOnly); });
    // An aborted read leaves no partial picture.
    if (ctx.AbortFlag) image.Clear();
}

const TImageReader& RawImageReader() {
    // Built once on the first call.
    static const TImageReader reader{readRawImage};
    return reader;
}

}  // namespace loopsmith
