/*
 * Checks the BMP decoder in two ways. First, each fixture in the bmp test folder is compared with
 * a reference PAM image and with the layout, channel bits, channel count and alpha listed in
 * kFixtures. Second, small files are built in memory to check resolution, a parameters-only read,
 * RLE8 runs clipped to their rows, and inputs that must make the decoder abort. Most reads go
 * through test::DecodeBytes with fkBMP; a few call DecodeBmp directly to control the parameters it
 * starts from. A fixture file with no entry in kFixtures fails the first test.
 */
#include "codecs/bmp_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/format_registry.h"
#include "imaging/image_reader.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

const std::filesystem::path kFolder = std::filesystem::path(LOOPSMITH_TEST_DATA) / "bmp";

using ReadResult = test::TDecoded;

// With paramsOnly set, only the header is read and no pixels are decoded.
ReadResult readBmp(const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
    return test::DecodeBytes(fkBMP, bytes, 0, paramsOnly);
}

// channelBits is the value the params report. For the 16-bit files it is 5 or 6 rather than 8,
// even though their pixels come out as px24RGB. channelCount counts alpha as a channel.
struct Expected {
    TPixelLayout layout;
    int32_t channelBits;
    int32_t channelCount;
    bool alpha;
};

// What each fixture must come out as; every BMP in the folder must be here.
const std::map<std::string, Expected> kFixtures = {
    {"bw1.bmp", {px1g, 1, 1, false}},
    {"pal1_top_down.bmp", {px8p, 1, 1, false}},
    {"pal4.bmp", {px8p, 4, 1, false}},
    {"pal8_os2.bmp", {px8p, 8, 1, false}},
    {"rle4_delta.bmp", {px8p, 4, 1, false}},
    {"rle8.bmp", {px8p, 8, 1, false}},
    {"rgb555.bmp", {px24RGB, 5, 3, false}},
    {"rgb565.bmp", {px24RGB, 6, 3, false}},
    {"argb4444.bmp", {px24RGB, 4, 4, true}},
    {"rgb24_dpi.bmp", {px24RGB, 8, 3, false}},
    {"rgb32_padding.bmp", {px24RGB, 8, 3, false}},
    {"rgba32_v5.bmp", {px24RGB, 8, 4, true}},
};

TEST(BmpDecoder, FixturesMatchTheirReferences) {
    std::vector<test::TFixtureImage> fixtures;
    for (const std::filesystem::path& path : test::FilesWithExtensions(kFolder, {".bmp"})) {
        EXPECT_EQ(kFixtures.count(path.filename().string()), 1u)
            << path.filename() << ": fixture without an entry in kFixtures";
        // Each .bmp is paired with the .pam of the same stem as its reference. The size check
        // after the loop catches kFixtures entries whose file is absent.
        fixtures.push_back({path, fkBMP, 0, std::filesystem::path(path).replace_extension(".pam")});
    }
    EXPECT_EQ(fixtures.size(), kFixtures.size());
    test::ExpectFixturesMatchReferences(fixtures, [&](size_t row, const ReadResult& r, const TRaster& reference) {
        const test::TFixtureImage& f = fixtures[row];
        const auto expected = kFixtures.find(f.file.filename().string());
        ASSERT_NE(expected, kFixtures.end());
        EXPECT_EQ(r.image.PixelLayout(), expected->second.layout);
        EXPECT_EQ(r.image.HasAlphaChannel(), expected->second.alpha);
        EXPECT_EQ(r.params.ChannelBits, expected->second.channelBits);
        EXPECT_EQ(r.params.ChannelCount, expected->second.channelCount);
        EXPECT_EQ(r.params.ImageWidth, reference.Width());
        EXPECT_EQ(r.params.ImageHeight, reference.Height());
        EXPECT_EQ(r.params.OriginalHeight, reference.Height());
        // A BMP is expected to report exactly one image.
        EXPECT_EQ(r.params.GifImageCount, 1);
    });
}

TEST(BmpDecoder, ResolutionFromPixelsPerMetre) {
    const ReadResult r = readBmp(test::ReadFile(kFolder / "rgb24_dpi.bmp"), true);
    EXPECT_EQ(r.params.DotsPerInchX, 96);
    EXPECT_EQ(r.params.DotsPerInchY, 200);
    // The OS/2 core header has no resolution: the set's values stay.
    TIOParams params;
    params.DotsPerInchX = 11;
    TRaster image;
    // DecodeBmp is called directly with a params object preset to 11 dpi, so the result shows
    // whether the decoder wrote the field.
    ASSERT_TRUE(DecodeBmp(test::ReadFile(kFolder / "pal8_os2.bmp"), image, params, false).Ok());
    EXPECT_EQ(params.DotsPerInchX, 11);
}

TEST(BmpDecoder, ParamsOnlyReadsNoPixels) {
    TIOParams params;
    // GifDelay is preset to 9 to show that a header read leaves fields the BMP header does not
    // carry as they were.
    params.GifDelay = 9;
    TRaster image;
    ASSERT_TRUE(DecodeBmp(test::ReadFile(kFolder / "rle8.bmp"), image, params, true).Ok());
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(params.ImageWidth, 13);
    EXPECT_EQ(params.ImageHeight, 9);
    EXPECT_EQ(params.ChannelBits, 8);
    EXPECT_EQ(params.ChannelCount, 1);
    EXPECT_EQ(params.GifDelay, 9);
}

