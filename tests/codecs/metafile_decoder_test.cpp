// WMF and EMF files written by LibreOffice, compared with the pictures
// LibreOffice's own metafile import makes of them (tests/data/metafile).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/emf_decoder.h"
#include "codecs/svg_raster.h"
#include "imaging/image_reader.h"
#include "formats/detect.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kFolder = fs::path(LOOPSMITH_TEST_DATA) / "metafile";

// width and height are the expected picture size in pixels; reference is the PNG the result is
// compared with.
struct Fixture {
    const char* file;
    TFileKind kind;
    const char* reference;
    int32_t width, height;
};

// The scale is checked through the height: 187 × 3617 / 4940 ≈ 136.9, which gives 137. The EMF
// frame of 4939 × 3616 gives the same 187 × 137.
const Fixture kFixtures[] = {
    {"shapes.wmf", fkWMF, "shapes-wmf.png", 187, 137},  // placeable: 4940 x 3617 at 2540 per inch
    {"mapped.wmf", fkWMF, "mapped-wmf.png", 187, 137},  // its own mapping mode and viewport ignored
    {"plain.wmf", fkWMF, "plain-wmf.png", 1007, 742},   // window extent, one pixel a unit
    {"shapes.emf", fkEMF, "shapes-emf.png", 187, 137},  // frame 4939 x 3616 hundredths of a mm
};

// The fixture's kind picks the decoder; with paramsOnly set, only the header is read.
test::TDecoded readFile(const Fixture& f, bool paramsOnly = false) {
    return test::DecodeBytes(f.kind, test::ReadFile(kFolder / f.file), 0, paramsOnly);
}

// Renderers anti-alias differently, so edges are left out: a pixel counts
// as an edge when the reference changes anywhere in its 5 x 5 block.
bool nearEdge(const TRaster& r, int32_t x, int32_t y) {
    // Neighbours are clamped inside the picture, so border pixels compare against repeats of the
    // edge rows and columns. Colour is compared only where the centre pixel is not fully clear, so
    // two clear pixels with different stored colours do not make an edge.
    const TRGB c = r.PixelRGB(x, y);
    const uint8_t a = r.Alpha(x, y);
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const int32_t nx = std::clamp(x + dx, 0, r.Width() - 1), ny = std::clamp(y + dy, 0, r.Height() - 1);
            if (r.Alpha(nx, ny) != a || (a > 0 && r.PixelRGB(nx, ny) != c)) return true;
        }
    return false;
}

// Returns the largest absolute difference over alpha and the three colours, but only alpha when
// either pixel is fully clear, since a clear pixel's colour is not seen. For example, alpha 255
// and red 10 against alpha 250 and red 30 gives max(5, 20) = 20.
int channelGap(const TRaster& a, const TRaster& b, int32_t x, int32_t y) {
    const int alphaGap = std::abs(a.Alpha(x, y) - b.Alpha(x, y));
    if (a.Alpha(x, y) == 0 || b.Alpha(x, y) == 0) return alphaGap;
    const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
    return std::max({alphaGap, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
}

// Summarises how close a drawing is to its reference.
struct Agreement {
    double meanGap = 0;     // over every pixel
    double within = 0;      // share of the pixels away from edges within kLevels
    int64_t clearMissed = 0;  // pixels the reference leaves clear, inside, that we painted
};

// The largest gap in levels (out of 255) that still counts a non-edge pixel as close.
constexpr int kLevels = 8;

// Walks the reference's size, so actual must be at least as large; the caller asserts both sizes
// first. meanGap counts edge pixels too, while within and clearMissed look only at pixels away
// from edges. When every pixel is near an edge, within is 0 rather than a division by zero.
Agreement compare(const TRaster& actual, const TRaster& reference) {
    Agreement r;
    int64_t sum = 0, inner = 0, close = 0;
    for (int32_t y = 0; y < reference.Height(); ++y)
        for (int32_t x = 0; x < reference.Width(); ++x) {
            const int gap = channelGap(actual, reference, x, y);
            sum += gap;
            if (nearEdge(reference, x, y)) continue;
            ++inner;
            close += gap <= kLevels;
            // Counts a non-edge pixel the reference leaves fully clear but the result paints at
            // all.
            r.clearMissed += reference.Alpha(x, y) == 0 && actual.Alpha(x, y) != 0;
        }
    const double pixels = static_cast<double>(reference.Width()) * reference.Height();
    r.meanGap = static_cast<double>(sum) / pixels;
    r.within = inner ? static_cast<double>(close) / static_cast<double>(inner) : 0;
    return r;
}

TEST(MetafileDecoder, PeerFixturesMatchTheirReferences) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        TMemoryStream probe(test::ReadFile(kFolder / f.file));
        EXPECT_EQ(DetectStreamKind(probe), f.kind);
        const test::TDecoded ours = readFile(f);
        ASSERT_FALSE(ours.aborted);
        // The reference PNG goes through the same decoding path, so both pictures are compared as
        // TRasters.
        const test::TDecoded reference = test::DecodeBytes(fkPNG, test::ReadFile(kFolder / f.reference));
        ASSERT_FALSE(reference.aborted);
        ASSERT_EQ(ours.image.Width(), f.width);
        ASSERT_EQ(ours.image.Height(), f.height);
        ASSERT_EQ(reference.image.Width(), f.width);
        ASSERT_EQ(reference.image.Height(), f.height);
        EXPECT_EQ(ours.params.ImageWidth, f.width);
        EXPECT_EQ(ours.params.ImageHeight, f.height);
        EXPECT_EQ(ours.params.DotsPerInchX, kMetafileDpi);
        EXPECT_EQ(ours.params.DotsPerInchY, kMetafileDpi);
        EXPECT_EQ(ours.params.TIFFImageCount, 1);
        ASSERT_TRUE(ours.image.HasAlphaChannel());
        // The top-right pixel must be fully clear, which also checks that unpainted areas stay
        // transparent.
        EXPECT_EQ(ours.image.Alpha(f.width - 1, 0), 0);  // no shape reaches that corner
        const Agreement a = compare(ours.image, reference.image);
        // The thresholds: a mean gap under 6 levels, at least 99% of non-edge pixels within
        // kLevels, and no clear pixel painted.
        EXPECT_LT(a.meanGap, 6.0);
        EXPECT_GE(a.within, 0.99);
        EXPECT_EQ(a.clearMissed, 0);
    }
}

