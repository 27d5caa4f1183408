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

// Per pixel, 1 where what the screen shows may stand although it is not the
// frame's own colour (see SettledPixels); empty when none may.
using TSettled = std::vector<uint8_t>;

// The bounds of the pixels where the frame differs from `screen`, settled
// pixels left out.
TFrameRect ChangedRect(const TScreen& screen, const TQuantizedFrame& frame, const TSettled& settled = {});

// When what the screen shows may stand for a pixel of the frame.
struct TSettleRule {
    // How far (squared RGB distance) what is shown may lie from the frame's
    // colour where the picture stayed put; 0 lets nothing stand anywhere,
    // still or moving.
    int32_t Bound2 = 0;
    // Where the picture stayed put: a lossy trade there would otherwise be
    // drawn over in the next frame and traded again, frame after frame.
    bool Still = false;
    // Where the picture moved: how much farther from the pixel's true
    // colour than the frame's colour what is shown may be; negative lets
    // none stand. Measured on panned photographs, a good share of the
    // pixels of a moving picture need not be drawn again for this.
    int32_t Worsening2 = -1;
};

// The pixels where what the screen shows may stand although it is not the
// frame's own colour: opaque both, within the rule. `now` and `before` are
// the frame's and the last frame's blue-green-red pixels, rows of the
// screen's width.
TSettled SettledPixels(const TScreen& screen, const TQuantizedFrame& frame, const TRaster& now,
                       const TRaster& before, const TSettleRule& rule);

// The bounds of the pixels that `frame` shows opaque and the next frame
// wants transparent (its `nextOpaque` byte 0): only restoring them to the
// background can clear them.
TFrameRect ClearedRect(const TQuantizedFrame& frame, const std::vector<uint8_t>& nextOpaque);

// The frame's indices inside `rect`, rows from the top. With `minRun` above
// 0, the pixels the screen already shows turn transparent where at least
// that many of them lie side by side in a row: a shorter hole breaks a run
// of colour for little gain.
std::vector<uint8_t> RectIndices(const TQuantizedFrame& frame, const TFrameRect& rect, const TScreen& screen,
                                 int32_t minRun, const TSettled& settled = {});

// Draws `indices` over `rect` of the screen, each the colour it has in
// `colours`; the index `transparent` leaves what was there.
void DrawOnScreen(TScreen& screen, int32_t screenWidth, const TFrameRect& rect, const std::vector<uint8_t>& indices,
                  const std::vector<TRGB>& colours, int32_t transparent);

// Disposal 2: the rectangle back to the transparent background.
void ClearOnScreen(TScreen& screen, int32_t screenWidth, const TFrameRect& rect);

}  // namespace loopsmith
