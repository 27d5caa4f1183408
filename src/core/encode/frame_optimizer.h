#pragma once
// What a frame must draw over the screen a viewer already shows: the
// smallest rectangle that changed, and within it which pixels can be left
// transparent because the screen already shows them.
// Thread-safe: plain functions over the caller's data.

#include <cstdint>
#include <vector>

#include "encode/frame_quantizer.h"

namespace loopsmith {

// The logical screen as shown: 0 for a transparent pixel, else
// kOpaquePixel | red << 16 | green << 8 | blue.
constexpr uint32_t kOpaquePixel = 1u << 24;
using TScreen = std::vector<uint32_t>;

struct TFrameRect {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;

    bool Empty() const { return Width <= 0 || Height <= 0; }
    TFrameRect United(const TFrameRect& other) const;
};

inline uint32_t ShownColour(const TQuantizedFrame& frame, uint8_t index) {
    if (index == frame.TransparentIndex || index >= frame.ColourCount) return 0;
    const TRGB& c = frame.Palette[index];
    return kOpaquePixel | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// Whether the screen's pixel can stand for the frame's: the same, or with
// a lossy coder both opaque and within its squared distance `tolerance`.
inline bool Shows(uint32_t shown, uint32_t wanted, int32_t tolerance) {
    if (shown == wanted) return true;
    if (tolerance <= 0 || !(shown & kOpaquePixel) || !(wanted & kOpaquePixel)) return false;
    const auto channel = [](uint32_t v, int shift) { return static_cast<int32_t>((v >> shift) & 0xFF); };
    const int32_t dr = channel(shown, 16) - channel(wanted, 16), dg = channel(shown, 8) - channel(wanted, 8),
                  db = channel(shown, 0) - channel(wanted, 0);
    return dr * dr + dg * dg + db * db <= tolerance;
}

// The bounds of the pixels where `screen` cannot stand for the frame.
TFrameRect ChangedRect(const TScreen& screen, const TQuantizedFrame& frame, int32_t tolerance);

// The bounds of the pixels that `frame` shows opaque and `next` wants
// transparent: only restoring them to the background can clear them.
TFrameRect ClearedRect(const TQuantizedFrame& frame, const TQuantizedFrame& next);

// The frame's indices inside `rect`, rows from the top. With
// `transparentUnchanged`, pixels the screen can stand for become the
// frame's transparent index.
std::vector<uint8_t> RectIndices(const TQuantizedFrame& frame, const TFrameRect& rect, const TScreen& screen,
                                 bool transparentUnchanged, int32_t tolerance);

// Draws `indices` (as RectIndices gave them, maybe changed by the coder) on
// the screen; the transparent index leaves what was there.
void DrawOnScreen(TScreen& screen, int32_t screenWidth, const TQuantizedFrame& frame, const TFrameRect& rect,
                  const std::vector<uint8_t>& indices);

// Disposal 2: the rectangle back to the transparent background.
void ClearOnScreen(TScreen& screen, int32_t screenWidth, const TFrameRect& rect);

}  // namespace loopsmith
