// Portable maps: peer-made fixtures against their references, the header
// syntax, and inputs that must fail cleanly.
#include "codecs/pnm_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/format_registry.h"
#include "imaging/image_reader.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path pnmDir() { return fs::path(LOOPSMITH_TEST_DATA) / "pnm"; }

using Decoded = test::TDecoded;

// Fields the reader must leave alone or fill.
TIOParams startParams() {
    // The dpi and delay presets let the tests see the reader leave alone the fields the format
    // lacks.
    TIOParams start;
    start.DotsPerInchX = start.DotsPerInchY = 77;
    start.GifDelay = 12;
    return start;
}

Decoded decode(const Bytes& bytes, bool paramsOnly = false) {
    // Every call reads as the portable map kind, starting from these presets.
    return test::DecodeBytes(fkPXM, bytes, 0, paramsOnly, startParams());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// This is true for NAME.ref.pam, whose stem NAME.ref has the extension .ref; a plain NAME.pam has
// stem NAME and no extension.
bool isReference(const fs::path& path) { return path.stem().extension() == ".ref"; }

TEST(PnmDecoder, PeerFixturesMatchReferences) {
    std::vector<test::TFixtureImage> fixtures;
    for (const fs::path& path : test::FilesWithExtensions(pnmDir(), {".pbm", ".pgm", ".ppm", ".pam"}))
        if (!isReference(path)) fixtures.push_back({path, fkPXM, 0, fs::path(path).replace_extension(".ref.pam")});
    const auto check = [](size_t, const Decoded& d, const TRaster&) { EXPECT_EQ(d.params.GifImageCount, 1); };
    EXPECT_GE(test::ExpectFixturesMatchReferences(fixtures, check, startParams()), 8);
}

TEST(PnmDecoder, ParametersDescribeTheFile) {
    struct Case {
        const char* file;
        int32_t bits, count;
        TPixelLayout layout;
    };
    // Bits follow maxval: 15 needs 4, 1000 needs 10 (covering up to 1023), and 65535 needs 16.
    // Wider samples still give 8-bit layouts.
    const Case cases[] = {
        {"p1_plain_netpbm.pbm", 1, 1, px1g},
        {"p2_plain_maxval15_comments.pgm", 4, 1, px8g},
        {"p5_raw_maxval1000_netpbm.pgm", 10, 1, px8g},
        {"p6_raw_maxval65535_netpbm.ppm", 16, 3, px24RGB},
        {"p7_rgba_netpbm.pam", 8, 4, px24RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Header-only and full reads must agree, and DotsPerInchY must stay at its preset of 77.
        for (bool paramsOnly : {false, true}) {
            const Decoded d = decode(test::ReadFile(pnmDir() / c.file), paramsOnly);
            ASSERT_FALSE(d.aborted);
            EXPECT_EQ(d.params.ChannelBits, c.bits);
            EXPECT_EQ(d.params.ChannelCount, c.count);
            EXPECT_EQ(d.params.ImageWidth, 9);
            EXPECT_EQ(d.params.OriginalHeight, 5);
            EXPECT_EQ(d.params.DotsPerInchY, 77);
            EXPECT_EQ(d.params.GifDelay, 12);
            EXPECT_EQ(d.image.IsEmpty(), paramsOnly);
            if (!paramsOnly) {
                EXPECT_EQ(d.image.PixelLayout(), c.layout);
            }
        }
    }
}

TEST(PnmDecoder, PlainSyntax) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<uint8_t> levels;  // grey level (or 0/255 for bitmaps) per pixel
    };
    // In P1 a 1 is black, so 0101 reads white, black, white, black. In P2 with maxval 15, 20
    // clamps to 15, giving 255, and 5 scales to 5 x 255 / 15 = 85.
    const Case cases[] = {
        {"bitmap digits without spaces", "P1 4 1 0101", {255, 0, 255, 0}},
        {"comment right after the magic", "P2#c\n2 1#c\n3 0 3", {0, 255}},
        {"sample above maxval counts as maxval", "P2 2 1 15 20 5", {255, 85}},
        {"raw bitmap, 1 is black", "P4 3 1\n\x40", {255, 0, 255}},
        {"PAM grey with alpha", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\x50\x80", {0x50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(text(c.file));
        ASSERT_FALSE(d.aborted);
        ASSERT_EQ(d.image.Width(), static_cast<int32_t>(c.levels.size()));
        // The green component holds the grey level for grey and bitmap results alike.
        for (int32_t x = 0; x < d.image.Width(); ++x) EXPECT_EQ(d.image.PixelRGB(x, 0).g, c.levels[x]) << x;
    }
    // The PAM case's second sample is alpha.
    EXPECT_EQ(decode(text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\x50\x80")).image.Alpha(0, 0), 0x80);
}

TEST(PnmDecoder, BadInputAborts) {
    struct Case {
        const char* name;
        std::string file;
        bool headerReadable;
    };
    // Only faults inside plain sample text leave the header readable. In "truncated 16-bit
    // samples", a maxval above 255 takes two bytes per sample, so two samples need 4 bytes but 3
    // are given.
    const Case cases[] = {
        {"empty", "", false},
        {"not a portable map", "P8 1 1 255 x", false},
        {"gigapixels in a tiny file", "P6 65535 65535 255\nabc", false},
        {"size beyond any int", "P5 99999999999999 1 255\nab", false},
        {"maxval 0", "P5 1 1 0\na", false},
        {"maxval above 16 bits", "P5 1 1 65536\naa", false},
        {"huge maxval", "P2 1 1 4294967296 1", false},
        {"no space after maxval", "P5 1 1 255", false},
        {"truncated raw samples", "P6 2 2 255\nabcdefghij", false},
        {"truncated 16-bit samples", "P5 2 1 1000\nabc", false},
        {"plain sample not a number", "P3 1 1 255 1 2 x", true},
        {"plain bitmap digit 2", "P1 2 1 0 2", true},
        {"missing height", "P2 5", false},
        {"PAM without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", false},
        {"PAM depth 5", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nabcde", false},
        {"PAM unknown key", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nCOLOURS 3\nMAXVAL 255\nENDHDR\na", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(text(c.file));
        EXPECT_TRUE(d.aborted);
        EXPECT_TRUE(d.image.IsEmpty());
        EXPECT_EQ(decode(text(c.file), true).aborted, !c.headerReadable);
    }
}

}  // namespace
}  // namespace loopsmith