TEST(MetafileDecoder, ParamsOnlyGivesTheSizeWithoutAPicture) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const test::TDecoded r = readFile(f, true);
        ASSERT_FALSE(r.aborted);
        EXPECT_TRUE(r.image.IsEmpty());
        EXPECT_EQ(r.params.ImageWidth, f.width);
        EXPECT_EQ(r.params.OriginalHeight, f.height);
        EXPECT_EQ(r.params.DotsPerInchX, kMetafileDpi);
    }
}

// Writes little-endian, low byte first.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Writes the low half first, e.g. 2000000 = 0x001E8480 is stored as 80 84 1E 00.
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// shapes.wmf with another bounding box and inch field.
Bytes placeableClaiming(int16_t right, int16_t bottom, uint16_t inch) {
    // In the placeable header, a 4-byte key, a 2-byte handle and the left and top are followed by
    // right at 10, bottom at 12 and units per inch at 14. Left and top keep the file's values.
    Bytes b = test::ReadFile(kFolder / "shapes.wmf");
    put16(b, 10, static_cast<uint16_t>(right));
    put16(b, 12, static_cast<uint16_t>(bottom));
    put16(b, 14, inch);
    return b;
}

// shapes.emf with another frame and bounds.
Bytes emfClaiming(int32_t frameRight, int32_t frameBottom, int32_t boundsRight, int32_t boundsBottom) {
    // In the EMF header record, after type and size, the bounds' right and bottom sit at 16 and
    // 20, and the frame's right and bottom at 32 and 36. The frame is in hundredths of a
    // millimetre, so 2000000 is 20 metres.
    Bytes b = test::ReadFile(kFolder / "shapes.emf");
    put32(b, 16, static_cast<uint32_t>(boundsRight));
    put32(b, 20, static_cast<uint32_t>(boundsBottom));
    put32(b, 32, static_cast<uint32_t>(frameRight));
    put32(b, 36, static_cast<uint32_t>(frameBottom));
    return b;
}

