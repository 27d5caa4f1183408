/*
 * Tests the HD Photo reader. Fixtures must match PAM references and report their layout, channels
 * and resolution, a lossy file must stay above a PSNR bound, and bad headers or indexes must raise
 * the abort flag. patchedHeader edits the size and orientation fields of a real codestream.
 * expectCleanOutcome states the rule for damaged input: the read ends with either an image of the
 * reported size or the abort flag. The last test follows one file through the frame counter, the
 * thumbnail loader, LoadSourceFrame and TImageIO's parameter read.
 */
#include "codecs/hdphoto_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/detect.h"
#include "frames/frame_count.h"
#include "frames/image_io.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "render/frame_render.h"
#include "render/image_view.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

const std::filesystem::path kFolder = std::filesystem::path(LOOPSMITH_TEST_DATA) / "hdphoto";

using ReadResult = test::TDecoded;

ReadResult readBytes(const std::vector<uint8_t>& bytes, int32_t index = 0, bool paramsOnly = false) {
    return test::DecodeBytes(fkHDP, bytes, index, paramsOnly);
}

// layout and alpha describe the decoded raster, while channelBits and channelCount are the file's
// own sample depth and count as the params report them. dpiX and dpiY are the expected resolution.
struct FixtureCase {
    const char* file;
    const char* reference;
    TPixelLayout layout;
    bool alpha;
    int32_t channelBits, channelCount;
    int32_t dpiX, dpiY;
    int tolerance;
};

// The deep formats go through the linear-to-sRGB table, hence 1 there.
const FixtureCase kFixtures[] = {
    {"rgb.wdp", "rgb.pam", px24RGB, false, 8, 3, 72, 72, 0},
    {"rgba.wdp", "rgba.pam", px24RGB, true, 8, 4, 72, 72, 0},
    {"rgba-planar.hdp", "rgba.pam", px24RGB, true, 8, 4, 72, 72, 0},
    {"grey.wdp", "grey.pam", px8g, false, 8, 1, 96, 96, 0},
    {"rgb48.wdp", "rgb48.pam", px24RGB, false, 16, 3, 150, 75, 1},
    {"rgbaf.wdp", "rgbaf.pam", px24RGB, true, 32, 4, 150, 75, 1},
    {"rgbah.wdp", "rgbaf.pam", px24RGB, true, 16, 4, 150, 75, 1},
    {"rgbfix.wdp", "rgblin.pam", px24RGB, false, 16, 3, 150, 75, 1},
};

// Every fixture is 21 by 13 and holds one image, so the reference argument of the check goes
// unused.
TEST(HdPhotoDecoder, FixturesMatchTheirSources) {
    std::vector<test::TFixtureImage> fixtures;
    for (const FixtureCase& c : kFixtures) fixtures.push_back({kFolder / c.file, fkHDP, 0, kFolder / c.reference, c.tolerance});
    test::ExpectFixturesMatchReferences(fixtures, [&](size_t row, const ReadResult& r, const TRaster&) {
        const FixtureCase& c = kFixtures[row];
        TMemoryStream probe(test::ReadFile(fixtures[row].file));
        EXPECT_EQ(DetectStreamKind(probe), fkHDP);
        EXPECT_EQ(r.image.PixelLayout(), c.layout);
        EXPECT_EQ(r.image.HasAlphaChannel(), c.alpha);
        EXPECT_EQ(r.params.ChannelBits, c.channelBits);
        EXPECT_EQ(r.params.ChannelCount, c.channelCount);
        EXPECT_EQ(r.params.DotsPerInchX, c.dpiX);
        EXPECT_EQ(r.params.DotsPerInchY, c.dpiY);
        EXPECT_EQ(r.params.OriginalWidth, 21);
        EXPECT_EQ(r.params.ImageHeight, 13);
        EXPECT_EQ(r.params.TIFFImageCount, 1);
    });
}

