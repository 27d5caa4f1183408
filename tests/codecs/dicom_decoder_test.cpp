/*
 * Checks the DICOM reader against reference PAM rasters and against damaged input. Most cases go
 * through test::DecodeBytes by way of readBytes; two tests call ReadDicomStream directly to
 * control where the stream starts or which parameter fields are preset. A read passes when the
 * abort flag stays clear and the layout, channel figures, size and frame count come out as
 * expected. A refusal must raise the flag and leave an empty image. The last test runs the frame
 * counter, the multi-image loader with its thumbnail strip, and LoadSourceFrame over the same
 * three-frame file, so that every path agrees on every frame.
 */
#include "codecs/dicom_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/frame_render.h"
#include "render/image_view.h"
#include "formats/detect.h"
#include "formats/format_registry.h"
#include "frames/frame_count.h"
#include "imaging/image_reader.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

// Every fixture and reference of this suite is looked up under the data root that the build
// supplies as LOOPSMITH_TEST_DATA.
const std::filesystem::path kFolder = std::filesystem::path(LOOPSMITH_TEST_DATA) / "dicom";

using ReadResult = test::TDecoded;

// Decodes an in-memory copy as DICOM; index picks the frame and paramsOnly asks for the header
// fields alone. The result carries the abort flag, the raster and the parameters.
ReadResult readBytes(const std::vector<uint8_t>& bytes, int32_t index = 0, bool paramsOnly = false) {
    return test::DecodeBytes(fkDICOM, bytes, index, paramsOnly);
}

// One row per decoded frame: index is the frame read from the file, reference the expected PAM,
// count the frame total the file must report, and tolerance the value handed to the reference
// comparison. One reference may serve several files, as the JPEG-LS and RLE rows show.
struct FixtureCase {
    const char* file;
    int32_t index;
    const char* reference;
    TPixelLayout layout;
    int32_t channelBits, channelCount, count;
    int tolerance;
};

// Windowed and inverted grey rounds a real-valued function: 1 allowed.
const FixtureCase kFixtures[] = {
    {"grey8.dcm", 0, "grey8.pam", px8g, 8, 1, 1, 0},
    {"grey8-jpegls.dcm", 0, "grey8.pam", px8g, 8, 1, 1, 0},
    {"mono1.dcm", 0, "mono1.pam", px8g, 8, 1, 1, 1},
    {"ct3.dcm", 0, "ct3-0.pam", px8g, 16, 1, 3, 1},
    {"ct3.dcm", 2, "ct3-2.pam", px8g, 16, 1, 3, 1},
    {"two-jpeg.dcm", 0, "two-0.pam", px8g, 8, 1, 2, 0},
    {"two-jpeg.dcm", 1, "two-1.pam", px8g, 8, 1, 2, 0},
    {"rgb-planar.dcm", 0, "rgb-planar.pam", px24RGB, 8, 3, 1, 0},
    {"rgb-rle.dcm", 0, "rgb-planar.pam", px24RGB, 8, 3, 1, 0},
};

TEST(DicomDecoder, PeerFixturesMatchTheirReferences) {
    std::vector<test::TFixtureImage> fixtures;
    for (const FixtureCase& c : kFixtures)
        fixtures.push_back({kFolder / c.file, fkDICOM, c.index, kFolder / c.reference, c.tolerance});
    // Runs once per row after it has decoded and matched its reference; row indexes both kFixtures
    // and fixtures, which were filled in the same order, and expected supplies the size to check.
    test::ExpectFixturesMatchReferences(fixtures, [&](size_t row, const ReadResult& r, const TRaster& expected) {
        const FixtureCase& c = kFixtures[row];
        // Detection is tried on a fresh stream of the raw file, so it does not depend on where the
        // decoder left its own stream.
        TMemoryStream probe(test::ReadFile(fixtures[row].file));
        EXPECT_EQ(DetectStreamKind(probe), fkDICOM);
        EXPECT_EQ(r.image.PixelLayout(), c.layout);
        EXPECT_FALSE(r.image.HasAlphaChannel());
        EXPECT_EQ(r.params.ChannelBits, c.channelBits);
        EXPECT_EQ(r.params.ChannelCount, c.channelCount);
        EXPECT_EQ(r.params.ImageWidth, expected.Width());
        // Here it is OriginalHeight, not ImageHeight, that must equal the reference's height.
        EXPECT_EQ(r.params.OriginalHeight, expected.Height());
        EXPECT_EQ(r.params.DICOMImageCount, c.count);
    });
}

