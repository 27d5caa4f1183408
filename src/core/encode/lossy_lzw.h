#pragma once
// A GIF LZW coder that may trade bounded colour error for size: where the
// dictionary has no string for the pixels ahead, a string whose next
// colour lies within the bound of the pixel's own colour extends the match
// instead. With a bound of 0 it is an ordinary exact coder.
// Thread-safe: keeps nothing between calls.

#include <cstdint>
#include <vector>

#include "imaging/raster.h"

namespace loopsmith {

struct TLossyLzwInput {
    int32_t Bits = 8;                   // colour table bits; indices lie below 1 << Bits
    const TRGB* Palette = nullptr;      // entries 0..PaletteCount-1
    int32_t PaletteCount = 0;
    int32_t TransparentIndex = -1;      // never traded, in either direction
    int32_t MaxDistance2 = 0;           // largest squared RGB distance a pixel may move
    // The colours the indices stand for, one per pixel, when known: then a
    // trade must also bring the pixel no more than MaxWorsening2 farther
    // (in squared distance) from its true colour, so the loss goes where it
    // costs least.
    const TRGB* Source = nullptr;
    int32_t MaxWorsening2 = 0;
    // One byte per pixel, 0 where the pixel must keep its colour; none
    // lets every pixel trade.
    const uint8_t* Tradable = nullptr;
};

// The squared RGB distance a lossy setting allows a pixel to move.
int32_t LossyBound(int32_t lossy);
// How much farther from its true colour, in squared distance, a lossy
// setting allows a pixel to move.
int32_t LossyWorsening(int32_t lossy);

// Appends the LZW minimum code size, the data sub-blocks and the block
// terminator for `indices` (rows of the image, left to right) to `out`.
// Rewrites `indices` to what a decoder will show.
void EncodeLzwLossy(std::vector<uint8_t>& out, std::vector<uint8_t>& indices, const TLossyLzwInput& input);

}  // namespace loopsmith
