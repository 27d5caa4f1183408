/*
 * Tests the icon and cursor reader on the fixtures of the ico folder, image by image, in
 * header-only mode, and on directories changed to point out of bounds or claim absurd sizes.
 * kFixtures lists each file with the expected layout and channel figures of every image. The first
 * test ties the map to the folder both ways, so a file without an entry fails, and so does an
 * entry without a file. readIcon wraps test::DecodeBytes with fkICO unless told otherwise, and
 * put32 writes little-endian numbers into copies of multi.ico to build the damaged cases.
 */
#include "codecs/icon_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

const std::filesystem::path kData = std::filesystem::path(LOOPSMITH_TEST_DATA);
const std::filesystem::path kFolder = kData / "ico";

using ReadResult = test::TDecoded;

ReadResult readIcon(const std::vector<uint8_t>& bytes, int32_t index, bool paramsOnly = false, TFileKind kind = fkICO) {
    return test::DecodeBytes(kind, bytes, index, paramsOnly);
}

// Per-image expectation: the decoded raster's layout, plus the channel depth and count that the
// params report.
struct Expected {
    TPixelLayout layout;
    int32_t channelBits;
    int32_t channelCount;
};

// Every icon and cursor in the folder, image by image.
const std::map<std::string, std::vector<Expected>> kFixtures = {
    {"multi.ico", {{px8p, 4, 1}, {px24RGB, 8, 4}, {px24RGB, 8, 4}}},
    {"magick.ico", {{px24RGB, 8, 4}, {px24RGB, 8, 4}}},
    {"pointer.cur", {{px1g, 1, 1}}},
};

TEST(IconDecoder, EveryImageMatchesItsReference) {
    std::vector<test::TFixtureImage> fixtures;
    int seen = 0;
    for (const std::filesystem::path& path : test::FilesWithExtensions(kFolder, {".ico", ".cur"})) {
        ++seen;
        const auto expected = kFixtures.find(path.filename().string());
        if (expected == kFixtures.end()) {
            ADD_FAILURE() << path.filename() << ": fixture without an entry in kFixtures";
            continue;
        }
        // Cursors are decoded as fkCUR, everything else as fkICO.
        const TFileKind kind = path.extension() == ".cur" ? fkCUR : fkICO;
        for (int32_t n = 0; n < static_cast<int32_t>(expected->second.size()); ++n)
            fixtures.push_back({path, kind, n, kFolder / (path.stem().string() + "." + std::to_string(n) + ".pam")});
    }
    // seen counts the files found; matching the map's size catches entries whose file is gone.
    EXPECT_EQ(seen, static_cast<int>(kFixtures.size()));
    test::ExpectFixturesMatchReferences(fixtures, [&](size_t row, const ReadResult& r, const TRaster& reference) {
        const test::TFixtureImage& f = fixtures[row];
        const std::vector<Expected>& images = kFixtures.at(f.file.filename().string());
        const Expected& expected = images[static_cast<size_t>(f.index)];
        EXPECT_EQ(r.image.PixelLayout(), expected.layout);
        EXPECT_EQ(r.params.ChannelBits, expected.channelBits);
        EXPECT_EQ(r.params.ChannelCount, expected.channelCount);
        EXPECT_EQ(r.params.ImageWidth, reference.Width());
        EXPECT_EQ(r.params.ImageHeight, reference.Height());
        // ICOImageCount must give the file's total whichever image was read.
        EXPECT_EQ(r.params.ICOImageCount, static_cast<int32_t>(images.size()));
    });
}

TEST(IconDecoder, ParamsOnlyReadsTheNamedImagesHeader) {
    const std::vector<uint8_t> bytes = test::ReadFile(kFolder / "multi.ico");
    struct Case {
        int32_t index;
        int32_t width, height, bits;
    };
    // The three images of multi.ico differ in size or depth, so each header-only read shows it
    // took the header of the image asked for.
    for (const Case c : {Case{0, 16, 16, 4}, Case{1, 8, 8, 8}, Case{2, 12, 10, 8}}) {
        SCOPED_TRACE(c.index);
        const ReadResult r = readIcon(bytes, c.index, true);
        ASSERT_FALSE(r.aborted);
        EXPECT_TRUE(r.image.IsEmpty());
        EXPECT_EQ(r.params.ImageWidth, c.width);
        EXPECT_EQ(r.params.ImageHeight, c.height);
        EXPECT_EQ(r.params.ChannelBits, c.bits);
        EXPECT_EQ(r.params.ICOImageCount, 3);
    }
}