TEST(MetafileDecoder, SizesThatCannotBeDrawnAreRefusedAtTheHeader) {
    const struct {
        const char* name;
        TFileKind kind;
        Bytes bytes;
    } cases[] = {
        {"WMF 32767 units at one per inch", fkWMF, placeableClaiming(32767, 32767, 1)},
        {"WMF zero width", fkWMF, placeableClaiming(0, 3617, 2540)},
        {"WMF box upside down", fkWMF, placeableClaiming(4940, -3617, 2540)},
        {"WMF no units per inch", fkWMF, placeableClaiming(4940, 3617, 0)},
        {"EMF frame of 20 metres square", fkEMF, emfClaiming(2000000, 2000000, 186, 136)},
        {"EMF side past cairo's limit", fkEMF, emfClaiming(900000, 100, 186, 136)},
        {"EMF empty frame, empty bounds", fkEMF, emfClaiming(0, 0, -1, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each size must be refused in both modes, before any pixels are made.
        for (bool paramsOnly : {true, false}) {
            const test::TDecoded r = test::DecodeBytes(c.kind, c.bytes, 0, paramsOnly);
            EXPECT_TRUE(r.aborted);
            EXPECT_TRUE(r.image.IsEmpty());
        }
    }
    // An empty frame falls back to the bounds, in device pixels with both edges.
    const test::TDecoded bounds = test::DecodeBytes(fkEMF, emfClaiming(0, 0, 99, 49), 0, true);
    ASSERT_FALSE(bounds.aborted);
    EXPECT_EQ(bounds.params.ImageWidth, 100);
    EXPECT_EQ(bounds.params.ImageHeight, 50);
}

// shapes.wmf with every pen solid (they are all null there) and that wide.
Bytes withPenWidth(int16_t width) {
    Bytes b = test::ReadFile(kFolder / "shapes.wmf");
    // Records start after the 22-byte placeable header and the 18-byte metafile header. Each
    // record begins with its size in 16-bit words (4 bytes), then its function (2 bytes).
    for (size_t at = 22 + 18; at + 6 <= b.size();) {
        const uint32_t words = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
        const uint16_t function = static_cast<uint16_t>(b[at + 4] | b[at + 5] << 8);
        // 0x02FA creates a pen. Its style follows the record header, then the width.
        if (function == 0x02FA) {
            put16(b, at + 6, 0);  // PS_SOLID
            put16(b, at + 8, static_cast<uint16_t>(width));
        }
        // A size under 3 words cannot cover the record's own 6-byte header and would stop the walk
        // advancing; function 0 ends the file.
        if (function == 0 || words < 3) break;
        at += size_t{words} * 2;
    }
    return b;
}

// At 4940 units to 187 pixels, 32 pixels is 32 × 4940 / 187 ≈ 845 units. A 30000-unit pen must
// therefore draw exactly as the 845-unit one does.
TEST(MetafileDecoder, WidePensAreHeldTo32Pixels) {
    // Found by fuzzing: gd strokes a 30000-unit pen for minutes inside one
    // record, where the play's time limit cannot stop it. Pens are held to
    // 32 pixels: 845 units here (4940 units make 187 pixels).
    const test::TDecoded wide = test::DecodeBytes(fkWMF, withPenWidth(30000));
    const test::TDecoded drawingWide = test::DecodeBytes(fkWMF, withPenWidth(845));
    ASSERT_FALSE(wide.aborted);
    ASSERT_FALSE(drawingWide.aborted);
    EXPECT_EQ(test::ComparePictures(wide.image, drawingWide.image), "");
}

TEST(MetafileDecoder, DamagedFilesFailCleanly) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const Bytes whole = test::ReadFile(kFolder / f.file);
        // Every cut loses the end record at least.
        for (size_t cut = 0; cut < whole.size(); cut += std::max<size_t>(1, whole.size() / 40)) {
            const test::TDecoded r = test::DecodeBytes(f.kind, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            EXPECT_TRUE(r.aborted) << "cut at " << cut;
            EXPECT_TRUE(r.image.IsEmpty());
        }
        // Flipped bytes may still draw, but only at the size the header states.
        for (size_t at = 0; at < whole.size(); at += std::max<size_t>(7, whole.size() / 80)) {
            Bytes damaged = whole;
            damaged[at] ^= 0xA5;
            const test::TDecoded r = test::DecodeBytes(f.kind, damaged);
            if (r.aborted) {
                EXPECT_TRUE(r.image.IsEmpty());
            } else {
                // A damaged file that still draws must give a picture exactly the size its header
                // reported.
                EXPECT_EQ(r.image.Width(), r.params.ImageWidth);
                EXPECT_EQ(r.image.Height(), r.params.ImageHeight);
            }
        }
    }
}

TEST(MetafileDecoder, TheLoaderGivesOneFrame) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const fs::path path = test::TempDir() / f.file;
        test::WriteFile(path, test::ReadFile(kFolder / f.file));
        TThumbStrip strip;
        TMultiImageIO io;
        // The strip is attached before loading, so the loaded frames land there. A metafile must
        // give one real entry, not a placeholder, at the fixture's size.
        io.AttachMView(&strip);
        io.LoadFramesFromFile(path);
        ASSERT_EQ(strip.ImageCount(), 1);
        EXPECT_FALSE(strip.Entry(0).Placeholder);
        EXPECT_EQ(strip.Entry(0).OriginalWidth, f.width);
        EXPECT_EQ(strip.Entry(0).OriginalHeight, f.height);
    }
}