// The Gif fields are preset to non-default values, and a header-only DICOM read must leave them as
// they were.
TEST(DicomDecoder, ParametersOnlyReadsNoPixelsAndLeavesGifFields) {
    ReadResult r;
    r.params.GifDelay = 7;
    r.params.GifTransparent = true;
    TMemoryStream stream(test::ReadFile(kFolder / "ct3.dcm"));
    TProgressContext ctx(r.aborted);
    // The last argument true asks for parameters only, so the image must stay empty while the
    // frame count and size are still filled in.
    ReadDicomStream(stream, r.image, r.params, ctx, true);
    ASSERT_FALSE(r.aborted);
    EXPECT_TRUE(r.image.IsEmpty());
    EXPECT_EQ(r.params.DICOMImageCount, 3);
    EXPECT_EQ(r.params.ImageWidth, 6);
    EXPECT_EQ(r.params.ImageHeight, 4);
    EXPECT_EQ(r.params.GifDelay, 7);
    EXPECT_TRUE(r.params.GifTransparent);
    // No pixel spacing in this file: the resolution stays as it was.
    EXPECT_EQ(r.params.DotsPerInchX, kDefaultDpi);
}

TEST(DicomDecoder, ReadsFramesFromTheStreamPosition) {
    // Frames are fetched from the stream only when needed, at their own
    // offsets: those must count from where the file starts.
    std::vector<uint8_t> bytes = test::ReadFile(kFolder / "two-jpeg.dcm");
    // Seventeen filler bytes put the DICOM data at offset 17 of the file, so frame offsets used as
    // absolute file positions would land in the wrong bytes.
    bytes.insert(bytes.begin(), 17, 0xAB);
    const auto path = test::TempDir() / "shifted.bin";
    test::WriteFile(path, bytes);
    TFileStream file(path, TFileMode::Read);
    // Frame 1 is read before frame 0, and each pass seeks back to 17 first, so neither read can
    // rely on the position the previous one left.
    for (int32_t n : {1, 0}) {
        SCOPED_TRACE(n);
        file.Seek(17);
        ReadResult r;
        r.params.SetImageIndex(n);
        TProgressContext ctx(r.aborted);
        // The frame to read comes in through the params, set by SetImageIndex, rather than as an
        // argument.
        ReadDicomStream(file, r.image, r.params, ctx, false);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(test::ComparePictures(r.image, test::ReadPam(kFolder / ("two-" + std::to_string(n) + ".pam"))), "");
    }
}

// DPI is 25.4 mm divided by the spacing. Columns give 25.4 / 0.25 = 101.6, rounded to 102, and
// rows give 25.4 / 0.5 = 50.8, rounded to 51.
TEST(DicomDecoder, PixelSpacingGivesTheResolution) {
    // 0.5 mm between rows, 0.25 mm between columns.
    ReadResult r = readBytes(test::ReadFile(kFolder / "grey8.dcm"), 0, true);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.params.DotsPerInchX, 102);
    EXPECT_EQ(r.params.DotsPerInchY, 51);
}

// Replaces the first occurrence of `from` (a tag and what follows) by `to`.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
    // The replacement is copied over the match in place, so the buffer keeps its size and a longer
    // to also overwrites the bytes after the match. A missing match fails the test and returns the
    // bytes unchanged.
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
    return bytes;
}

