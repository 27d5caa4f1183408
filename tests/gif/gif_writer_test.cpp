/*
 * Exercises WriteGifStream end to end: it writes small rasters into a memory stream, checks bytes
 * at fixed GIF offsets, then hands the same bytes to giflib through the test support decoders.
 * Each test builds a fresh TIOParams, so settings such as ChannelBits, GifDelay, GifComments or
 * the LZW coder reach the writer only through that parameter set. Some tests also read back fields
 * the writer sets on it. The fixed offsets follow from a 256-entry global table: 13 header bytes,
 * 768 table bytes, an 8-byte graphic control extension at 781, and a 10-byte image descriptor at
 * 789.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gif/gif_blocks.h"
#include "gif/gif_writer.h"
#include "gif/lzw_encoder.h"
#include "quant/quantizer.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes one image with a context whose abort flag starts false. The EXPECT_FALSE catches a writer
// that gave up part way, and the bytes are still returned so the caller's own checks run and
// report.
Bytes writeGif(const TRaster& image, TIOParams& params) {
    TMemoryStream out;
    bool abort = false;
    TProgressContext ctx(abort);
    WriteGifStream(out, image, params, ctx);
    EXPECT_FALSE(abort);
    return out.bytes();
}

// Copies n bytes starting at index at; callers keep at + n within b, because the iterators are not
// range-checked.
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// Builds a 2x2 raster whose pixel (x, y) takes colour y * 2 + x, so row order gives red, green,
// blue and dark grey, and the decoded indices should be 0, 1, 2, 3.
TRaster fourColours() {
    return test::MakeRGBRaster(2, 2, [](int x, int y) {
        static const TRGB c[] = {MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(0, 0, 255), MakeRGB(9, 9, 9)};
        return c[y * 2 + x];
    });
}

TEST(WriteGifStream, TwoByTwoFourColourFile) {
    TIOParams params;
    Bytes gif = writeGif(fourColours(), params);
    // The file must reach past the header, the 768-byte table, the control extension, the
    // descriptor and the code size byte: 13 + 768 + 8 + 10 + 1 = 800 bytes.
    ASSERT_GT(gif.size(), 13u + 768 + 8 + 10 + 1);
    // The logical screen is 2 by 2, stored little-endian, and the packed byte 0xF7 declares a full
    // 256-entry global table even though the image uses only four colours.
    EXPECT_EQ(slice(gif, 0, 13), (Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0xF7, 0xFF, 0}));
    EXPECT_EQ(slice(gif, 13, 12), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}));
    // The 252 entries the image does not use are written as zeros, so the table always fills 768
    // bytes.
    EXPECT_EQ(slice(gif, 25, 768 - 12), Bytes(768 - 12, 0));
    // The packed byte 0x08 differs from the alpha test's 0x09 only in the transparency bit, so an
    // image without alpha writes no transparency.
    EXPECT_EQ(slice(gif, 781, 8), (Bytes{0x21, 0xF9, 0x04, 0x08, 0x00, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(slice(gif, 789, 10), (Bytes{0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}));
    // The code size byte sits straight after the 10-byte descriptor, at 789 + 10 = 799.
    EXPECT_EQ(gif[799], 8);  // minimum code size
    // No comments, no comment extension: the image data's terminator, then the trailer.
    EXPECT_EQ(slice(gif, gif.size() - 2, 2), (Bytes{0x00, 0x3B}));

    test::GiflibFile decoded = test::DecodeWithGiflib(gif);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_EQ(decoded.frames[0].indices, (Bytes{0, 1, 2, 3}));
    test::GiflibSlurp slurp = test::SlurpWithGiflib(gif);
    EXPECT_TRUE(slurp.ok) << slurp.error;
    // The writer reports transparency back through the parameter set, and an image without an
    // alpha plane leaves it false.
    EXPECT_EQ(params.GifTransparent, false);
}

TEST(WriteGifStream, ColourDepthShapesScreenTableAndCodeSize) {
    // Each case maps channel bits to the screen's packed byte, the table length at 3 bytes per
    // entry (256, 16 or 2 entries) and the minimum code size, which never drops below 2, so depth
    // 1 writes 2. Depths 16 and 0 fall back to the 8-bit layout.
    struct Case {
        int channelBits;
        uint8_t screenPacked;
        size_t tableBytes;
        uint8_t minCodeSize;
    } cases[] = {
        {8, 0xF7, 768, 8}, {4, 0xB3, 48, 4}, {1, 0x80, 6, 2},
        {16, 0xF7, 768, 8},  // a 16-bit source must not corrupt the packed fields
        {0, 0xF7, 768, 8},
    };
    TRaster image = test::MakePhotoLike(20, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channelBits);
        TIOParams params;
        params.ChannelBits = c.channelBits;
        Bytes gif = writeGif(image, params);
        EXPECT_EQ(gif[10], c.screenPacked);
        // The byte right after the table must open the control extension, which proves the table
        // had exactly the expected length.
        EXPECT_EQ(gif[13 + c.tableBytes], 0x21);
        // Skipping the 8-byte extension and the 10-byte descriptor lands on the code size byte.
        EXPECT_EQ(gif[13 + c.tableBytes + 8 + 10], c.minCodeSize);
        EXPECT_TRUE(test::DecodeWithGiflib(gif).ok);
        EXPECT_TRUE(test::SlurpWithGiflib(gif).ok);
    }
}

// Delay, left and top are stored as 16-bit little-endian fields. Values above 65535 are written as
// 0xFFFF and negative values as 0. Traced: delay 65636 gives FF FF, left 70000 gives FF FF, top -3
// gives 0 0, and top 258 gives 2, 1 because 258 = 1 * 256 + 2.
TEST(WriteGifStream, NumbersTooLargeForTheirFieldsArePinned) {
    struct Case {
        int32_t delay, left, top;
        Bytes delayBytes, leftTop;
    } cases[] = {
        {7, 0, 0, {7, 0}, {0, 0, 0, 0}},
        {65636, 70000, -3, {0xFF, 0xFF}, {0xFF, 0xFF, 0, 0}},
        {-5, 1, 258, {0, 0}, {1, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        TIOParams params;
        params.GifDelay = c.delay;
        params.GifLeft = c.left;
        params.GifTop = c.top;
        Bytes gif = writeGif(fourColours(), params);
        // The delay sits at bytes 4 and 5 of the control extension, and left and top follow the
        // descriptor's 0x2C separator.
        EXPECT_EQ(slice(gif, 781 + 4, 2), c.delayBytes) << c.delay;
        EXPECT_EQ(slice(gif, 789 + 1, 4), c.leftTop) << c.left;
    }
}

TEST(WriteGifStream, CommentsAreSplitIntoSubBlocks) {
    TIOParams params;
    params.GifComments = {"a", "", "bc"};
    Bytes gif = writeGif(fourColours(), params);
    // All comments share one 0x21 0xFE extension, placed after the image data's terminator and
    // before the trailer. The empty string adds no sub-block.
    EXPECT_EQ(slice(gif, gif.size() - 9, 9), (Bytes{0x21, 0xFE, 1, 'a', 2, 'b', 'c', 0, 0x3B}));

    // Comments without any text leave no extension, which would have no sub-block.
    params.GifComments = {"", ""};
    Bytes blank = writeGif(fourColours(), params);
    params.GifComments = {};
    // A list made only of empty strings must produce the very same bytes as no comments at all.
    EXPECT_EQ(blank, writeGif(fourColours(), params));
    EXPECT_EQ(slice(blank, blank.size() - 2, 2), (Bytes{0x00, 0x3B}));

    params.GifComments = {std::string(300, 'x')};
    gif = writeGif(fourColours(), params);
    ASSERT_GT(gif.size(), 305u);
    // Counting back from the end: the trailer, the block terminator, the last 45 characters, their
    // length byte, the first 255 characters, their length byte and the 2-byte introducer. The 300
    // characters split as 255 + 45.
    size_t ext = gif.size() - 1 - 1 - 45 - 1 - 255 - 1 - 2;
    EXPECT_EQ(slice(gif, ext, 3), (Bytes{0x21, 0xFE, 255}));
    EXPECT_EQ(gif[ext + 3 + 255], 45);
    test::GiflibFile decoded = test::DecodeWithGiflib(gif);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.comments.size(), 2u);  // giflib reports each sub-block
    EXPECT_EQ(decoded.comments[0] + decoded.comments[1], std::string(300, 'x'));
}

TEST(WriteGifStream, AlphaPlaneBecomesTheTransparentIndex) {
    TRaster image = test::MakePhotoLike(40, 30);
    TRaster& alpha = image.AlphaChannel();
    // Any alpha below 255 counts as transparent; only a value of exactly 255 stays opaque.
    for (int x = 0; x < 40; ++x) alpha.Scanline(3)[x] = static_cast<uint8_t>(x * 7);  // 0..254 transparent...
    alpha.Scanline(4)[5] = 255;                                                         // ...255 opaque
    TIOParams params;
    Bytes gif = writeGif(image, params);
    EXPECT_TRUE(params.GifTransparent);
    // GifTransparent is set, and the extension's packed byte gains the transparency bit with
    // transparent index 0xFF, which reserves entry 255.
    EXPECT_EQ(slice(gif, 781, 8), (Bytes{0x21, 0xF9, 0x04, 0x09, 0, 0, 0xFF, 0}));
    test::GiflibFile decoded = test::DecodeWithGiflib(gif);
    ASSERT_TRUE(decoded.ok);
    const test::GiflibFrame& f = decoded.frames[0];
    EXPECT_EQ(f.transparentIndex, 255);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Each pixel must decode to index 255 exactly when its alpha is below 255, so no
            // opaque pixel lands on the reserved entry.
            bool transparent = image.Alpha(x, y) < 255;
            EXPECT_EQ(f.indices[y * 40 + x] == 255, transparent) << x << "," << y;
        }
}

TEST(WriteGifStream, GiflibDecodesWhatWasEncoded) {
    struct Case {
        const char* name;
        TRaster image;
        int bits;
        bool interlaced;
    } cases[] = {
        {"photo 8 bit", test::MakePhotoLike(61, 37), 8, false},
        {"photo 8 bit interlaced", test::MakePhotoLike(33, 19, 2), 8, true},
        {"photo 4 bit", test::MakePhotoLike(50, 9, 3), 4, false},
        {"photo 1 bit interlaced", test::MakePhotoLike(17, 11, 4), 1, true},
        {"grey", test::MakeRGBRaster(30, 12, [](int x, int y) { uint8_t v = uint8_t(x * 8 + y); return MakeRGB(v, v, v); }), 8, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParams params;
        params.ChannelBits = c.bits;
        params.GifInterlaced = c.interlaced;
        Bytes gif = writeGif(c.image, params);
        // A TGifFrame built from the same image and parameters yields the indices and colour table
        // the writer should have produced. Comparing it with giflib's result checks the LZW coding
        // and the interlacing without hard-coding pixels.
        TGifFrame expected(c.image, params, false);
        test::GiflibFile decoded = test::DecodeWithGiflib(gif);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        const test::GiflibFrame& f = decoded.frames[0];
        EXPECT_EQ(f.interlaced, c.interlaced);
        EXPECT_EQ(f.indices, expected.Indices());
        Bytes table;
        expected.AppendColourTable(table);
        // giflib's colour count times three must equal the frame's table length in bytes.
        ASSERT_EQ(f.colours.size() * 3, table.size());
        for (size_t i = 0; i < f.colours.size(); ++i)
            EXPECT_EQ(f.colours[i], MakeRGB(table[3 * i], table[3 * i + 1], table[3 * i + 2]));
    }
}

TEST(WriteGifStream, DepthOneUsesTheTwoColoursItHas) {
    // At depth 1 the table is black then white, and the darker of two colours maps to black. Red
    // (200,10,10) against blue (10,10,200) puts blue, the odd pixels, at index 0. A one-colour
    // frame maps to white when light and black when dark.
    struct Case {
        const char* name;
        TRGB a, b;
        Bytes indices;
    } cases[] = {
        {"darker is black", MakeRGB(200, 10, 10), MakeRGB(10, 10, 200), {1, 0, 1, 0}},
        {"equal luminance: first met is black", MakeRGB(100, 100, 100), MakeRGB(100, 100, 100), {0, 0, 0, 0}},
        {"uniform light frame stays white", MakeRGB(240, 240, 240), MakeRGB(240, 240, 240), {1, 1, 1, 1}},
        {"uniform dark frame is black", MakeRGB(20, 20, 20), MakeRGB(20, 20, 20), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixels alternate between a and b along a 4x1 row, so the expected indices repeat in
        // pairs.
        TRaster image = test::MakeRGBRaster(4, 1, [&](int x, int) { return x % 2 ? c.b : c.a; });
        TIOParams params;
        params.ChannelBits = 1;
        test::GiflibFile decoded = test::DecodeWithGiflib(writeGif(image, params));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.frames[0].indices, c.indices);
        EXPECT_EQ(decoded.frames[0].colours, (std::vector<TRGB>{MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}));
    }
}

// At 2 bits only indices 0 to 3 are usable. Index 4 takes the nearest of the first four palette
// entries, so (240,255,255) goes to (250,250,250) at index 1.
TEST(WriteGifStream, PaletteIndexBeyondTheDepthTakesTheNearestColour) {
    TRaster image(3, 1, px8p);
    image.Palette() = {MakeRGB(0, 0, 0), MakeRGB(250, 250, 250), MakeRGB(0, 0, 200), MakeRGB(10, 10, 10),
                       MakeRGB(240, 255, 255)};
    image.Scanline(0)[0] = 1;
    image.Scanline(0)[1] = 3;  // nearest of black/white/blue/dark: 3 itself is allowed at 2 bits
    image.Scanline(0)[2] = 4;  // out of range at 2 bits: nearest is white (1)
    TIOParams params;
    params.ChannelBits = 2;
    test::GiflibFile decoded = test::DecodeWithGiflib(writeGif(image, params));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.frames[0].indices, (Bytes{1, 3, 1}));
}

// abortAt -1 raises the flag before the call. Aborting at 0 or 30 percent leaves the stream empty,
// while aborting at 70 leaves everything up to the image data: 13 + 768 + 8 + 10 = 799 bytes.
TEST(WriteGifStream, AbortCheckpoints) {
    struct Case {
        int abortAt;  // -1: before the call
        size_t expectedSize;
    } cases[] = {{-1, 0}, {0, 0}, {30, 0}, {70, 13 + 768 + 8 + 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abortAt);
        bool abort = c.abortAt == -1;
        // The callback raises the same flag the context was built on, as soon as the writer
        // reports the chosen percent.
        TProgressContext ctx(abort, [&](void*, int percent) {
            if (percent == c.abortAt) abort = true;
        });
        TMemoryStream out;
        TIOParams params;
        WriteGifStream(out, fourColours(), params, ctx);
        EXPECT_TRUE(abort);
        EXPECT_EQ(out.bytes().size(), c.expectedSize);
    }
}

// Counts calls to countingEncoder; the test resets it to zero before writing.
int g_encoderCalls = 0;

void countingEncoder(TStream& out, int32_t height, int32_t width, int32_t bits, const uint8_t* pixels,
                     bool interlaced) {
    ++g_encoderCalls;
    // Forwards unchanged to the built-in coder, so any output difference would come from how the
    // writer chose the coder.
    EncodeGifLzw(out, height, width, bits, pixels, interlaced);
}

// The coder travels with the parameter set; an empty one is the built-in.
TEST(WriteGifStream, CodesThroughTheParameterSetsEncoder) {
    TIOParams own, plain;
    own.GifLzwEncoder = countingEncoder;
    TMemoryStream withOwn, withBuiltIn;
    bool abort = false;
    TProgressContext ctx(abort);
    g_encoderCalls = 0;
    WriteGifStream(withOwn, fourColours(), own, ctx);
    WriteGifStream(withBuiltIn, fourColours(), plain, ctx);
    EXPECT_FALSE(abort);
    // Only the parameter set that names countingEncoder goes through it, and one image means
    // exactly one call.
    EXPECT_EQ(g_encoderCalls, 1);
    // Identical bytes show that an empty GifLzwEncoder falls back to the same coding.
    EXPECT_EQ(withOwn.bytes(), withBuiltIn.bytes());
}

// The quantizer's method travels with the parameter set: the global table
// is the palette the chosen quantizer builds for the image.
TEST(WriteGifStream, QuantizerChoiceTravelsWithTheParameters) {
    const TRaster photo = test::MakePhotoLike(48, 40);
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        TIOParams params;
        params.QuantizerMethod = method;
        const Bytes gif = writeGif(photo, params);
        std::array<TRGB, 256> palette{};
        // Builds the expected palette the same way, with settings {method, -1}. The next assertion
        // pins method 0 to Neural and method 1 to Box.
        TQuantizer expected(photo, palette.data(), 256, TQuantizerSettings{method, -1});
        ASSERT_EQ(expected.Mode(), method == 0 ? TQuantizer::TMode::Neural : TQuantizer::TMode::Box);
        Bytes table;
        // Flattens the 256 entries into 768 RGB bytes; entries the quantizer leaves unset stay
        // zero from the palette{} initializer.
        for (const TRGB& c : palette) table.insert(table.end(), {c.r, c.g, c.b});
        EXPECT_EQ(slice(gif, 13, 768), table);
    }
}

}  // namespace
}  // namespace loopsmith
