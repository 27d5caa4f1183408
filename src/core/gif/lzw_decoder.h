#pragma once
// GIF LZW decompressor: variable code width up to 12 bits, clear and end
// codes, deferred clear codes, interlaced row order.

#include <cstdint>

#include "imaging/io_params.h"

namespace loopsmith {

class TStream;

// Reads one image's data (minimum code size byte, sub-blocks, terminator)
// into `pixels`, width x height indices, rows from the top. The buffer is
// cleared to 0 first, so pixels a short code stream never reaches read 0.
// On success the stream is left after the block terminator (or at its end
// when the data is cut short). On a bad code stream it returns false and
// puts the stream back where it was. Minimum code sizes 0 to 9 are read;
// larger ones are a bad code stream.
// Thread-safe: keeps nothing between calls.
bool DecodeGifLzw(TStream& in, int32_t height, int32_t width, bool interlaced, uint8_t* pixels);

// The coder a parameter set without one of its own reads with. Fixed, so
// that readers on different threads never see a swap.
inline constexpr TGifLzwDecodeFunc DefaultGifLzwDecoder = DecodeGifLzw;

}  // namespace loopsmith
