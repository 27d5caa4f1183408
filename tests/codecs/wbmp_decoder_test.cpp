// Wireless bitmaps: peer-made fixtures against their references, and
// headers that must fail cleanly.
#include "codecs/wbmp_decoder.h"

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

fs::path wbmpDir() { return fs::path(LOOPSMITH_TEST_DATA) / "wbmp"; }

using Decoded = test::TDecoded;

// Fields the reader must leave alone or fill.
TIOParams startParams() {
    TIOParams start;
    // WBMP carries no resolution, so 77 must survive every read.
    start.DotsPerInchX = start.DotsPerInchY = 77;
    return start;
}

Decoded decode(const Bytes& bytes, bool paramsOnly = false) {
    // Reads as fkWBMP at page 0, starting from the preset parameters.
    return test::DecodeBytes(fkWBMP, bytes, 0, paramsOnly, startParams());
}

TEST(WbmpDecoder, PeerFixturesMatchReferences) {
    std::vector<test::TFixtureImage> fixtures;
    for (const fs::path& path : test::FilesWithExtensions(wbmpDir(), {".wbmp"}))
        fixtures.push_back({path, fkWBMP, 0, fs::path(path).replace_extension(".pam")});
    // The header alone must say what the whole read said.
    const auto check = [&](size_t row, const Decoded& full, const TRaster& expected) {
        // A params-only read of the same file must succeed without pixels and report the same size
        // and format fields.
        const Decoded header = decode(test::ReadFile(fixtures[row].file), true);
        ASSERT_FALSE(header.aborted);
        EXPECT_TRUE(header.image.IsEmpty());
        EXPECT_EQ(full.image.PixelLayout(), px1g);
        for (const Decoded* d : {&full, &header}) {
            EXPECT_EQ(d->params.ImageWidth, expected.Width());
            EXPECT_EQ(d->params.OriginalHeight, expected.Height());
            EXPECT_EQ(d->params.ChannelBits, 1);
            EXPECT_EQ(d->params.ChannelCount, 1);
            EXPECT_EQ(d->params.DotsPerInchX, 77);
            EXPECT_EQ(d->params.GifImageCount, 1);
        }
    };
    // The count must reach 2, so an emptied fixture folder cannot pass.
    EXPECT_GE(test::ExpectFixturesMatchReferences(fixtures, check, startParams()), 2);
}

TEST(WbmpDecoder, BadInputAborts) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Header bytes: a type integer that must be 0, a fixed header byte whose high bit flags
    // extension headers, then width and height. Each integer is seven bits per byte, with the high
    // bit meaning another byte follows.
    const Case cases[] = {
        {"empty", {}},
        {"type 1", {1, 0, 1, 1, 0xFF}},
        {"extension headers", {0, 0x80, 0, 1, 1, 0xFF}},
        {"zero width", {0, 0, 0, 1}},
        {"width without its last byte", {0, 0, 0x81}},
        {"endless width integer", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0}},
        {"type integer that never ends", Bytes(64, 0x80)},
        {"gigapixels in a tiny file", {0, 0, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 1, 2, 3}},
        {"rows missing", {0, 0, 9, 4, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Even the params-only read must abort, including when rows are missing.
        for (bool paramsOnly : {false, true}) {
            const Decoded d = decode(c.bytes, paramsOnly);
            EXPECT_TRUE(d.aborted);
            EXPECT_TRUE(d.image.IsEmpty());
        }
    }
}

}  // namespace
}  // namespace loopsmith
