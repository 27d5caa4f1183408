/*
 * Implements the metafile helpers: size and time limits, reading a file whole, drawing in a child
 * process, and drawing SVG text through librsvg onto a cairo ARGB surface. DrawIsolated runs the
 * caller's draw inside a TIsolatedRun. The child sends the picture's size and then its rows as
 * straight RGBA. The parent checks that size against the one asked for and stores each row
 * directly into the output through StoreDrawnPixels. DrawSvg sets up a cairo transform that makes
 * the chosen area fill the target, draws, and unpremultiplies cairo's pixels. The only state kept
 * between calls is the atomic time limit.
 */
#include "codecs/svg_raster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codecs/decoder_support.h"
#include "codecs/isolated_run.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// The deleters let every early return in DrawSvg release the librsvg and cairo objects made so
// far.
struct SurfaceDestroyer {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroyer {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct HandleDestroyer {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using SurfaceHandle = std::unique_ptr<cairo_surface_t, SurfaceDestroyer>;
using ContextHandle = std::unique_ptr<cairo_t, ContextDestroyer>;
using SvgHandle = std::unique_ptr<RsvgHandle, HandleDestroyer>;

// librsvg reports through GError; we only need to know that it failed.
bool failedWith(GError* error) {
    if (!error) return false;
    g_error_free(error);
    return true;
}

SvgHandle openSvg(std::string_view svg) {
    GError* error = nullptr;
    // No base file: the document may not reach for other files.
    SvgHandle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    // If an error is set, returning nullptr lets the local SvgHandle release whatever handle was
    // made.
    if (failedWith(error)) return nullptr;
    return handle;
}

// The document's own size in pixels.
bool documentSize(RsvgHandle* handle, double& width, double& height) {
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return false;
    // NaN, infinite, zero or negative sizes are refused, because DrawSvg uses them as the
    // viewport.
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

uint8_t unpremultiply(uint32_t channel, uint32_t alpha) {
    // cairo keeps colour premultiplied by alpha, so this divides it back out, rounded to nearest
    // and clamped to 255. For example, channel 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
    // caller must never pass alpha 0.
    return static_cast<uint8_t>(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

void storeArgb(cairo_surface_t* surface, int32_t width, int32_t height, TRaster& out) {
    // CAIRO_FORMAT_ARGB32 pixels are native-endian 32-bit words with alpha in the top byte, then
    // red, green and blue. Reading them as uint32_t therefore works on any byte order. Rows are
    // stride bytes apart, and stride can exceed width * 4.
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    StoreDrawnPixels(width, height, out, [&](int32_t x, int32_t y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        const uint32_t p = row[x];
        const uint32_t a = p >> 24;
        // A fully clear pixel becomes all zeros, which also keeps unpremultiply from dividing by
        // zero.
        if (a == 0) return TDrawnPixel{};
        return TDrawnPixel{unpremultiply((p >> 16) & 0xFF, a), unpremultiply((p >> 8) & 0xFF, a),
                           unpremultiply(p & 0xFF, a), static_cast<uint8_t>(a)};
    });
}

// Read once by each DrawIsolated. It is atomic because SetMetafileTimeLimit may run while other
// threads draw.
std::atomic<int64_t> g_timeLimitMs{kMetafileTimeLimit.count()};

// ---- the drawing's own process ----
// The picture's size, then its rows top down, four bytes a pixel: red,
// green, blue, alpha (straight, as StoreDrawnPixels takes them).

bool sendPicture(const TRaster& picture, const TByteSink& sink) {
    // The size goes first so the parent can check it before it reads any row. Each row then goes
    // as width * 4 bytes.
    const int32_t size[2] = {picture.Width(), picture.Height()};
    if (!sink(size, sizeof size)) return false;
    std::vector<uint8_t> row(static_cast<size_t>(picture.Width()) * 4);
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const uint8_t* line = picture.Scanline(y);
        for (int32_t x = 0; x < picture.Width(); ++x) {
            uint8_t* p = row.data() + static_cast<size_t>(x) * 4;
            // The picture is read as three bytes a pixel in blue, green, red order, the way
            // StoreDrawnPixels writes them, and is swapped to red, green, blue on the wire.
            p[0] = line[3 * x + 2];
            p[1] = line[3 * x + 1];
            p[2] = line[3 * x];
            p[3] = picture.Alpha(x, y);
        }
        // A failed write stops the child's step with false.
        if (!sink(row.data(), row.size())) return false;
    }
    return true;
}

std::string secondsText(std::chrono::milliseconds limit) {
    char text[32];
    // %g drops a trailing zero fraction: 5000 ms gives "5" and 1500 ms gives "1.5".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000);
    return text;
}

void failRun(const TIsolatedRun& run, std::chrono::milliseconds limit, TProgressContext& ctx) {
    // A timeout is reported as TimedOut. A step that returned false, and any other failure such as
    // a crash, are reported as Corrupt, the last with the run's own text.
    if (run.Failure() == TRunFailure::TimedOut)
        ctx.Fail(TReadError::TimedOut, "drawing the metafile took longer than " + secondsText(limit) + " s");
    else if (run.Failure() == TRunFailure::StepFailed)
        ctx.Fail(TReadError::Corrupt, "the metafile libraries could not draw it");
    else
        ctx.Fail(TReadError::Corrupt, "the process drawing the metafile " + run.FailureText());
}

// Row by row straight into `out`, so that no second copy of a large
// picture is held.
bool receivePicture(TIsolatedRun& run, int32_t width, int32_t height, TRaster& out) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    bool whole = true;
    // StoreDrawnPixels asks for x = 0 first on each row, so one Read per row fills the buffer.
    // After the first failed Read, no more reads are made and every later pixel is clear.
    StoreDrawnPixels(width, height, out, [&](int32_t x, int32_t) {
        if (x == 0 && whole) whole = run.Read(row.data(), row.size());
        if (!whole) return TDrawnPixel{};
        const uint8_t* p = row.data() + static_cast<size_t>(x) * 4;
        return TDrawnPixel{p[0], p[1], p[2], p[3]};
    });
    // A partly received picture is not kept.
    if (!whole) out.Clear();
    return whole;
}

}  // namespace

std::chrono::milliseconds MetafileTimeLimit() { return std::chrono::milliseconds(g_timeLimitMs.load()); }

// Zero or negative limits become 1 ms.
void SetMetafileTimeLimit(std::chrono::milliseconds limit) { g_timeLimitMs = std::max<int64_t>(1, limit.count()); }

bool DrawIsolated(int32_t width, int32_t height, const TMetafileDraw& draw, TRaster& out, TProgressContext& ctx) {
    // The output is cleared first, so every failure below leaves it empty. An undrawable size
    // returns false without calling ctx.Fail.
    out.Clear();
    if (!DrawableSize(width, height)) return false;
    const std::chrono::milliseconds limit = MetafileTimeLimit();
    // TIsolatedRun takes int milliseconds, so longer limits are clamped.
    const auto limitMs = static_cast<int>(std::min<int64_t>(limit.count(), INT32_MAX));
    TIsolatedRun run(
        [&](const TByteSink& sink) {
            TRaster picture;
            return draw(picture) && sendPicture(picture, sink);
        },
        limitMs, limitMs);
    int32_t size[2] = {};
    // No size means the child sent nothing; failRun reports why.
    if (!run.Read(size, sizeof size)) {
        failRun(run, limit, ctx);
        return false;
    }
    if (size[0] != width || size[1] != height) {
        ctx.Fail(TReadError::Corrupt, "the process drawing the metafile sent a picture of " + std::to_string(size[0]) +
                                          " x " + std::to_string(size[1]) + " pixels, not " + std::to_string(width) +
                                          " x " + std::to_string(height));
        return false;
    }
    if (!receivePicture(run, width, height, out)) {
        failRun(run, limit, ctx);
        return false;
    }
    return true;
}

bool DrawableSize(int64_t width, int64_t height) {
    // The 64-bit product cannot overflow at 32767 x 32767. The pixel limit is tighter than the
    // side limit: 20000 x 20000 = 4e8 passes each side but exceeds 2^28 = 268,435,456.
    return width > 0 && height > 0 && width <= kMetafileMaxSide && height <= kMetafileMaxSide &&
           width * height <= kMetafileMaxPixels;
}

int64_t LengthToPixels(double length, double unitsPerInch) {
    // The negated test also refuses a NaN unit, which fails the > 0 comparison.
    if (!(unitsPerInch > 0) || !std::isfinite(length)) return 0;
    // For example, a length of 12240 at 1440 units per inch gives 12240 * 96 / 1440 = 816 pixels.
    const double pixels = std::round(length * kMetafileDpi / unitsPerInch);
    // Beyond any drawable size already; kept small so the caller's product cannot overflow.
    return pixels > 0 ? static_cast<int64_t>(std::min(pixels, 1e9)) : 0;
}

bool usableArea(const TSvgArea& a) {
    // NaN or infinite values, and empty or negative sizes, cannot form a scale.
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.width) && std::isfinite(a.height) &&
           a.width > 0 && a.height > 0;
}

bool DrawSvg(std::string_view svg, const TSvgArea& area, int32_t width, int32_t height, TRaster& out) {
    out.Clear();
    if (!DrawableSize(width, height) || !usableArea(area)) return false;
    SvgHandle handle = openSvg(svg);
    double ownWidth = 0, ownHeight = 0;
    if (!handle || !documentSize(handle.get(), ownWidth, ownHeight)) return false;
    SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    ContextHandle cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    // cairo applies the later translate to user coordinates first, so area.x, area.y lands at 0,
    // 0, and the area's far corner lands at width, height. For area {10, 20, 100, 50} drawn at 200
    // x 100, the point (60, 45) goes to (50, 25) and then to (100, 50).
    cairo_scale(cr.get(), width / area.width, height / area.height);
    cairo_translate(cr.get(), -area.x, -area.y);
    // The viewport is the document's own size at the origin, so the document is laid out in its
    // own pixels and the transform above picks the area.
    const RsvgRectangle viewport{0, 0, ownWidth, ownHeight};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
    // failedWith runs first so a set error is always freed, even when the render also reports
    // success.
    if (failedWith(error) || !drawn || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    // Pending drawing is flushed before storeArgb reads the surface memory directly.
    cairo_surface_flush(surface.get());
    storeArgb(surface.get(), width, height, out);
    return true;
}

void ReadMetafileStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly,
                        TMetafileDecode decode) {
    RunGuarded(ctx, [&] {
        // Only the bytes from the current position on count toward the limit.
        const int64_t left = stream.Size() - stream.Position();
        // An empty or oversized file is refused before any byte is read; returning false makes
        // RunGuarded set the abort flag.
        if (left <= 0 || static_cast<uint64_t>(left) > kMetafileMaxFileBytes) return false;
        // Declared here so it outlives the decode that reads the span.
        std::vector<uint8_t> holder;
        const std::span<const uint8_t> data = RemainingBytes(stream, holder);
        return decode(data, image, params, ctx, paramsOnly);
    });
    // Any failure, including a throw caught by RunGuarded, leaves no partial picture behind.
    if (ctx.AbortFlag) image.Clear();
}

}  // namespace loopsmith