// Writes v little endian at byte at; the assertion returns early when the four bytes don't fit.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    ASSERT_LE(at + 4, b.size());
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

TEST(IconDecoder, HostileDirectoriesSetTheAbortFlag) {
    const std::vector<uint8_t> good = test::ReadFile(kFolder / "multi.ico");
    const auto size = static_cast<uint32_t>(good.size());
    // Directory entry n starts at 6 + 16 n: byte count at +8, offset at +12.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        put32(b, at, value);
        return b;
    };
    // Byte 4 is the low byte of the directory's image count.
    std::vector<uint8_t> moreEntries = good;
    moreEntries.at(4) = 60;  // 60 entries, most of them past the end
    // Image 0's data starts right after the three 16-byte entries, at 6 + 48 = 54.
    std::vector<uint8_t> wideBitmap = good;
    put32(wideBitmap, 54 + 4, 60000);  // image 0's info header: width
    std::vector<uint8_t> badPng = good;
    // Twenty bytes from the end fall inside image 2, the PNG image, so the flip damages only that
    // image.
    badPng.at(good.size() - 20) ^= 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t index;
    };
    // Entry 0's offset sits at 6 + 12 = 18, entry 1's byte count at 6 + 16 + 8 = 30, and entry 0's
    // byte count at 14. The wrong-type case writes 0, 0, 3, 0 at the start, setting the type field
    // to 3.
    const Case cases[] = {
        {"offset past the end", patched(6 + 12, size + 10), 0},
        {"offset near 2^32", patched(6 + 12, 0xFFFFFFF0), 0},
        {"byte count past the end", patched(6 + 16 + 8, size), 1},
        {"byte count of 4 GB", patched(6 + 16 + 8, 0xFFFFFFFF), 1},
        {"offset inside the directory", patched(6 + 12, 8), 0},
        {"zero byte count", patched(6 + 8, 0), 0},
        {"entry past the end of the file", moreEntries, 55},
        {"index beyond the count", good, 3},
        {"negative index", good, -1},
        {"bitmap 60000 wide", wideBitmap, 0},
        {"damaged PNG image", badPng, 2},
        {"empty", {}, 0},
        {"wrong type", patched(0, 0x00030000), 0},
        {"count 0", std::vector<uint8_t>{0, 0, 1, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(readIcon(c.bytes, c.index).aborted);
    }
    // The other images of a file with one bad entry still read.
    EXPECT_FALSE(readIcon(patched(6 + 12, size + 10), 1).aborted);
}

// --- The loader ---

TEST(IconDecoder, LoaderGivesOneEntryPerImage) {
    // The loader works from a file path, so the fixture is written to a temporary file first.
    const std::filesystem::path path = test::TempDir() / "three.ico";
    test::WriteFile(path, test::ReadFile(kFolder / "multi.ico"));
    TThumbStrip strip;
    TMultiImageIO io;
    io.AttachMView(&strip);
    io.LoadFramesFromFile(path);
    EXPECT_FALSE(io.Aborted);
    ASSERT_EQ(strip.ImageCount(), 3);
    for (int32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Each entry carries the index of the icon image it came from, and its thumbnail must
        // match that image's reference exactly.
        EXPECT_EQ(io.EntryParams(n).ICOImageIndex, n);
        EXPECT_EQ(io.EntryParams(n).FileKind, fkICO);
        EXPECT_EQ(test::ComparePictures(strip.Thumbnail(n), test::ReadPam(kFolder / ("multi." + std::to_string(n) + ".pam"))),
                  "");
    }
}

}  // namespace
}  // namespace loopsmith
