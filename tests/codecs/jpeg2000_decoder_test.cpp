/*
 * Checks the JPEG 2000 reader against lossless fixture files and their PAM references, then feeds
 * it copies of those files altered to claim huge images or tile counts, or cut short, and expects
 * each to be refused. The helpers patch big-endian fields of the SIZ marker in a copy of a valid
 * fixture, so every hostile case differs from a readable file only in what it claims. Each read
 * goes through readThrough, which picks the file kind and whether to stop after the header. The
 * failure tests treat an abort and an empty picture as one outcome.
 */
#include "codecs/jpeg2000_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const std::filesystem::path kFolder = std::filesystem::path(LOOPSMITH_TEST_DATA) / "jp2";

using ReadResult = test::TDecoded;

// Every read in this file goes through here, so a test chooses only the kind and whether the
// pixels are decoded.
ReadResult readThrough(TFileKind kind, const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
    return test::DecodeBytes(kind, bytes, 0, paramsOnly);
}

// One row per fixture: what detection must report, the layout and alpha of the decoded picture,
// the header's bits and channel count, and the per-channel difference allowed against the
// reference.
struct FixtureCase {
    const char* file;
    TFileKind kind;
    TPixelLayout layout;
    bool alpha;
    // These are the file's own figures: grey12.j2k expects 12 bits while its picture is px8g, and
    // rgba.jp2 expects 4 channels while its layout is px24RGB with alpha.
    int32_t channelBits, channelCount;
    int tolerance;
};

// All lossless; the sYCC conversion rounds a float formula, hence 1 there.
const FixtureCase kFixtures[] = {
    {"rgb.jp2", fkJP2, px24RGB, false, 8, 3, 0},     {"grey.j2k", fkJ2K, px8g, false, 8, 1, 0},
    {"rgba.jp2", fkJP2, px24RGB, true, 8, 4, 0},     {"grey12.j2k", fkJ2K, px8g, false, 12, 1, 0},
    {"ycc420.j2k", fkJ2K, px24RGB, false, 8, 3, 1},
};

TEST(Jpeg2000Decoder, PeerFixturesMatchTheirReferences) {
    std::vector<test::TFixtureImage> fixtures;
    // fixtures is filled in the order of kFixtures, so the row index the callback receives picks
    // the matching FixtureCase.
    for (const FixtureCase& c : kFixtures) {
        const std::filesystem::path path = kFolder / c.file;
        // The reference shares the stem: rgb.jp2 is compared with rgb.pam.
        fixtures.push_back({path, c.kind, 0, kFolder / (path.stem().string() + ".pam"), c.tolerance});
    }
    test::ExpectFixturesMatchReferences(fixtures, [&](size_t row, const ReadResult& r, const TRaster& expected) {
        const FixtureCase& c = kFixtures[row];
        // Detection runs on the raw bytes, apart from the kind handed to the decoder.
        TMemoryStream probe(test::ReadFile(fixtures[row].file));
        EXPECT_EQ(DetectStreamKind(probe), c.kind);
        EXPECT_EQ(r.image.PixelLayout(), c.layout);
        EXPECT_EQ(r.image.HasAlphaChannel(), c.alpha);
        EXPECT_EQ(r.params.ChannelBits, c.channelBits);
        EXPECT_EQ(r.params.ChannelCount, c.channelCount);
        EXPECT_EQ(r.params.ImageWidth, expected.Width());
        EXPECT_EQ(r.params.OriginalHeight, expected.Height());
        EXPECT_EQ(r.params.TIFFImageCount, 1);
    });
}

TEST(Jpeg2000Decoder, SignatureDecidesNotTheKind) {
    // A code stream named .jp2 (or the other way round) still reads.
    ReadResult r = readThrough(fkJP2, test::ReadFile(kFolder / "grey.j2k"));
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(test::ComparePictures(r.image, test::ReadPam(kFolder / "grey.pam")), "");
}

TEST(Jpeg2000Decoder, ParamsOnlyReadsTheHeaderAlone) {
    // The last argument asks for the header only, so the picture stays empty while the size and
    // channels are filled.
    ReadResult r = readThrough(fkJP2, test::ReadFile(kFolder / "rgba.jp2"), true);
    ASSERT_FALSE(r.aborted);
    EXPECT_TRUE(r.image.IsEmpty());
    EXPECT_EQ(r.params.ImageWidth, 16);
    EXPECT_EQ(r.params.ImageHeight, 12);
    EXPECT_EQ(r.params.ChannelCount, 4);
    // This file yields no resolution of its own, so the default is expected.
    EXPECT_EQ(r.params.DotsPerInchX, kDefaultDpi);
}

