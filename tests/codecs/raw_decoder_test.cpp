/*
 * Tests the camera-raw decoder against one small DNG fixture. Stream detection must report fkRAW
 * and leave the stream at its start, while IdentifyCameraRaw must reject empty, text,
 * pseudo-random and plain-TIFF data. A full decode must match a PAM reference within tolerance 2
 * and fill the expected parameters. Every read goes through readRaw into test::DecodeBytes.
 * Hostile inputs come from patching the fixture's width and height entries or from cutting it
 * short; each one must set aborted and leave the image empty.
 */
#include "codecs/raw_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/detect.h"
#include "formats/format_registry.h"
#include "imaging/image_reader.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

const std::filesystem::path kFolder = std::filesystem::path(LOOPSMITH_TEST_DATA) / "raw";

using ReadResult = test::TDecoded;

// Decodes as fkRAW at page 0; with paramsOnly set, the parameters are filled but the image stays
// empty.
ReadResult readRaw(const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
    return test::DecodeBytes(fkRAW, bytes, 0, paramsOnly);
}

TEST(RawDecoder, DetectionClaimsTheDngThroughLibRaw) {
    const std::vector<uint8_t> dng = test::ReadFile(kFolder / "tiny.dng");
    TMemoryStream stream(dng);
    // TIFF-structured but a colour filter array: not a plain TIFF.
    EXPECT_EQ(DetectStreamKind(stream), fkRAW);
    // Detection must rewind to offset 0, so a reader called on the same stream afterwards starts
    // at the header.
    EXPECT_EQ(stream.Position(), 0);
    // A second stream keeps the IdentifyCameraRaw result independent of anything detection did to
    // the first one.
    TMemoryStream again(dng);
    EXPECT_TRUE(IdentifyCameraRaw(again));
}

TEST(RawDecoder, OtherDataIsNotRaw) {
    std::vector<uint8_t> noise(5000);
    uint32_t s = 7;
    // Deterministic linear congruential noise seeded with 7, keeping bits 16 to 23 of each state,
    // so a failing case reproduces on every run.
    for (uint8_t& b : noise) b = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 16);
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'h', 'e', 'l', 'l', 'o', '\n'},
        noise,
        test::ReadFile(std::filesystem::path(LOOPSMITH_TEST_DATA) / "tiff" / "rgb_packbits.tif"),
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The trace index names the failing input: 0 empty, 1 text, 2 noise, 3 a plain TIFF.
        SCOPED_TRACE(i);
        TMemoryStream stream(cases[i]);
        EXPECT_FALSE(IdentifyCameraRaw(stream));
    }
}

TEST(RawDecoder, DevelopsTheDngLikeDcraw) {
    ReadResult r = readRaw(test::ReadFile(kFolder / "tiny.dng"));
    ASSERT_FALSE(r.aborted);
    const TRaster expected = test::ReadPam(kFolder / "tiny.pam");
    ASSERT_FALSE(expected.IsEmpty());
    EXPECT_EQ(r.image.PixelLayout(), px24RGB);
    EXPECT_FALSE(r.image.HasAlphaChannel());
    // LibRaw grew out of dcraw; the two still round a little differently.
    EXPECT_EQ(test::ComparePictures(r.image, expected, 2), "");
    EXPECT_EQ(r.params.ImageWidth, 32);
    EXPECT_EQ(r.params.ImageHeight, 24);
    EXPECT_EQ(r.params.ChannelBits, 8);
    EXPECT_EQ(r.params.ChannelCount, 3);
    EXPECT_EQ(r.params.Artist, "Test Artist");
    EXPECT_EQ(r.params.XPTitle, "");
    EXPECT_EQ(r.params.TIFFImageCount, 1);
}

TEST(RawDecoder, ParamsOnlyIdentifiesWithoutDeveloping) {
    ReadResult r = readRaw(test::ReadFile(kFolder / "tiny.dng"), true);
    ASSERT_FALSE(r.aborted);
    EXPECT_TRUE(r.image.IsEmpty());
    EXPECT_EQ(r.params.ImageWidth, 32);
    EXPECT_EQ(r.params.ImageHeight, 24);
    EXPECT_EQ(r.params.Artist, "Test Artist");
}

// The width and height entries of the DNG's only directory, patched.
std::vector<uint8_t> dngClaiming(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = test::ReadFile(kFolder / "tiny.dng");
    // The entry count is read little-endian from bytes 8 and 9, so this relies on the fixture
    // being an "II" file whose first directory sits at offset 8.
    const size_t entries = b[8] | b[9] << 8;
    for (size_t i = 0; i < entries; ++i) {
        // Each 12-byte entry starts after the 2-byte count: tag in bytes 0 and 1, value field in
        // bytes 8 to 11.
        const size_t at = 10 + 12 * i;
        const uint16_t tag = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        // Tags 256 and 257 are the TIFF width and height; every other entry is skipped, and so is
        // a requested size of 0.
        const uint32_t v = tag == 256 ? w : tag == 257 ? h : 0;
        if (v == 0) continue;
        // The value is written as four little-endian bytes; for example 60000 becomes 60 EA 00 00.
        for (int k = 0; k < 4; ++k) b[at + 8 + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    }
    return b;
}

TEST(RawDecoder, HostileInputAborts) {
    const std::vector<uint8_t> dng = test::ReadFile(kFolder / "tiny.dng");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"sensor of 60000 x 60000 in 2 KB", dngClaiming(60000, 60000)},
        {"sensor of 4000 x 3000 in 2 KB", dngClaiming(4000, 3000)},
        {"pixel data cut off", std::vector<uint8_t>(dng.begin(), dng.end() - 600)},
        {"header only", std::vector<uint8_t>(dng.begin(), dng.begin() + 8)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = readRaw(c.bytes);
        // Each hostile case must abort and must also leave no partial picture behind.
        EXPECT_TRUE(r.aborted);
        EXPECT_TRUE(r.image.IsEmpty());
    }
}

TEST(RawDecoder, TruncatedFilesFailCleanly) {
    const std::vector<uint8_t> whole = test::ReadFile(kFolder / "tiny.dng");
    // Prefixes are taken in steps of 11 bytes, starting with the empty one.
    for (size_t cut = 0; cut < whole.size(); cut += 11) {
        ReadResult r = readRaw(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        // A read either aborts with an empty image or succeeds with pixels; it never does both and
        // never does neither.
        EXPECT_EQ(r.aborted, r.image.IsEmpty());
    }
}

}  // namespace
}  // namespace loopsmith
