// PCX pictures and DCX pages: peer-made fixtures against their references,
// the page table, and inputs that must fail cleanly.
#include "codecs/pcx_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/format_registry.h"
#include "imaging/image_reader.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path pcxDir() { return fs::path(LOOPSMITH_TEST_DATA) / "pcx"; }

using Decoded = test::TDecoded;

// NAME.n.pam, the reference of page n of NAME.dcx.
fs::path pageReference(fs::path dcx, int32_t n) {
    std::string suffix = ".";
    suffix += std::to_string(n);
    suffix += ".pam";
    // Builds ".n.pam" and swaps it for ".dcx", so pages.dcx with n = 1 gives pages.1.pam. The path
    // is taken by value because replace_extension changes it in place.
    return dcx.replace_extension(suffix);
}

// By default this reads the first image in full. index picks a DCX page, and paramsOnly asks for
// the header alone.
Decoded decode(TFileKind kind, const Bytes& bytes, int32_t index = 0, bool paramsOnly = false) {
    return test::DecodeBytes(kind, bytes, index, paramsOnly);
}

// Stores the low 16 bits of v little-endian at offset at, so width - 1 = 65534 is written as FE
// FF.
void put16(Bytes& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A 128-byte header; the caller appends the data.
Bytes pcxHeader(int width, int height, int bitsPerPixel, int planes, int bytesPerLine) {
    Bytes b(128, 0);
    // b[2] = 1 marks the data as run-length coded; the four-plane picture clears it to store plain
    // bytes. Every field not set here, including the window origin in bytes 4 to 7, stays zero.
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = static_cast<uint8_t>(bitsPerPixel);
    // The header holds the last column and row indices rather than the size, so a 4 x 2 picture
    // writes 3 and 1.
    put16(b, 8, width - 1);
    put16(b, 10, height - 1);
    b[65] = static_cast<uint8_t>(planes);
    put16(b, 66, bytesPerLine);
    return b;
}

// The layout is a leading word, one offset per page, then each extra offset, then a zero word,
// then the pages back to back. Extra offsets have no page data behind them and point wherever the
// caller says.
Bytes dcxFile(const std::vector<Bytes>& pages, std::vector<uint32_t> extraOffsets = {}) {
    Bytes b;
    auto put32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(987654321);
    // The first page starts past the leading word, every offset and the zero word. For example,
    // one page and one extra give 4 * (1 + 1 + 2) = 16.
    uint32_t offset = static_cast<uint32_t>(4 * (pages.size() + extraOffsets.size() + 2));
    for (const Bytes& page : pages) {
        put32(offset);
        offset += static_cast<uint32_t>(page.size());
    }
    for (uint32_t extra : extraOffsets) put32(extra);
    put32(0);
    for (const Bytes& page : pages) b.insert(b.end(), page.begin(), page.end());
    return b;
}

// Every fixture against the picture its peer reference holds, through the
// registry's readers; a DCX page by page, with one reference per page.
TEST(PcxDecoder, PeerFixturesMatchReferences) {
    std::vector<test::TFixtureImage> fixtures;
    std::vector<int32_t> pageCounts;
    for (const fs::path& path : test::FilesWithExtensions(pcxDir(), {".pcx", ".dcx"})) {
        const bool multi = path.extension() == ".dcx";
        // Page 0's reference is assumed to exist. The loop probes NAME.1.pam, NAME.2.pam and so
        // on, stopping at the first gap, so references .0 to .2 give three pages.
        int32_t pages = 1;
        while (multi && fs::exists(pageReference(path, pages))) ++pages;
        for (int32_t n = 0; n < pages; ++n) {
            const fs::path ref = multi ? pageReference(path, n) : fs::path(path).replace_extension(".pam");
            fixtures.push_back({path, multi ? fkDCX : fkPCX, n, ref});
            // pageCounts runs parallel to fixtures, so the row the check receives indexes both.
            pageCounts.push_back(pages);
        }
    }
    const auto check = [&](size_t row, const Decoded& d, const TRaster&) {
        // Each page of a DCX must report the whole file's page count, not 1.
        EXPECT_EQ(d.params.DCXImageCount, pageCounts[row]);
    };
    EXPECT_GE(test::ExpectFixturesMatchReferences(fixtures, check), 10);
}

TEST(PcxDecoder, ParametersDescribeTheFile) {
    struct Case {
        const char* file;
        int32_t bits, count;
        TPixelLayout layout;
        int32_t dpi;  // 77 = kept from the parameter set
    };
    // Bits follow the palette size, so 4 colours take 2 bits and 16 take 4. Every palette file
    // expands to px24RGB, while the 1-bit file stays px1g.
    const Case cases[] = {
        {"mono_pil.pcx", 1, 1, px1g, 100},
        {"pal4_packed_netpbm.pcx", 2, 1, px24RGB, 9},  // netpbm stores the size as resolution
        {"pal8_planes_netpbm.pcx", 3, 1, px24RGB, 9},
        {"pal16_planes_netpbm.pcx", 4, 1, px24RGB, 9},
        {"pal256_imagemagick.pcx", 8, 1, px24RGB, 150},
        {"rgb_imagemagick.pcx", 8, 3, px24RGB, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The full read and the header-only read must give the same parameters; only the full read
        // fills the image.
        for (bool paramsOnly : {false, true}) {
            Decoded d;
            // These presets show which fields the reader overwrites: the dpi column tells which
            // files carry a resolution, and GifDelay must survive untouched.
            d.params.DotsPerInchX = d.params.DotsPerInchY = 77;
            d.params.GifDelay = 12;
            TMemoryStream stream(test::ReadFile(pcxDir() / c.file));
            TProgressContext ctx(d.aborted);
            // This reads through PcxImageReader directly rather than through the registry.
            PcxImageReader().Read(stream, d.image, d.params, ctx, paramsOnly);
            ASSERT_FALSE(d.aborted);
            EXPECT_EQ(d.params.ChannelBits, c.bits);
            EXPECT_EQ(d.params.ChannelCount, c.count);
            EXPECT_EQ(d.params.DotsPerInchX, c.dpi);
            EXPECT_EQ(d.params.ImageWidth, 9);
            EXPECT_EQ(d.params.OriginalHeight, 5);
            EXPECT_EQ(d.params.GifDelay, 12);
            EXPECT_EQ(d.params.GifImageCount, 1);
            EXPECT_EQ(d.image.IsEmpty(), paramsOnly);
            if (!paramsOnly) {
                EXPECT_EQ(d.image.PixelLayout(), c.layout);
            }
        }
    }
}

TEST(PcxDecoder, FourthPlaneIsAlphaUnlessFlat) {
    // 2 x 1 pixels, 8 bits x 4 planes, stored without RLE.
    auto picture = [](uint8_t a0, uint8_t a1) {
        // Each row stores bytesPerLine bytes per plane, one plane after another. Here 10 20 are
        // red, 30 40 green, 50 60 blue and a0 a1 the fourth plane, so pixel 1 is (20, 40, 60).
        Bytes b = pcxHeader(2, 1, 8, 4, 2);
        b[2] = 0;
        b.insert(b.end(), {10, 20, 30, 40, 50, 60, a0, a1});
        return b;
    };
    const Decoded d = decode(fkPCX, picture(0, 200));
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.image.PixelRGB(1, 0), MakeRGB(20, 40, 60));
    EXPECT_EQ(d.image.Alpha(0, 0), 0);
    EXPECT_EQ(d.image.Alpha(1, 0), 200);
    // A fourth plane that is all 0 or all 255 carries no transparency, so no alpha channel is
    // made.
    EXPECT_FALSE(decode(fkPCX, picture(0, 0)).image.HasAlphaChannel());
    EXPECT_FALSE(decode(fkPCX, picture(255, 255)).image.HasAlphaChannel());
}

TEST(PcxDecoder, RunsMayCrossRowsButNotTheEnd) {
    // 4 x 2 grey: one run of 8 bytes covers both rows.
    Bytes crossing = pcxHeader(4, 2, 8, 1, 4);
    // 0xC8 has its top two bits set, and its low six bits give a run of 8. That is 4 bytes per row
    // x 2 rows, ending exactly at the picture's last byte.
    crossing.insert(crossing.end(), {0xC8, 0x7F});
    const Decoded d = decode(fkPCX, crossing);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.image.PixelLayout(), px8g);
    EXPECT_EQ(d.image.Scanline(1)[3], 0x7F);

    Bytes overrun = pcxHeader(4, 2, 8, 1, 4);
    // 0xC9 asks for 9 bytes where 8 fill the picture, and the surplus byte must abort the read
    // rather than be dropped.
    overrun.insert(overrun.end(), {0xC9, 0x7F});
    EXPECT_TRUE(decode(fkPCX, overrun).aborted);
}