// Writes the most significant byte first, e.g. 100000 = 0x000186A0 is stored as 00 01 86 A0.
void put32be(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// grey.j2k with its SIZ marker claiming another image and tile size
// (one tile unless told).
std::vector<uint8_t> claimingSize(uint32_t w, uint32_t h, uint32_t tileW = 0, uint32_t tileH = 0) {
    std::vector<uint8_t> b = test::ReadFile(kFolder / "grey.j2k");
    // In a bare code stream, SOC (2 bytes), the SIZ marker (2), Lsiz (2) and Rsiz (2) come first,
    // so Xsiz is at 8, Ysiz at 12, and the tile sizes XTsiz and YTsiz at 24 and 28.
    constexpr size_t kXsiz = 8, kYsiz = 12, kXTsiz = 24, kYTsiz = 28;
    put32be(b, kXsiz, w);
    put32be(b, kYsiz, h);
    // A tile size of 0 means one tile as large as the image.
    put32be(b, kXTsiz, tileW ? tileW : w);
    put32be(b, kYTsiz, tileH ? tileH : h);
    return b;
}

// rgb.jp2 with the SIZ marker inside its code stream box claiming tiles.
std::vector<uint8_t> boxClaimingTiles(uint32_t w, uint32_t h, uint32_t tileW, uint32_t tileH) {
    std::vector<uint8_t> b = test::ReadFile(kFolder / "rgb.jp2");
    // SOC followed by SIZ marks where the code stream starts inside the box; from there the fields
    // sit at the same offsets as in a bare stream.
    const uint8_t start[] = {0xFF, 0x4F, 0xFF, 0x51};
    const size_t at = static_cast<size_t>(std::search(b.begin(), b.end(), start, start + 4) - b.begin());
    put32be(b, at + 8, w);
    put32be(b, at + 12, h);
    put32be(b, at + 24, tileW);
    put32be(b, at + 28, tileH);
    return b;
}

std::vector<uint8_t> paddedTo(std::vector<uint8_t> bytes, size_t size) {
    // Growing the vector appends zero bytes.
    bytes.resize(size);
    return bytes;
}

TEST(Jpeg2000Decoder, HostileInputAbortsBeforeDecoding) {
    const std::vector<uint8_t> rgb = test::ReadFile(kFolder / "rgb.jp2");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason = "";
    };
    // Tile counts: 524304 / 16 = 32769 columns by 8 / 8 = 1 row gives 32769 tiles; 65536 / 256 by
    // 65536 / 128 gives 256 × 512 = 131072. The last case is padded to 2 << 20 = 2097152 bytes,
    // and its expected reason names the tile count.
    const Case cases[] = {
        {"code stream claiming 100000 x 100000", claimingSize(100000, 100000), "image size"},
        {"8000 x 8000 from a few hundred bytes", claimingSize(8000, 8000), "samples cannot fit"},
        // OpenJPEG once took 420 MB and seconds to set these up from 307 bytes.
        {"32769 tiles from a few hundred bytes", claimingSize(524304, 8, 16, 8), "32769 tiles cannot fit in"},
        {"tiles in a JP2 box", boxClaimingTiles(524304, 8, 16, 8), "tiles cannot fit in"},
        {"more tiles than any photo has", paddedTo(claimingSize(65536, 65536, 256, 128), 2 << 20), "131072 tiles of 1 component"},
        {"signature only", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 12)},
        {"half a file", std::vector<uint8_t>(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(rgb.size() / 2))},
        {"no signature", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must fail both when only the header is read and when the pixels are decoded.
        for (bool paramsOnly : {true, false}) {
            if (paramsOnly && std::string(c.name) == "half a file") continue;  // its header is whole
            // Every case is passed as fkJ2K, including the JP2 ones, since the signature decides
            // how the bytes are read.
            ReadResult r = readThrough(fkJ2K, c.bytes, paramsOnly);
            EXPECT_TRUE(r.aborted);
            EXPECT_TRUE(r.image.IsEmpty());
            EXPECT_NE(r.status.Detail.find(c.reason), std::string::npos) << r.status.Detail;
        }
    }
}

TEST(Jpeg2000Decoder, TruncatedFilesFailCleanly) {
    for (const char* file : {"rgb.jp2", "ycc420.j2k", "rgba.jp2"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> whole = test::ReadFile(kFolder / file);
        // Cuts step by 5 from 0, so the first try is an empty input.
        for (size_t cut = 0; cut < whole.size(); cut += 5) {
            ReadResult r = readThrough(fkJP2, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            // A cut may fail or still give a picture, but an abort must leave no picture and a
            // success must leave one.
            EXPECT_EQ(r.aborted, r.image.IsEmpty());
        }
    }
}

}  // namespace
}  // namespace loopsmith