// Peak signal-to-noise ratio over R, G and B in decibels: 10 log10(255² / mse), where mse is the
// mean squared difference over all three channels, and 99 when the rasters are identical. An mse
// of 20.5 gives 65025 / 20.5 ≈ 3172, about 35.0 dB. b must be at least as large as a, and alpha is
// ignored.
double psnr(const TRaster& a, const TRaster& b) {
    double squares = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            for (int d : {p.r - q.r, p.g - q.g, p.b - q.b}) squares += d * d;
        }
    const double mse = squares / (3.0 * a.Width() * a.Height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// 35 dB allows a mean squared error of about 20.5 per channel.
TEST(HdPhotoDecoder, LossyFileStaysWithinTheCodecsLoss) {
    const ReadResult r = readBytes(test::ReadFile(kFolder / "photo-lossy.wdp"));
    ASSERT_FALSE(r.aborted);
    const TRaster source = test::ReadPam(kFolder / "photo.pam");
    ASSERT_EQ(r.image.Width(), source.Width());
    ASSERT_EQ(r.image.Height(), source.Height());
    EXPECT_GE(psnr(r.image, source), 35.0);
}

// A header-only read of the float file must still report its size and sample format without making
// pixels.
TEST(HdPhotoDecoder, ParamsOnlyReadsTheHeaderAlone) {
    const ReadResult r = readBytes(test::ReadFile(kFolder / "rgbaf.wdp"), 0, true);
    ASSERT_FALSE(r.aborted);
    EXPECT_TRUE(r.image.IsEmpty());
    EXPECT_EQ(r.params.ImageWidth, 21);
    EXPECT_EQ(r.params.ImageHeight, 13);
    EXPECT_EQ(r.params.ChannelBits, 32);
    EXPECT_EQ(r.params.ChannelCount, 4);
    // This test checks the image total in GifImageCount, while the full reads check
    // TIFFImageCount.
    EXPECT_EQ(r.params.GifImageCount, 1);
}

// The codestream header ("WMPHOTO", then width - 1 and height - 1 as
// 16-bit big-endian numbers in a short header) with other numbers.
std::vector<uint8_t> patchedHeader(uint32_t widthMinus1, uint32_t heightMinus1, uint8_t orientationBits = 0) {
    // If the signature is missing, at becomes b.size(), which fails the bound check and returns
    // the file unchanged.
    std::vector<uint8_t> b = test::ReadFile(kFolder / "rgb.wdp");
    const std::string signature = "WMPHOTO";
    const auto at = static_cast<size_t>(std::search(b.begin(), b.end(), signature.begin(), signature.end()) - b.begin());
    EXPECT_LT(at + 16, b.size());
    if (at + 16 >= b.size()) return b;
    // The orientation is the three bits under mask 0x38 of byte 9; the other bits of that byte are
    // kept.
    b[at + 9] = static_cast<uint8_t>((b[at + 9] & ~0x38) | (orientationBits << 3));
    // Width and height minus one go high byte first, so 0xFFFF claims 65536.
    b[at + 12] = static_cast<uint8_t>(widthMinus1 >> 8), b[at + 13] = static_cast<uint8_t>(widthMinus1);
    b[at + 14] = static_cast<uint8_t>(heightMinus1 >> 8), b[at + 15] = static_cast<uint8_t>(heightMinus1);
    return b;
}

// Each case is read twice, header only and in full, and must be refused both times.
TEST(HdPhotoDecoder, RefusesWhatItCannotReadThroughTheAbortFlag) {
    const std::vector<uint8_t> rgb = test::ReadFile(kFolder / "rgb.wdp");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t index;
    };
    const Case cases[] = {
        {"65536 x 65536 claimed", patchedHeader(0xFFFF, 0xFFFF), 0},
        {"image index past the count", rgb, 1},
        {"negative image index", rgb, -1},
        {"container header only", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 32), 0},
        {"TIFF, not HD Photo", test::ReadFile(std::filesystem::path(LOOPSMITH_TEST_DATA) / "tiff" / "rgb8.tif"), 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool paramsOnly : {true, false}) {
            const ReadResult r = readBytes(c.bytes, c.index, paramsOnly);
            EXPECT_TRUE(r.aborted);
            EXPECT_TRUE(r.image.IsEmpty());
        }
    }
}

// Whatever jxrlib makes of damaged data, the read ends, and either gives
// an image of the size it reported or raises the abort flag.
void expectCleanOutcome(const std::vector<uint8_t>& bytes) {
    // The abort flag and an empty image must go together, and a finished image must have exactly
    // the size the params report.
    const ReadResult r = readBytes(bytes);
    EXPECT_EQ(r.aborted, r.image.IsEmpty());
    if (!r.aborted) {
        EXPECT_EQ(r.image.Width(), r.params.ImageWidth);
        EXPECT_EQ(r.image.Height(), r.params.ImageHeight);
    }
}

TEST(HdPhotoDecoder, DamagedFilesEndCleanly) {
    for (const char* file : {"rgb.wdp", "rgba.wdp", "rgba-planar.hdp", "rgbaf.wdp", "photo-lossy.wdp"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> whole = test::ReadFile(kFolder / file);
        // Each read forks a decoding process: some 40 points of each kind.
        const size_t step = whole.size() / 40 + 1;
        for (size_t cut = 0; cut < whole.size(); cut += step) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            expectCleanOutcome(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        // Flips start at byte 3 and XOR the chosen byte with 0xA5, which always changes it.
        for (size_t at = 3; at < whole.size(); at += step) {
            SCOPED_TRACE("flipped at " + std::to_string(at));
            std::vector<uint8_t> flipped = whole;
            flipped[at] ^= 0xA5;
            expectCleanOutcome(flipped);
        }
    }
    SCOPED_TRACE("header edits");
    // A width or a height of 65536 with the other side as in the file, then each nonzero
    // orientation over the file's own pixels.
    expectCleanOutcome(patchedHeader(0xFFFF, 12));
    expectCleanOutcome(patchedHeader(20, 0xFFFF));
    for (uint8_t orientation = 1; orientation < 8; ++orientation) expectCleanOutcome(patchedHeader(20, 12, orientation));
}

TEST(HdPhotoDecoder, LoaderRendererAndPropertiesSeeOneImage) {
    // The file-level paths take a path rather than bytes, so the fixture is copied to a temporary
    // .wdp file.
    const std::filesystem::path path = test::TempDir() / "picture.wdp";
    test::WriteFile(path, test::ReadFile(kFolder / "rgba-planar.hdp"));
    const TRaster expected = test::ReadPam(kFolder / "rgba.pam");
    EXPECT_EQ(FileFrameCount(path), 1);

    TThumbStrip strip;
    TMultiImageIO io;
    io.AttachMView(&strip);
    io.LoadFramesFromFile(path);
    ASSERT_EQ(strip.ImageCount(), 1);
    // The entry must be a decoded thumbnail, not one marked Placeholder.
    EXPECT_FALSE(strip.Entry(0).Placeholder);
    EXPECT_EQ(test::ComparePictures(strip.Thumbnail(0), expected), "");

    TImageView view;
    ASSERT_TRUE(LoadSourceFrame(view, path, 0).Ok);
    EXPECT_EQ(test::ComparePictures(view.Bitmap(), expected), "");

    // TImageIO reads only the parameters from the path, which must give the format and the width.
    TImageIO params;
    params.ParamsFromFile(path);
    EXPECT_EQ(params.Params().FileKind, fkHDP);
    EXPECT_EQ(params.Params().ImageWidth, 21);
}

}  // namespace
}  // namespace loopsmith