TEST(PcxDecoder, DcxPagesByIndex) {
    const Bytes dcx = test::ReadFile(pcxDir() / "pages.dcx");
    for (int32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Header-only reads of every page report the same count of 3 and leave the image empty.
        const Decoded d = decode(fkDCX, dcx, n, true);
        EXPECT_FALSE(d.aborted);
        EXPECT_EQ(d.params.DCXImageCount, 3);
        EXPECT_TRUE(d.image.IsEmpty());
    }
    // Pages of one file may differ in form: page 0 is 1-bit and page 2 has three channels.
    EXPECT_EQ(decode(fkDCX, dcx, 0).params.ChannelBits, 1);
    EXPECT_EQ(decode(fkDCX, dcx, 2).params.ChannelCount, 3);

    // Offsets count from where the stream stands.
    Bytes shifted = {1, 2, 3};
    shifted.insert(shifted.end(), dcx.begin(), dcx.end());
    TMemoryStream stream(shifted);
    // Three bytes precede the DCX. After the seek, page offsets resolve against position 3, and
    // page 1 must still match its reference.
    stream.Seek(3);
    Decoded d;
    // The page is chosen through the parameters before Read, not passed to it.
    d.params.SetImageIndex(1);
    TProgressContext ctx(d.aborted);
    DcxImageReader().Read(stream, d.image, d.params, ctx, false);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(test::ComparePictures(d.image, test::ReadPam(pcxDir() / "pages.1.pam")), "");
}

