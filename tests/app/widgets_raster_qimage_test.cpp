// The engine's rasters reach the screen through ToQImage; every layout must
// show the colours the engine itself reads from it.
#include <QImage>
#include <cstring>

#include <gtest/gtest.h>

#include "app/widgets/raster_qimage.h"

namespace loopsmith {
namespace {

// A 13 x 3 raster: odd width, so 1-bit rows end inside a byte and 24-bit
// rows are not a multiple of four bytes.
TRaster makeRaster(TPixelLayout layout) {
    // 13 is odd, so 1-bit rows end part-way through a byte and 24-bit rows are 39 bytes long.
    TRaster r(13, 3, layout);
    for (int y = 0; y < r.Height(); ++y) {
        uint8_t* row = r.Scanline(y);
        // Every byte gets a value that changes with its offset and row, wrapping through uint8_t;
        // for example byte 1 of row 2 is 37 + 182 + 5 = 224.
        for (size_t i = 0; i < r.RowBytes(); ++i) row[i] = static_cast<uint8_t>(37 * i + 91 * y + 5);
    }
    // Float pixels are rewritten as x / 12 * y / 2, which runs from 0 in column 0 or row 0 up to
    // 1.0 at x 12, y 2.
    if (layout == px32f)
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) {
                const float v = static_cast<float>(x) / 12.0f * static_cast<float>(y) / 2.0f;
                std::memcpy(r.Scanline(y) + 4 * x, &v, 4);
            }
    if (layout == px8p)
        // Shorter than the indices used: those past the end read as black.
        for (int i = 0; i < 100; ++i)
            r.Palette().push_back(MakeRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(255 - i)));
    return r;
}

// The reference is the raster's own PixelRGB and Alpha readers, not fixed colours, so any layout
// conversion the engine makes is what the QImage must match. ASSERT stops at the first differing
// pixel and reports its x,y.
void expectSameColours(const TRaster& raster, const QImage& image) {
    ASSERT_EQ(image.width(), raster.Width());
    ASSERT_EQ(image.height(), raster.Height());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x) {
            const TRGB c = raster.PixelRGB(x, y);
            const QRgb p = image.pixel(x, y);
            ASSERT_EQ(qRed(p), c.r) << x << "," << y;
            ASSERT_EQ(qGreen(p), c.g) << x << "," << y;
            ASSERT_EQ(qBlue(p), c.b) << x << "," << y;
            ASSERT_EQ(qAlpha(p), raster.Alpha(x, y)) << x << "," << y;
        }
}

TEST(WidgetsRasterQImage, EveryLayoutShowsTheEnginesColours) {
    const struct {
        const char* name;
        TPixelLayout layout;
    } kCases[] = {{"px1g", px1g},       {"px8p", px8p},       {"px8g", px8g},  {"px24RGB", px24RGB},
                  {"px48RGB", px48RGB}, {"pxCMYK", pxCMYK},   {"px32f", px32f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const TRaster raster = makeRaster(c.layout);
        const QImage image = ToQImage(raster);
        // Without an alpha plane every layout comes out as RGB32.
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        expectSameColours(raster, image);
    }
}

TEST(WidgetsRasterQImage, AlphaPlaneBecomesTheAlphaChannel) {
    for (TPixelLayout layout : {px24RGB, px8p, px1g}) {
        SCOPED_TRACE(static_cast<int>(layout));
        TRaster raster = makeRaster(layout);
        TRaster& alpha = raster.AlphaChannel();
        for (int y = 0; y < alpha.Height(); ++y)
            for (int x = 0; x < alpha.Width(); ++x) alpha.Scanline(y)[x] = static_cast<uint8_t>(20 * x + y);
        const QImage image = ToQImage(raster);
        EXPECT_TRUE(image.hasAlphaChannel());
        expectSameColours(raster, image);
    }
}

TEST(WidgetsRasterQImage, EmptyRasterGivesNullImage) {
    EXPECT_TRUE(ToQImage(TRaster()).isNull());
    // A zero width with a non-zero height still counts as empty.
    EXPECT_TRUE(ToQImage(TRaster(0, 5, px24RGB)).isNull());
    EXPECT_TRUE(FromQImage(QImage()).IsEmpty());
}

TEST(WidgetsRasterQImage, RoundTripKeepsColoursAndAlpha) {
    TRaster raster = makeRaster(px24RGB);
    // An opaque raster survives the round trip with no alpha plane added.
    EXPECT_FALSE(FromQImage(ToQImage(raster)).HasAlphaChannel());
    // Alpha 0 at (4,1) and 99 at (7,2) force an alpha plane. The colour checks below must then
    // still hold at the fully transparent pixel, so that colour is not allowed to be lost.
    raster.AlphaChannel().Scanline(1)[4] = 0;
    raster.AlphaChannel().Scanline(2)[7] = 99;
    const TRaster back = FromQImage(ToQImage(raster));
    ASSERT_EQ(back.PixelLayout(), px24RGB);
    ASSERT_TRUE(back.HasAlphaChannel());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x) {
            EXPECT_EQ(back.PixelRGB(x, y), raster.PixelRGB(x, y));
            EXPECT_EQ(back.Alpha(x, y), raster.Alpha(x, y));
        }
}

// qPremultiply stores roughly (100, 50, 25) at alpha 128; FromQImage must scale this back to about
// (200, 100, 50), with ±2 allowed for rounding.
TEST(WidgetsRasterQImage, PremultipliedInputIsUnpremultiplied) {
    QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qPremultiply(qRgba(200, 100, 50, 128)));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const TRaster raster = FromQImage(image);
    const TRGB c = raster.PixelRGB(0, 0);
    EXPECT_NEAR(c.r, 200, 2);
    EXPECT_NEAR(c.g, 100, 2);
    EXPECT_NEAR(c.b, 50, 2);
    EXPECT_EQ(raster.Alpha(0, 0), 128);
    EXPECT_EQ(raster.Alpha(1, 0), 0);
}

}  // namespace
}  // namespace loopsmith
