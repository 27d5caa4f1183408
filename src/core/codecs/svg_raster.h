#pragma once
// What the metafile readers share: the limits on a drawing's stated size
// and time, reading the file whole, drawing in a child process, and SVG
// text drawn into a raster through librsvg and cairo.
// Thread-safe: keeps nothing between calls but the time limit, an atomic.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "imaging/io_params.h"
#include "imaging/raster.h"

namespace loopsmith {

// Metafiles state a physical size; they are drawn at this resolution.
constexpr int32_t kMetafileDpi = 96;
// Drawings above this many pixels are refused before anything is drawn.
constexpr int64_t kMetafileMaxPixels = int64_t{1} << 28;
// cairo's own limit on either side of a surface.
constexpr int64_t kMetafileMaxSide = 32767;

// Larger files are refused unread.
constexpr size_t kMetafileMaxFileBytes = size_t{64} << 20;

class TStream;

// The file's bytes from the stream's position on, handed whole to `decode`.
// An empty or oversized file, a failed decode or a throw sets the abort
// flag (with the reason the decode gave through ctx.Fail, if any) and
// leaves `image` empty.
using TMetafileDecode = bool (*)(std::span<const uint8_t> bytes, TRaster& image, TIOParams& params,
                                 TProgressContext& ctx, bool paramsOnly);
void ReadMetafileStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly,
                        TMetafileDecode decode);

// How long converting and drawing one metafile may take, all told; the
// libraries can spend minutes on a small crafted file. Settable so that
// tests can shorten it.
constexpr std::chrono::milliseconds kMetafileTimeLimit{5000};
std::chrono::milliseconds MetafileTimeLimit();
void SetMetafileTimeLimit(std::chrono::milliseconds limit);

// Runs `draw` in a child process under MetafileTimeLimit and takes the
// picture it makes, which must be width x height (drawable), into `out`
// as StoreDrawnPixels leaves it. A child that fails, crashes, runs out of
// time or sends a picture of another size fails through ctx.Fail with
// that reason and leaves `out` empty.
using TMetafileDraw = std::function<bool(TRaster& picture)>;
bool DrawIsolated(int32_t width, int32_t height, const TMetafileDraw& draw, TRaster& out, TProgressContext& ctx);

// Whether a drawing of that size may be drawn: both sides positive and
// within the limits above.
bool DrawableSize(int64_t width, int64_t height);

// Pixels from a length in units of which `unitsPerInch` make an inch, at
// kMetafileDpi, rounded; 0 for a length or unit that makes no sense.
int64_t LengthToPixels(double length, double unitsPerInch);

// Straight (not premultiplied) 8-bit colour and coverage of one pixel.
struct TDrawnPixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Makes `out` a px24RGB picture of the size, filled row by row from
// fetch(x, y) -> TDrawnPixel, with an alpha plane unless every pixel is
// opaque (the background a metafile leaves unpainted stays clear).
template <class Fetch>
void StoreDrawnPixels(int32_t width, int32_t height, TRaster& out, Fetch fetch) {
    out.Allocate(width, height, px24RGB);
    TRaster& alpha = out.AlphaChannel();
    bool anyClear = false;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* line = out.Scanline(y);
        uint8_t* aline = alpha.Scanline(y);
        for (int32_t x = 0; x < width; ++x) {
            const TDrawnPixel p = fetch(x, y);
            line[3 * x] = p.b;
            line[3 * x + 1] = p.g;
            line[3 * x + 2] = p.r;
            aline[x] = p.a;
            anyClear |= p.a != 255;
        }
    }
    if (!anyClear) out.RemoveAlphaChannel();
}

// A rectangle in the SVG document's own pixels.
struct TSvgArea {
    double x = 0, y = 0, width = 0, height = 0;
};

// Draws the part `area` of the SVG document stretched to width x height
// (which must be drawable) into `out`. False when librsvg cannot read or
// draw it; `out` is then left empty.
bool DrawSvg(std::string_view svg, const TSvgArea& area, int32_t width, int32_t height, TRaster& out);

}  // namespace loopsmith
