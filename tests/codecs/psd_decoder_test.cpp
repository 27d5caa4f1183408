// PSD files written by ImageMagick, their merged picture compared with an
// independent decode (tests/data/psd/make_fixtures.sh); then files built
// here for the modes ImageMagick does not write and for damage.

#include "codecs/psd_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/detect.h"
#include "formats/format_registry.h"
#include "imaging/image_reader.h"
#include "frames/multi_image_io.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

fs::path psdDir() { return fs::path(LOOPSMITH_TEST_DATA) / "psd"; }

using Decoded = test::TDecoded;

Decoded readBytes(const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
    return test::DecodeBytes(fkPSD, bytes, 0, paramsOnly);
}

struct FixtureCase {
    const char* name;
    TPixelLayout layout;
    int32_t bits, channels;
    bool alpha;
    int32_t dpi;
};

// Indexed and CMYK files expand to px24RGB. channels counts the file's channels, so CMYK reports 4
// without alpha.
const FixtureCase kFixtures[] = {
    {"rgb_rle_imagemagick", px24RGB, 8, 3, false, kDefaultDpi},
    {"rgb_raw_150dpi_imagemagick", px24RGB, 8, 3, false, 150},
    {"rgba_rle_imagemagick", px24RGB, 8, 4, true, kDefaultDpi},
    {"grey_rle_imagemagick", px8g, 8, 1, false, kDefaultDpi},
    {"grey16_rle_imagemagick", px8g, 16, 1, false, kDefaultDpi},
    {"rgb16_raw_imagemagick", px24RGB, 16, 3, false, kDefaultDpi},
    {"indexed_rle_imagemagick", px24RGB, 8, 1, false, kDefaultDpi},
    {"cmyk_rle_imagemagick", px24RGB, 8, 4, false, kDefaultDpi},
};

TEST(PsdDecoder, EveryFixtureHasACase) {
    // Each .psd on disk must have a table row; the next test opens each row's file, which covers
    // the other direction.
    for (const auto& entry : fs::directory_iterator(psdDir())) {
        if (entry.path().extension() != ".psd") continue;
        const std::string name = entry.path().stem().string();
        EXPECT_TRUE(std::any_of(std::begin(kFixtures), std::end(kFixtures),
                                [&](const FixtureCase& c) { return name == c.name; }))
            << name;
    }
}

TEST(PsdDecoder, FixturesMatchTheReference) {
    // The registry must hand out this very reader, so reads through the registry exercise this
    // decoder.
    ASSERT_EQ(FindFormatByKind(fkPSD)->Reader, &PsdImageReader());
    std::vector<test::TFixtureImage> fixtures;
    for (const FixtureCase& c : kFixtures) {
        const fs::path path = psdDir() / (std::string(c.name) + ".psd");
        fixtures.push_back({path, fkPSD, 0, fs::path(path).replace_extension(".pam")});
    }
    TIOParams start;
    // A preset delay that the reader must keep.
    start.GifDelay = 77;
    const auto check = [&](size_t row, const Decoded& d, const TRaster& expected) {
        // fixtures was built in table order, so row indexes both.
        const FixtureCase& c = kFixtures[row];
        const TIOParams& params = d.params;
        // Detection from the file's contents must also give PSD.
        EXPECT_EQ(DetectFileKind(fixtures[row].file, true), fkPSD);
        EXPECT_EQ(d.image.PixelLayout(), c.layout);
        EXPECT_EQ(d.image.HasAlphaChannel(), c.alpha);
        EXPECT_EQ(params.ImageWidth, expected.Width());
        EXPECT_EQ(params.OriginalHeight, expected.Height());
        EXPECT_EQ(params.ChannelBits, c.bits);
        EXPECT_EQ(params.ChannelCount, c.channels);
        EXPECT_EQ(params.DotsPerInchX, c.dpi);
        EXPECT_EQ(params.DotsPerInchY, c.dpi);
        EXPECT_EQ(params.TIFFImageCount, 1);
        EXPECT_EQ(params.GifDelay, 77);

        // A header-only read must agree with the full read on size, channels and resolution.
        Decoded header = readBytes(test::ReadFile(fixtures[row].file), true);
        EXPECT_FALSE(header.aborted);
        EXPECT_TRUE(header.image.IsEmpty());
        EXPECT_EQ(header.params.ImageWidth, params.ImageWidth);
        EXPECT_EQ(header.params.ChannelCount, params.ChannelCount);
        EXPECT_EQ(header.params.DotsPerInchX, c.dpi);
    };
    test::ExpectFixturesMatchReferences(fixtures, check, start);
}