// Every case must raise the abort flag and leave no image. The inputs are cut, claim sizes their
// bytes can't hold, or ask for a frame that doesn't exist.
TEST(DicomDecoder, DamagedFilesAreRefused) {
    const std::vector<uint8_t> grey = test::ReadFile(kFolder / "grey8.dcm");
    const std::vector<uint8_t> ct = test::ReadFile(kFolder / "ct3.dcm");
    const std::vector<uint8_t> jpeg = test::ReadFile(kFolder / "two-jpeg.dcm");
    // Explicit little endian: group, element, "US", length 2, value.
    const std::vector<uint8_t> ctRows = {0x28, 0, 0x10, 0, 'U', 'S', 2, 0, 4, 0};
    // Rows and columns of 65535 each claim about 4.3 billion pixels, against pixel data sized for
    // the 6 by 4 frames of ct3.dcm.
    const std::vector<uint8_t> hugeRows = {0x28, 0, 0x10, 0, 'U', 'S', 2, 0, 0xFF, 0xFF};
    const std::vector<uint8_t> ctColumns = {0x28, 0, 0x11, 0, 'U', 'S', 2, 0, 6, 0};
    const std::vector<uint8_t> hugeColumns = {0x28, 0, 0x11, 0, 'U', 'S', 2, 0, 0xFF, 0xFF};
    // The frame count is a text value: '3' padded with a space to the even length 2. Swapping in
    // '9' claims nine frames while the pixel data holds three.
    const std::vector<uint8_t> threeFrames = {0x28, 0, 0x08, 0, 'I', 'S', 2, 0, '3', ' '};
    const std::vector<uint8_t> nineFrames = {0x28, 0, 0x08, 0, 'I', 'S', 2, 0, '9', ' '};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t index;
    };
    // The gigabytes case matches the pixel data element up to its two reserved bytes and
    // overwrites the four-byte length after them with 0x7FFFFFF0, just under 2^31 bytes. The index
    // cases ask for frame 3 of a file with frames 0 to 2, and for frame -1.
    const Case cases[] = {
        {"empty", {}, 0},
        {"preamble and key only", std::vector<uint8_t>(grey.begin(), grey.begin() + 132), 0},
        {"cut in the header", std::vector<uint8_t>(grey.begin(), grey.begin() + 300), 0},
        {"cut in the pixels", std::vector<uint8_t>(grey.begin(), grey.end() - 10), 0},
        {"cut in a compressed frame", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 60), 1},
        {"huge size, few pixels", patched(patched(ct, ctRows, hugeRows), ctColumns, hugeColumns), 0},
        {"more frames than pixels", patched(ct, threeFrames, nineFrames), 0},
        {"pixel data of gigabytes", patched(ct, {0xE0, 0x7F, 0x10, 0, 'O', 'W', 0, 0}, {0xE0, 0x7F, 0x10, 0, 'O', 'W', 0, 0, 0xF0, 0xFF, 0xFF, 0x7F}), 0},
        {"RLE segment past its fragment",
         test::ReadFile(std::filesystem::path(LOOPSMITH_TEST_DATA) / "crash" / "dicom-rle-segment-past-fragment.dcm"), 0},
        {"JPEG fragment with a TEM marker",
         test::ReadFile(std::filesystem::path(LOOPSMITH_TEST_DATA) / "crash" / "dicom-jpeg-tem-marker-hang.dcm"), 0},
        {"index past the last frame", ct, 3},
        {"negative index", ct, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = readBytes(c.bytes, c.index);
        EXPECT_TRUE(r.aborted);
        EXPECT_TRUE(r.image.IsEmpty());
    }
}

// The frame counter, the loader with its strip, and LoadSourceFrame must each see all three frames
// of ct3.dcm, each within 1 of its reference.
TEST(DicomDecoder, LoaderAndRendererShowEveryFrame) {
    const std::filesystem::path path = kFolder / "ct3.dcm";
    EXPECT_EQ(FileFrameCount(path), 3);
    TThumbStrip strip;
    TMultiImageIO io;
    io.AttachMView(&strip);
    io.LoadFramesFromFile(path);
    ASSERT_FALSE(io.Aborted);
    ASSERT_EQ(strip.ImageCount(), 3);
    TImageView view;
    for (int32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const TRaster expected = test::ReadPam(kFolder / ("ct3-" + std::to_string(n) + ".pam"));
        EXPECT_EQ(test::ComparePictures(strip.Thumbnail(n), expected, 1), "");
        EXPECT_EQ(io.EntryParams(n).FileKind, fkDICOM);
        // Each loader entry records which DICOM frame it came from, so entry n must carry index n.
        EXPECT_EQ(io.EntryParams(n).DICOMImageIndex, n);
        // No spacing in the file: the loader's default resolution.
        EXPECT_EQ(io.EntryParams(n).DotsPerInchX, 300);
        // LoadSourceFrame reads frame n from the file again into the view, apart from the strip's
        // thumbnail.
        ASSERT_TRUE(LoadSourceFrame(view, path, n).Ok);
        EXPECT_EQ(test::ComparePictures(view.Bitmap(), expected, 1), "");
    }
}

}  // namespace
}  // namespace loopsmith
