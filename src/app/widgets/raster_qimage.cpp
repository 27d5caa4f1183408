/*
 * Converts between TRaster and QImage pixel by pixel. ToQImage chooses RGB32 or ARGB32 by whether
 * a matching 8-bit grey alpha plane exists. It fills colours row by row with a converter chosen by
 * the raster's pixel layout, then writes alpha into each pixel's top byte. FromQImage goes the
 * other way: it first converts to ARGB32 or RGB32, then writes px24RGB bytes, plus an alpha plane
 * when the image has one.
 */
#include "app/widgets/raster_qimage.h"

#include <array>

namespace loopsmith {

namespace {

using TRow = QRgb*;

void rowFrom24(const uint8_t* in, int width, TRow out) {
    // Source bytes run blue, green, red, so they are reversed into qRgb's red, green, blue order.
    for (int x = 0; x < width; ++x, in += 3) out[x] = qRgb(in[2], in[1], in[0]);
}

void rowFrom8g(const uint8_t* in, int width, TRow out) {
    for (int x = 0; x < width; ++x) out[x] = qRgb(in[x], in[x], in[x]);
}

void rowFrom8p(const uint8_t* in, int width, const std::array<QRgb, 256>& table, TRow out) {
    for (int x = 0; x < width; ++x) out[x] = table[in[x]];
}

void rowFrom1g(const uint8_t* in, int width, TRow out) {
    // Bits are read most significant first: pixel 0 is bit 0x80 of byte 0 and pixel 9 is bit 0x40
    // of byte 1. A set bit is white, a clear bit black.
    for (int x = 0; x < width; ++x) out[x] = (in[x >> 3] & (0x80 >> (x & 7))) ? 0xffffffffu : 0xff000000u;
}

// Indices past the palette's end show black, as PixelRGB reads them.
std::array<QRgb, 256> paletteTable(const TRaster& raster) {
    std::array<QRgb, 256> table;
    table.fill(qRgb(0, 0, 0));
    // Entries past 256 are ignored, since an 8-bit index cannot reach them.
    const int n = std::min(raster.PaletteLength(), 256);
    for (int i = 0; i < n; ++i) {
        const TRGB c = raster.PaletteEntry(i);
        table[static_cast<size_t>(i)] = qRgb(c.r, c.g, c.b);
    }
    return table;
}

void fillColours(const TRaster& raster, QImage& image) {
    const int w = raster.Width();
    // The palette table is built once per picture rather than per row; other layouts get an
    // all-zero table that is never read.
    const auto table = raster.PixelLayout() == px8p ? paletteTable(raster) : std::array<QRgb, 256>{};
    for (int y = 0; y < raster.Height(); ++y) {
        const uint8_t* in = raster.Scanline(y);
        auto* out = reinterpret_cast<TRow>(image.scanLine(y));
        switch (raster.PixelLayout()) {
            case px24RGB: rowFrom24(in, w, out); break;
            case px8g: rowFrom8g(in, w, out); break;
            case px8p: rowFrom8p(in, w, table, out); break;
            case px1g: rowFrom1g(in, w, out); break;
            default:
                // Source-only layouts reach the screen rarely; the raster's
                // own reading keeps their colours as the engine sees them.
                for (int x = 0; x < w; ++x) {
                    const TRGB c = raster.PixelRGB(x, y);
                    out[x] = qRgb(c.r, c.g, c.b);
                }
        }
    }
}

void fillAlpha(const TRaster& alpha, QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* a = alpha.Scanline(y);
        auto* out = reinterpret_cast<TRow>(image.scanLine(y));
        // Example: the pixel 0xff336699 with alpha byte 0x80 becomes 0x80336699.
        for (int x = 0; x < image.width(); ++x) out[x] = (out[x] & 0x00ffffffu) | (QRgb{a[x]} << 24);
    }
}

// A plane of another size or layout than the picture cannot be trusted.
const TRaster* usableAlpha(const TRaster& raster) {
    const TRaster* alpha = raster.AlphaPlane();
    if (!alpha || alpha->Width() != raster.Width() || alpha->Height() != raster.Height() ||
        alpha->PixelLayout() != px8g)
        return nullptr;
    return alpha;
}

}  // namespace

QImage ToQImage(const TRaster& raster) {
    if (raster.IsEmpty()) return {};
    const TRaster* alpha = usableAlpha(raster);
    QImage image(raster.Width(), raster.Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // QImage gives a null image when it cannot allocate the size.
    if (image.isNull()) return {};
    fillColours(raster, image);
    if (alpha) fillAlpha(*alpha, image);
    return image;
}

TRaster FromQImage(const QImage& image) {
    if (image.isNull()) return {};
    const bool hasAlpha = image.hasAlphaChannel();
    // ARGB32 is not premultiplied, so the colour bytes copied out are straight colours.
    const QImage argb = image.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    TRaster raster(argb.width(), argb.height(), px24RGB);
    TRaster* alpha = hasAlpha ? &raster.AlphaChannel() : nullptr;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uint8_t* out = raster.Scanline(y);
        for (int x = 0; x < argb.width(); ++x, out += 3) {
            out[0] = static_cast<uint8_t>(qBlue(in[x]));
            out[1] = static_cast<uint8_t>(qGreen(in[x]));
            out[2] = static_cast<uint8_t>(qRed(in[x]));
        }
        if (alpha) {
            uint8_t* a = alpha->Scanline(y);
            for (int x = 0; x < argb.width(); ++x) a[x] = static_cast<uint8_t>(qAlpha(in[x]));
        }
    }
    return raster;
}

}  // namespace loopsmith