// Sets the metafiles' time limit for one test.
class TimeLimitScope {
public:
    // Saves the current limit and puts it back in the destructor, so a failed ASSERT, which
    // returns from the test, still restores it. Copying is deleted so the restore happens once.
    explicit TimeLimitScope(std::chrono::milliseconds limit) : m_old(MetafileTimeLimit()) { SetMetafileTimeLimit(limit); }
    ~TimeLimitScope() { SetMetafileTimeLimit(m_old); }
    TimeLimitScope(const TimeLimitScope&) = delete;
    TimeLimitScope& operator=(const TimeLimitScope&) = delete;

private:
    std::chrono::milliseconds m_old;
};

// Found by fuzzing: 1,112 bytes that librsvg and cairo draw for more than
// ten minutes. The drawing runs out of its time, with that reason.
TEST(MetafileDecoder, ADrawingPastItsTimeFailsWithThatReason) {
    // A 1000 ms limit, which the detail reports as 1 s.
    const TimeLimitScope scope(std::chrono::milliseconds(1000));
    const Bytes bytes = test::ReadFile(fs::path(LOOPSMITH_TEST_DATA) / "stall" / "emf-draw-hang.emf");
    TMemoryStream stream(bytes);
    TRaster image;
    TIOParams params;
    bool aborted = false;
    TProgressContext ctx(aborted);
    const auto start = std::chrono::steady_clock::now();
    const TReadStatus status = EmfImageReader().Read(stream, image, params, ctx, false);
    // The 4-second bound leaves slack past the 1-second limit for starting and stopping the
    // drawing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(status.Error, TReadError::TimedOut);
    EXPECT_EQ(status.Detail, "drawing the metafile took longer than 1 s");
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(image.IsEmpty());
}

// Whatever ends the drawing process, the read fails with why, and leaves
// no picture; a whole picture arrives as drawn, clear parts included.
TEST(MetafileDecoder, EachWayTheDrawingProcessEndsHasItsReason) {
    // 500 ms, which the detail reports as 0.5 s.
    const TimeLimitScope scope(std::chrono::milliseconds(500));
    // Fills a w × h picture where column x = 1 is fully clear and the others have alpha 200 + y.
    // For example, pixel (2, 1) gets red 80, green 60, blue 7 and alpha 201.
    const auto fill = [](int32_t w, int32_t h, TRaster& picture) {
        StoreDrawnPixels(w, h, picture, [](int32_t x, int32_t y) {
            return TDrawnPixel{uint8_t(x * 40), uint8_t(y * 60), 7, uint8_t(x == 1 ? 0 : 200 + y)};
        });
        return true;
    };
    struct Case {
        const char* name;
        TMetafileDraw draw;
        TReadError error;
        const char* detail;
    };
    // Cases where the draw succeeds, reports failure, raises SIGSEGV, sleeps far past the limit,
    // or draws 3 × 4 when 4 × 3 was asked for. The test process must go on after the crash case.
    const Case cases[] = {
        {"whole", [&](TRaster& p) { return fill(4, 3, p); }, TReadError::None, ""},
        {"library failed", [](TRaster&) { return false; }, TReadError::Corrupt, "could not draw"},
        {"crash", [](TRaster&) -> bool { std::raise(SIGSEGV); return false; }, TReadError::Corrupt, "crashed (signal"},
        {"hang",
         [](TRaster&) {
             // 30 seconds is sixty times the 0.5 s limit, so only the time limit can end this
             // draw.
             std::this_thread::sleep_for(std::chrono::seconds(30));
             return false;
         },
         TReadError::TimedOut, "took longer than 0.5 s"},
        {"other size", [&](TRaster& p) { return fill(3, 4, p); }, TReadError::Corrupt, "picture of 3 x 4 pixels, not 4 x 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool aborted = false;
        TProgressContext ctx(aborted);
        TRaster out;
        // The draw is asked for 4 × 3; the outcome is read from ctx afterwards.
        const bool drawn = DrawIsolated(4, 3, c.draw, out, ctx);
        const TReadStatus status = ctx.Outcome();
        // Only the whole case may report a drawn picture.
        EXPECT_EQ(drawn, c.error == TReadError::None);
        EXPECT_EQ(status.Error, c.error);
        EXPECT_NE(status.Detail.find(c.detail), std::string::npos) << status.Detail;
        if (!drawn) {
            EXPECT_TRUE(out.IsEmpty());
            continue;
        }
        TRaster expected;
        // The expected picture is rebuilt with the same fill, clear column included, so the clear
        // pixels must survive the isolated draw.
        fill(4, 3, expected);
        EXPECT_EQ(test::ComparePictures(out, expected), "");
        EXPECT_TRUE(out.HasAlphaChannel());
    }
}

}  // namespace
}  // namespace loopsmith
