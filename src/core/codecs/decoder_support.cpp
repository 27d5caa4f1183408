/*
 * Helpers shared by the decoders that work on a whole buffer: gathering a stream's remaining
 * bytes, wording failure reasons alike, returning false while recording a reason, and dropping an
 * alpha plane that carries nothing. The functions are independent and keep no state.
 */
#include "codecs/decoder_support.h"

#include <algorithm>

#include "util/stream.h"

namespace loopsmith {

std::span<const uint8_t> RemainingBytes(TStream& stream, std::vector<uint8_t>& holder) {
    const int64_t pos = stream.Position(), size = stream.Size();
    // A negative position or one at or past the end gives an empty span without reading.
    if (pos < 0 || pos >= size) return {};
    const std::span<const uint8_t> contents = stream.Contents();
    // The position is clamped to the contents' size, so contents shorter than Size() give an empty
    // view rather than an out-of-range one.
    if (!contents.empty()) return contents.subspan(std::min(static_cast<size_t>(pos), contents.size()));
    holder.resize(static_cast<size_t>(size - pos));
    // Shrinks to what Read returned, so a short read yields only the bytes actually read.
    holder.resize(stream.Read(holder.data(), holder.size()));
    return holder;
}

std::string TruncatedAtByte(uint64_t byte) { return "truncated at byte " + std::to_string(byte); }

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

bool Reject(TReadStatus& why, TReadError error, std::string detail) {
    // Once `why` holds a failure, later reasons are ignored.
    if (why.Ok()) why = ReadFailure(error, std::move(detail));
    return false;
}

bool Reject(TProgressContext& ctx, TReadError error, std::string detail) {
    ctx.Fail(error, std::move(detail));
    return false;
}

bool RejectTruncated(TReadStatus& why, uint64_t byte) { return Reject(why, TReadError::Truncated, TruncatedAtByte(byte)); }

bool RejectTruncated(TProgressContext& ctx, uint64_t byte) {
    return Reject(ctx, TReadError::Truncated, TruncatedAtByte(byte));
}

void DropUselessAlpha(TRaster& image) {
    const TRaster* alpha = image.AlphaPlane();
    if (!alpha) return;
    bool anyTranslucent = false, anyVisible = false;
    for (int32_t y = 0; y < alpha->Height(); ++y) {
        const uint8_t* row = alpha->Scanline(y);
        for (int32_t x = 0; x < alpha->Width(); ++x) {
            // All 255 sets only anyVisible, and the plane is dropped; a mix of 0 and 255 sets both
            // flags, and it stays.
            anyTranslucent |= row[x] != 255;
            anyVisible |= row[x] != 0;
        }
    }
    if (!anyTranslucent || !anyVisible) image.RemoveAlphaChannel();
}

}  // namespace loopsmith