TEST(PsdDecoder, SingleImageLoaderGivesThePicture) {
    const fs::path path = test::TempDir() / "picture.psd";
    test::WriteFile(path, test::ReadFile(psdDir() / "rgba_rle_imagemagick.psd"));
    TRaster picture;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(LoadPictureWithRegistry(path, picture, w, h));
    EXPECT_EQ(test::ComparePictures(picture, test::ReadPam(psdDir() / "rgba_rle_imagemagick.pam")), "");
}

// --- Files built here ---

struct PsdSpec {
    // The defaults describe a 4 x 2, 8-bit grey file with raw data, so 8 data bytes are needed.
    uint16_t version = 1;
    uint16_t channels = 1;
    uint32_t width = 4, height = 2;
    uint16_t depth = 8, mode = 1;
    std::vector<uint8_t> colourData;
    // Absent: an empty layer section; else the layer count written.
    std::optional<int16_t> layerCount;
    uint16_t compression = 0;
    std::vector<uint8_t> data;  // everything after the compression word
};

// PSD integers are big-endian.
void put16(std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

std::vector<uint8_t> buildPsd(const PsdSpec& s) {
    std::vector<uint8_t> b = {'8', 'B', 'P', 'S'};
    put16(b, s.version);
    // Six reserved bytes, all zero.
    b.insert(b.end(), 6, 0);
    put16(b, s.channels);
    // Height comes before width.
    put32(b, s.height);
    put32(b, s.width);
    put16(b, s.depth);
    put16(b, s.mode);
    // The header ends here, after 26 bytes; the colour mode data's length and bytes follow.
    put32(b, static_cast<uint32_t>(s.colourData.size()));
    b.insert(b.end(), s.colourData.begin(), s.colourData.end());
    put32(b, 0);  // no resources
    if (s.layerCount) {
        // Builds an 8-byte layer section: a layer info length of 2, the count, and two zero bytes.
        // A negative count is written in two's complement.
        put32(b, 8);
        put32(b, 2);
        put16(b, static_cast<uint16_t>(*s.layerCount));
        put16(b, 0);
    } else {
        put32(b, 0);
    }
    // The data after the compression word is planar, each channel's rows in turn.
    put16(b, s.compression);
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

std::vector<TRGB> pixelsOf(const TRaster& r) {
    // Row-major order, so the flat list can be compared with a literal.
    std::vector<TRGB> p;
    for (int32_t y = 0; y < r.Height(); ++y)
        for (int32_t x = 0; x < r.Width(); ++x) p.push_back(r.PixelRGB(x, y));
    return p;
}

// Photoshop's bitmap mode stores 1 for black.
TEST(PsdDecoder, BitmapModeIsOneBitWithBlackAsOne) {
    PsdSpec s;
    s.mode = 0;
    s.depth = 1;
    s.width = 10;
    // Each 10-pixel row takes 2 bytes. Row 0's bits 1010000001 give black, white, black, six
    // whites, then black; row 1 is 0x00 then 0xFF, so only its last two pixels are black.
    s.data = {0b10100000, 0b01000000, 0x00, 0xFF};
    const Decoded d = readBytes(buildPsd(s));
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(d.image.PixelLayout(), px1g);
    EXPECT_EQ(d.params.ChannelBits, 1);
    const TRGB k{}, w{255, 255, 255};
    EXPECT_EQ(pixelsOf(d.image), (std::vector<TRGB>{k, w, k, w, w, w, w, w, w, k,  //
                                                    w, w, w, w, w, w, w, w, k, k}));
}

// The extra channel is the composite's transparency when the layer count
// is negative, or when there are no layers and exactly one extra channel.
TEST(PsdDecoder, WhichExtraChannelIsAlpha) {
    struct Case {
        const char* name;
        uint16_t channels;
        std::optional<int16_t> layerCount;
        bool alpha;
    } cases[] = {
        {"no layers, one extra", 2, std::nullopt, true},
        {"no layers, two extra", 3, std::nullopt, false},
        {"negative layer count, two extra", 3, -1, true},
        {"positive layer count", 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsdSpec s;
        s.channels = c.channels;
        s.width = 2;
        s.height = 1;
        s.layerCount = c.layerCount;
        // Planar, two bytes per channel: channel 0 is 10, 20, channel 1 is 0, 255 and channel 2 is
        // 7, 7. The resize keeps only the channels the case declares.
        s.data = {10, 20, 0, 255, 7, 7};
        s.data.resize(2 * c.channels);
        const Decoded d = readBytes(buildPsd(s));
        ASSERT_FALSE(d.aborted);
        ASSERT_EQ(d.image.HasAlphaChannel(), c.alpha);
        // Extra channels that are not alpha are left out of the reported count.
        EXPECT_EQ(d.params.ChannelCount, c.alpha ? 2 : 1);
        EXPECT_EQ(d.image.PixelRGB(1, 0), MakeRGB(20, 20, 20));
        if (c.alpha) {
            EXPECT_EQ(d.image.Alpha(0, 0), 0);
        }
    }
}

// PackBits rows: a literal run, a repeat and the no-op 128.
TEST(PsdDecoder, PackBitsRows) {
    PsdSpec s;
    s.width = 5;
    s.height = 2;
    // Compression 1 is PackBits, with a 16-bit byte count per row ahead of the rows. A header n
    // from 0 to 127 copies n + 1 bytes, and a negative one repeats the next byte 1 - n times, so
    // 0xFF (-1) gives 2 and 0xFC (-4) gives 5.
    s.compression = 1;
    // Row byte counts 6 and 3; row 0 is the literal 1, 2, 3 and 9 twice,
    // row 1 a no-op and 6 five times.
    s.data = {0, 6, 0, 3, 2, 1, 2, 3, 0xFF, 9, 0x80, 0xFC, 6};
    const Decoded d = readBytes(buildPsd(s));
    ASSERT_FALSE(d.aborted);
    std::vector<uint8_t> grey;
    for (const TRGB& c : pixelsOf(d.image)) grey.push_back(c.g);
    EXPECT_EQ(grey, (std::vector<uint8_t>{1, 2, 3, 9, 9, 6, 6, 6, 6, 6}));
}

// Overwrites the big-endian length at bytes 26 to 29 and leaves the rest of the built file as it
// is.
std::vector<uint8_t> withSectionLength(std::vector<uint8_t> b, uint32_t length) {
    // The colour mode data's length follows the 26-byte header.
    for (int i = 0; i < 4; ++i) b[26 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return b;
}

TEST(PsdDecoder, DamagedAndUnsupportedFilesSetTheAbortFlag) {
    PsdSpec good;
    good.data = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_FALSE(readBytes(buildPsd(good)).aborted);
    // Copies the good spec, applies one change and builds it, so each case differs from a readable
    // file in a single field.
    const auto variant = [&](auto change) {
        PsdSpec s = good;
        change(s);
        return buildPsd(s);
    };
    const std::vector<uint8_t> rle = test::ReadFile(psdDir() / "rgb_rle_imagemagick.psd");
    // "Raw data short" gives 7 bytes for 8 pixels, and mode 3 with one channel has fewer channels
    // than RGB. In "packed row short", counts of 2 hold 0, 1, a single one-byte literal, filling 1
    // of a row's 4 pixels.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", {rle.begin(), rle.begin() + 26}},
        {"cut in the image data", {rle.begin(), rle.end() - 20}},
        {"raw data short", variant([](PsdSpec& s) { s.data.pop_back(); })},
        {"30000 x 30000 in a small file", variant([](PsdSpec& s) { s.width = s.height = 30000; })},
        {"30000 x 30000 packed", variant([](PsdSpec& s) { s.width = s.height = 30000, s.compression = 1; })},
        {"wider than PSD allows", variant([](PsdSpec& s) { s.width = 30001; })},
        {"zero height", variant([](PsdSpec& s) { s.height = 0; })},
        {"fewer channels than the mode", variant([](PsdSpec& s) { s.mode = 3; })},
        {"PSB", variant([](PsdSpec& s) { s.version = 2; })},
        {"32-bit samples", variant([](PsdSpec& s) { s.depth = 32; })},
        {"Lab", variant([](PsdSpec& s) { s.mode = 9, s.channels = 3; })},
        {"ZIP data", variant([](PsdSpec& s) { s.compression = 2; })},
        {"indexed without palette", variant([](PsdSpec& s) { s.mode = 2; })},
        {"packed row short", variant([](PsdSpec& s) { s.compression = 1, s.data = {0, 2, 0, 2, 0, 1, 0, 1}; })},
        {"colour data past the end", withSectionLength(buildPsd(good), 0x7FFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const Decoded d = readBytes(c.bytes);
        EXPECT_TRUE(d.aborted);
        // Whatever fails, the image left behind must stay small and the read quick, so huge
        // claimed sizes have to be refused before work grows with them.
        EXPECT_LE(int64_t{d.image.Width()} * d.image.Height(), 19 * 11);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

// Cut anywhere, a file fails or reads, but never faults.
TEST(PsdDecoder, EveryPrefixReadsWithoutFault) {
    const std::vector<uint8_t> bytes = test::ReadFile(psdDir() / "rgba_rle_imagemagick.psd");
    // n stops short of the full size, so every proper prefix, the empty one included, must abort.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const Decoded d = readBytes({bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)});
        EXPECT_TRUE(d.aborted) << n;
    }
}

}  // namespace
}  // namespace loopsmith