// --- Files built here ---

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Both helpers write little-endian: put32 writes the low half, then the high half. For example,
// 0x12345678 lands as 78 56 34 12.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A 40-byte info header file with `extra` bytes after it (palette, pixels).
std::vector<uint8_t> bmpFile(int32_t width, int32_t height, int bits, uint32_t compression,
                             const std::vector<uint8_t>& extra, uint32_t paletteBytes = 0) {
    // 54 bytes hold the 14-byte file header and the 40-byte info header. The fields set are: file
    // size at 2, pixel offset at 10 (54 plus the palette), header size at 14, width and height at
    // 18 and 22, planes at 26, bits at 28 and compression at 30. Image size, resolution and colour
    // counts stay zero.
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(54 + extra.size()));
    put32(b, 10, 54 + paletteBytes);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<uint32_t>(bits));
    put32(b, 30, compression);
    b.resize(54 + extra.size());
    std::copy(extra.begin(), extra.end(), b.begin() + 54);
    return b;
}

// Two grey palette entries (index i is grey 100 + i) and RLE8 data.
std::vector<uint8_t> rle8File(int32_t width, int32_t height, const std::vector<uint8_t>& data) {
    // Each palette entry is blue, green, red and a spare byte, so two entries take the 8 bytes
    // passed as paletteBytes.
    std::vector<uint8_t> extra = {100, 100, 100, 0, 101, 101, 101, 0};
    extra.insert(extra.end(), data.begin(), data.end());
    std::vector<uint8_t> b = bmpFile(width, height, 8, 1, extra, 8);
    // Offset 46 is the colours-used field. Setting it to 2 matches the two entries placed before
    // the pixel offset.
    put32(b, 46, 2);  // colours used
    return b;
}

TEST(BmpDecoder, RleRunsStayInsideTheirRows) {
    // A run longer than the row is cut at its end; the next row starts
    // only at the end-of-line code; a delta past the last row ends it.
    const ReadResult r = readBmp(rle8File(3, 2, {5, 1, 0, 0, 1, 1, 0, 2, 9, 9}));
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.image.PixelLayout(), px8p);
    // Rows are stored bottom-up, so decoding starts with Scanline(1). The run of five 1s is cut to
    // three. Then 0,0 ends that line, and 1,1 puts a single 1 at the start of Scanline(0).
    // Finally, the delta of 9 across and 9 up leaves the rows, so the rest stays 0.
    const uint8_t top[] = {1, 0, 0}, bottom[] = {1, 1, 1};
    EXPECT_EQ(std::memcmp(r.image.Scanline(0), top, 3), 0);
    EXPECT_EQ(std::memcmp(r.image.Scanline(1), bottom, 3), 0);
}

TEST(BmpDecoder, BadInputSetsTheAbortFlagQuickly) {
    const std::vector<uint8_t> good = test::ReadFile(kFolder / "rgb24_dpi.bmp");
    // 60000 x 60000 at 24 bits would need 10.8 GB of pixels, but the file is only 100 bytes long.
    std::vector<uint8_t> huge = bmpFile(60000, 60000, 24, 0, std::vector<uint8_t>(46, 0));
    // Here 0,1 is the end-of-bitmap code. The header alone must already be refused, so the refusal
    // rests on the size and not on the data.
    std::vector<uint8_t> hugeRle = rle8File(60000, 60000, {0, 1});
    std::vector<uint8_t> minHeight = bmpFile(4, 1, 24, 0, std::vector<uint8_t>(16, 0));
    // 0x80000000 read as a signed height is -2^31, whose negation does not fit in an int32.
    put32(minHeight, 22, 0x80000000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool headerBad;  // so the parameters-only read fails too
    };
    // Cases with headerBad false have a valid header; their fault only shows when the RLE8 pixels
    // are decoded.
    const Case cases[] = {
        {"empty", {}, true},
        {"file header only", std::vector<uint8_t>(good.begin(), good.begin() + 14), true},
        {"cut inside the pixels", std::vector<uint8_t>(good.begin(), good.end() - 40), true},
        {"60000 x 60000 in 100 bytes", huge, true},
        {"60000 x 60000 RLE8 in a few bytes", hugeRle, true},
        {"RLE8 data ends before its rows", rle8File(4, 3, {4, 1, 0, 0}), false},
        {"RLE8 absolute run past the end", rle8File(4, 3, {0, 200, 1, 2}), false},
        {"height of -2^31", minHeight, true},
        {"zero width", bmpFile(0, 5, 24, 0, std::vector<uint8_t>(64, 0)), true},
        {"7 bits per pixel", bmpFile(2, 2, 7, 0, std::vector<uint8_t>(64, 0)), true},
        {"JPEG compression", bmpFile(2, 2, 24, 4, std::vector<uint8_t>(64, 0)), true},
        {"bit fields at 24 bits", bmpFile(2, 2, 24, 3, std::vector<uint8_t>(64, 0)), true},
        {"RLE4 at 8 bits", bmpFile(2, 2, 8, 2, std::vector<uint8_t>(64, 0)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(readBmp(c.bytes).aborted);
        // Every case must abort the full read, but the header-only read must abort exactly when
        // headerBad is set.
        EXPECT_EQ(readBmp(c.bytes, true).aborted, c.headerBad);
    }
}

}  // namespace
}  // namespace loopsmith