TEST(PcxDecoder, BadInputAborts) {
    const Bytes mono = test::ReadFile(pcxDir() / "mono_pil.pcx");
    Bytes huge = pcxHeader(65535, 65535, 8, 3, 65535);
    // 0xC1 is a run of one byte, so the 272 data bytes expand to only 272 bytes of a picture
    // claiming 65535 x 65535 x 3 planes. Even the header read must refuse it.
    huge.resize(400, 0xC1);
    // Rows of 10 bytes cannot hold 20 pixels at 8 bits.
    Bytes narrowRows = pcxHeader(20, 1, 8, 1, 10);
    narrowRows.resize(200, 1);
    Bytes twoPlanes8 = pcxHeader(2, 1, 8, 2, 2);
    twoPlanes8.resize(200, 1);
    Bytes noPlanes = pcxHeader(2049, 50081, 1, 0, 516);
    noPlanes.resize(155, 0);
    Bytes truncatedRun = pcxHeader(4, 1, 8, 1, 4);
    // 0xC4 promises a run of 4, but the byte to repeat is missing.
    truncatedRun.push_back(0xC4);
    // Plausible by the bound, but runs of 63 from every two bytes fall short.
    Bytes shortRuns = pcxHeader(1000, 128, 8, 1, 1000);
    // Each 0xFF pair is a run of 63, so the 4000 bytes yield 2000 x 63 = 126000 of the 128000
    // bytes the rows need.
    shortRuns.resize(128 + 4000, 0xFF);
    struct Case {
        const char* name;
        TFileKind kind;
        Bytes bytes;
        int32_t index;
        bool headerReadable;  // a parameters-only read succeeds
    };
    const Case cases[] = {
        {"empty", fkPCX, {}, 0, false},
        {"short header", fkPCX, Bytes(mono.begin(), mono.begin() + 100), 0, false},
        {"truncated data", fkPCX, Bytes(mono.begin(), mono.end() - 10), 0, true},
        {"gigapixels in a tiny file", fkPCX, huge, 0, false},
        {"runs fall short of the rows", fkPCX, shortRuns, 0, true},
        {"rows narrower than the width", fkPCX, narrowRows, 0, false},
        {"8 bits in 2 planes", fkPCX, twoPlanes8, 0, false},
        {"no planes", fkPCX, noPlanes, 0, false},
        {"run cut by the end", fkPCX, truncatedRun, 0, true},
        {"DCX without key", fkDCX, mono, 0, false},
        {"DCX without pages", fkDCX, dcxFile({}), 0, false},
        {"DCX page index past the count", fkDCX, dcxFile({mono}), 1, false},
        {"DCX negative page index", fkDCX, dcxFile({mono}), -1, false},
        {"DCX page beyond the file", fkDCX, dcxFile({mono}, {100000}), 1, false},
    };
    // Every case must abort a full read and leave the image empty. The header-only read aborts
    // unless headerReadable, so damage past the header shows only when data is decoded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.kind, c.bytes, c.index);
        EXPECT_TRUE(d.aborted);
        EXPECT_TRUE(d.image.IsEmpty());
        // For "DCX page beyond the file", the extra offset 100000 becomes page 1 and lies past the
        // end, so even the header-only read must abort.
        EXPECT_EQ(decode(c.kind, c.bytes, c.index, true).aborted, !c.headerReadable);
    }
}

// The loader expands a three-page DCX into three entries, each the page's
// picture.
TEST(PcxDecoder, LoaderGivesOneEntryPerDcxPage) {
    TThumbStrip strip;
    TMultiImageIO io;
    // The strip must be attached before loading so the entries land in it, and it is detached at
    // the end.
    io.AttachMView(&strip);
    io.LoadFramesFromFile(pcxDir() / "pages.dcx");
    EXPECT_FALSE(io.Aborted);
    ASSERT_EQ(strip.ImageCount(), 3);
    for (int32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Each entry records its own page index and the DCX kind.
        EXPECT_EQ(io.EntryParams(n).DCXImageIndex, n);
        EXPECT_EQ(io.EntryParams(n).FileKind, fkDCX);
        const TRaster expected = test::ReadPam(pageReference(pcxDir() / "pages.dcx", n));
        EXPECT_EQ(test::ComparePictures(strip.Thumbnail(n), expected), "");
    }
    io.DetachMView();
}

}  // namespace
}  // namespace loopsmith
