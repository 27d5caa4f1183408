#pragma once
// What the decoders that work on a whole buffer share.
// Thread-safe: keeps nothing between calls.

#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/io_params.h"

namespace loopsmith {

class TStream;

// The bytes from the stream's position to its end: a memory stream's own
// bytes, else read into `holder`.
std::span<const uint8_t> RemainingBytes(TStream& stream, std::vector<uint8_t>& holder);

// An alpha plane that is all clear or all opaque carries nothing and is
// dropped: writers without alpha fill a fourth channel with 0, and an
// opaque plane would only cost the GIF writer a palette slot.
void DropUselessAlpha(TRaster& image);

// The words our own decoders fail with, alike across formats. The byte is
// counted from the start of what the decoder was given.
std::string TruncatedAtByte(uint64_t byte);
// "bad image size 0 x 5"
std::string SizeText(int64_t width, int64_t height);

// Record a reason (the first one given stays) and give false, so a check
// reads `return Reject(why, TReadError::Corrupt, "...")`.
bool Reject(TReadStatus& why, TReadError error, std::string detail);
bool Reject(TProgressContext& ctx, TReadError error, std::string detail);
bool RejectTruncated(TReadStatus& why, uint64_t byte);
bool RejectTruncated(TProgressContext& ctx, uint64_t byte);

// Runs a decode step the way every reader reports: progress 0 and 100, a
// false result raises the abort flag (with the reason the body gave through
// ctx.Fail, if any), a failed allocation fails as too large.
template <class Body>
void RunGuarded(TProgressContext& ctx, Body body) {
    ctx.Report(0);
    if (ctx.AbortFlag) return;
    try {
        if (!body()) ctx.AbortFlag = true;
    } catch (const std::bad_alloc&) {
        ctx.Fail(TReadError::TooLarge, "out of memory");
    } catch (const std::length_error&) {
        ctx.Fail(TReadError::TooLarge);
    }
    if (!ctx.AbortFlag) ctx.Report(100);
}

}  // namespace loopsmith
