/*
 * Works out what a frame must redraw over the screen a viewer shows, and keeps that screen
 * current. The screen is a flat vector of packed pixels that the caller owns. ChangedRect,
 * ClearedRect and RectIndices read it; DrawOnScreen and ClearOnScreen write it. SettledPixels
 * builds a mask that ChangedRect and RectIndices take to leave near-enough pixels alone.
 * boundsWhere gives the bound functions their rectangle search.
 */
#include "encode/frame_optimizer.h"

#include <algorithm>

namespace loopsmith {

namespace {

// Grows bounds over the pixels p for which `differs(p)` holds.
template <class Differs>
TFrameRect boundsWhere(int32_t width, int32_t height, Differs differs) {
    // Bounds start inverted, so the first differing pixel sets them all; right still -1 afterwards
    // means nothing differed.
    int32_t left = width, right = -1, top = height, bottom = -1;
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        int32_t x = 0;
        while (x < width && !differs(row + static_cast<size_t>(x))) ++x;
        if (x == width) continue;
        // Only each row's first and last differing pixels matter; this scan stops at x, which is
        // known to differ.
        int32_t last = width - 1;
        while (last > x && !differs(row + static_cast<size_t>(last))) --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        // Rows go downward, so the latest row with a difference is the bottom.
        bottom = y;
    }
    if (right < 0) return {};
    return TFrameRect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

TFrameRect TFrameRect::United(const TFrameRect& other) const {
    // An empty side adds nothing: {0,0,2,2} united with {5,5,1,1} gives {0,0,6,6}.
    if (Empty()) return other;
    if (other.Empty()) return *this;
    const int32_t left = std::min(Left, other.Left), top = std::min(Top, other.Top);
    const int32_t right = std::max(Left + Width, other.Left + other.Width);
    const int32_t bottom = std::max(Top + Height, other.Top + other.Height);
    return TFrameRect{left, top, right - left, bottom - top};
}

TFrameRect ChangedRect(const TScreen& screen, const TQuantizedFrame& frame, const TSettled& settled) {
    // A transparent frame pixel shows as 0, so it counts as changed over an opaque screen pixel.
    if (settled.empty())
        return boundsWhere(frame.Width, frame.Height,
                           [&](size_t p) { return screen[p] != ShownColour(frame, frame.Indices[p]); });
    return boundsWhere(frame.Width, frame.Height, [&](size_t p) {
        return !settled[p] && screen[p] != ShownColour(frame, frame.Indices[p]);
    });
}

namespace {

int32_t distance2(uint32_t shown, int32_t r, int32_t g, int32_t b) {
    const int32_t dr = int32_t(shown >> 16 & 255) - r, dg = int32_t(shown >> 8 & 255) - g,
                  db = int32_t(shown & 255) - b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

TSettled SettledPixels(const TScreen& screen, const TQuantizedFrame& frame, const TRaster& now,
                       const TRaster& before, const TSettleRule& rule) {
    TSettled settled;
    // An empty mask, letting nothing stand, comes back when Bound2 is not positive, when neither
    // still nor moving pixels may stand, or when a raster's size differs from the frame's.
    if (rule.Bound2 <= 0 || (!rule.Still && rule.Worsening2 < 0) || now.Width() != frame.Width ||
        now.Height() != frame.Height || before.Width() != now.Width() || before.Height() != now.Height())
        return settled;
    settled.assign(frame.Indices.size(), 0);
    for (int32_t y = 0; y < frame.Height; ++y) {
        const uint8_t* a = now.Scanline(y);
        const uint8_t* b = before.Scanline(y);
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(frame.Width);
        for (int32_t x = 0; x < frame.Width; ++x, a += 3, b += 3) {
            const size_t p = row + static_cast<size_t>(x);
            const uint32_t own = ShownColour(frame, frame.Indices[p]), shown = screen[p];
            // Only pixels opaque on both sides and different are weighed; a transparent one must
            // really be drawn or left.
            if (own == 0 || shown == 0 || own == shown) continue;
            // Still means the source pixel kept its exact bytes since the last frame.
            const bool still = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
            if (still) {
                // A still pixel stands only if Still allows it and the shown colour lies within
                // Bound2 of the frame's own.
                settled[p] = rule.Still && distance2(shown, int32_t(own >> 16 & 255), int32_t(own >> 8 & 255),
                                                     int32_t(own & 255)) <= rule.Bound2;
            } else if (rule.Worsening2 >= 0) {
                // Bytes run blue, green, red, hence a[2] as red. True (200,0,0), own (190,0,0) and
                // shown (180,0,0) give 400 - 100 = 300, so the pixel stands when Worsening2 is at
                // least 300.
                settled[p] = distance2(shown, a[2], a[1], a[0]) - distance2(own, a[2], a[1], a[0]) <= rule.Worsening2;
            }
        }
    }
    return settled;
}

TFrameRect ClearedRect(const TQuantizedFrame& frame, const std::vector<uint8_t>& nextOpaque) {
    // A mask of another size yields an empty rectangle, so nothing gets cleared.
    if (nextOpaque.size() != frame.Indices.size()) return {};
    return boundsWhere(frame.Width, frame.Height,
                       [&](size_t p) { return !nextOpaque[p] && ShownColour(frame, frame.Indices[p]) != 0; });
}

std::vector<uint8_t> RectIndices(const TQuantizedFrame& frame, const TFrameRect& rect, const TScreen& screen,
                                 int32_t minRun, const TSettled& settled) {
    // rect must lie inside the frame: rows are copied whole from the frame's indices, then holes
    // are punched.
    std::vector<uint8_t> out(static_cast<size_t>(rect.Width) * static_cast<size_t>(rect.Height));
    const auto t = static_cast<uint8_t>(frame.TransparentIndex);
    for (int32_t y = 0; y < rect.Height; ++y) {
        const size_t from = static_cast<size_t>(rect.Top + y) * static_cast<size_t>(frame.Width) +
                            static_cast<size_t>(rect.Left);
        const uint8_t* indices = frame.Indices.data() + from;
        const uint32_t* shown = screen.data() + from;
        uint8_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(rect.Width);
        std::copy_n(indices, rect.Width, row);
        if (minRun <= 0) continue;
        const uint8_t* calm = settled.empty() ? nullptr : settled.data() + from;
        const auto unchanged = [&](int32_t x) {
            return (calm && calm[x]) || shown[x] == ShownColour(frame, indices[x]);
        };
        // With minRun 3, a row of unchanged, unchanged, changed, then three unchanged keeps the
        // first two and turns the last three transparent.
        for (int32_t x = 0; x < rect.Width;) {
            if (!unchanged(x)) {
                ++x;
                continue;
            }
            int32_t end = x + 1;
            while (end < rect.Width && unchanged(end)) ++end;
            if (end - x >= minRun) std::fill(row + x, row + end, t);
            x = end;
        }
    }
    return out;
}

void DrawOnScreen(TScreen& screen, int32_t screenWidth, const TFrameRect& rect, const std::vector<uint8_t>& indices,
                  const std::vector<TRGB>& colours, int32_t transparent) {
    for (int32_t y = 0; y < rect.Height; ++y) {
        uint32_t* to = screen.data() + static_cast<size_t>(rect.Top + y) * static_cast<size_t>(screenWidth) +
                       static_cast<size_t>(rect.Left);
        const uint8_t* row = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(rect.Width);
        for (int32_t x = 0; x < rect.Width; ++x) {
            // The transparent index, and any index past the table, leave the screen pixel as it
            // was.
            if (row[x] == transparent || row[x] >= colours.size()) continue;
            const TRGB& c = colours[row[x]];
            // Packed as ShownColour packs, so later comparisons with frame pixels match.
            to[x] = kOpaquePixel | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
        }
    }
}

void ClearOnScreen(TScreen& screen, int32_t screenWidth, const TFrameRect& rect) {
    for (int32_t y = 0; y < rect.Height; ++y) {
        uint32_t* to = screen.data() + static_cast<size_t>(rect.Top + y) * static_cast<size_t>(screenWidth) +
                       static_cast<size_t>(rect.Left);
        // 0 is the screen's transparent background.
        std::fill(to, to + rect.Width, 0u);
    }
}

}  // namespace loopsmith
