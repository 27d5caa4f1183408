// Every registry row reads its files through its frame source: a small
// fixture opens, its header matches what the frames are, frame 0 and the
// last frame read, and a damaged copy fails with a reason, not a crash.
// Broken inputs of every sort say why, in words the window can translate.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/format_registry.h"
#include "frames/frame_source.h"
#include "support/test_support.h"
#include "support/video_clips.h"

namespace loopsmith {
namespace {

const std::filesystem::path kData = LOOPSMITH_TEST_DATA;

struct RowFixture {
    std::filesystem::path path;
    int32_t frames;
};

// A copy under a name of the row's own, so the row is the one that reads it.
std::filesystem::path copyAs(const std::filesystem::path& from, const std::string& name) {
    const std::filesystem::path to = test::TempDir() / "rows" / name;
    std::filesystem::create_directories(to.parent_path());
    test::WriteFile(to, test::ReadFile(from));
    return to;
}

std::map<TFileKind, RowFixture> rowFixtures() {
    return {
        {fkTIFF, {kData / "tiff/multipage.tif", 3}},
        {fkGIF, {kData / "gif/peers/local_palettes_pil.gif", 3}},
        {fkJPEG, {kData / "jpeg/rgb_444_pil.jpg", 1}},
        {fkPCX, {kData / "pcx/rgb_imagemagick.pcx", 1}},
        {fkBMP, {kData / "bmp/rgb24_dpi.bmp", 1}},
        {fkICO, {kData / "ico/multi.ico", 3}},
        {fkCUR, {kData / "ico/pointer.cur", 1}},
        {fkPNG, {kData / "png/rgba8.png", 1}},
        {fkDICOM, {kData / "dicom/ct3.dcm", 3}},
        {fkWMF, {kData / "metafile/shapes.wmf", 1}},
        {fkEMF, {kData / "metafile/shapes.emf", 1}},
        {fkTGA, {kData / "tga/rgb24_pil.tga", 1}},
        {fkPXM, {kData / "pnm/p6_raw_maxval65535_netpbm.ppm", 1}},
        {fkWBMP, {kData / "wbmp/wide_imagemagick.wbmp", 1}},
        {fkJP2, {kData / "jp2/rgb.jp2", 1}},
        {fkJ2K, {kData / "jp2/grey.j2k", 1}},
        {fkDCX, {kData / "pcx/pages.dcx", 3}},
        // Camera raw is claimed by its extension over the TIFF structure.
        {fkRAW, {copyAs(kData / "raw/tiny.dng", "tiny.nef"), 1}},
        {fkPSD, {kData / "psd/rgb_rle_imagemagick.psd", 1}},
        {fkHDP, {kData / "hdphoto/rgb.wdp", 1}},
        {fkAVI, {videotest::Clip("raw_bgr24.avi"), 10}},
    };
}

// Rows that read nothing of their own: written only, or headerless data
// that nothing ever detects.
bool hasNoFiles(const TFileFormatInfo& row) { return !row.Readable() || row.Kind == fkBMPRAW; }

// The start of the file under the same name: a third of it ends every
// format's data too early, except where a reader shows what a cut file
// still holds (a GIF's complete frames), which a tenth leaves without any.
std::filesystem::path damagedCopy(const TFileFormatInfo& row, const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = test::ReadFile(path);
    const bool tolerant = row.Kind == fkGIF || row.Kind == fkHDP;
    bytes.resize(bytes.size() / (tolerant ? 10 : 3));
    const std::filesystem::path to = test::TempDir() / "rows" / ("damaged-" + path.filename().string());
    std::filesystem::create_directories(to.parent_path());
    test::WriteFile(to, bytes);
    return to;
}

// Reads the header and every frame; the first failure, or Ok.
TReadStatus readAll(const std::filesystem::path& path) {
    TOpenedFrames opened = OpenFrames(path);
    if (!opened.Status.Ok()) return opened.Status;
    for (int32_t n = 0; n < opened.Header.FrameCount; ++n) {
        TRaster frame;
        TIOParams params;
        if (TReadStatus status = opened.Source->ReadFrame(n, frame, params); !status.Ok()) return status;
    }
    return {};
}

void expectRowReads(const TFileFormatInfo& row, const RowFixture& fixture) {
    ASSERT_FALSE(fixture.path.empty());
    TOpenedFrames opened = OpenFrames(fixture.path);
    ASSERT_TRUE(opened.Status.Ok()) << opened.Status.Text();
    EXPECT_EQ(opened.Format->Kind, row.Kind);
    EXPECT_EQ(opened.Format->MultiFrame(), row.Layout != TFrameLayout::Single);
    EXPECT_EQ(opened.Header.FrameCount, fixture.frames);
    TRaster first, last;
    TIOParams params;
    ASSERT_TRUE(opened.Source->ReadFrame(0, first, params).Ok());
    EXPECT_EQ(first.Width(), opened.Header.Width);
    EXPECT_EQ(first.Height(), opened.Header.Height);
    const int32_t end = opened.Header.FrameCount;
    EXPECT_TRUE(opened.Source->ReadFrame(end - 1, last, params).Ok());
    EXPECT_FALSE(last.IsEmpty());
    EXPECT_EQ(opened.Source->ReadFrame(end, last, params).Error, TReadError::NoFrame);

    const TReadStatus status = readAll(damagedCopy(row, fixture.path));
    EXPECT_FALSE(status.Ok()) << "a third of the file read whole";
    EXPECT_FALSE(status.Text().empty());
}

TEST(FormatRows, EveryRowReadsItsFixtureAndFailsOnADamagedCopyWithAReason) {
    const std::map<TFileKind, RowFixture> fixtures = rowFixtures();
    std::vector<TFileFormatInfo> rows = FileFormats();
    rows.push_back(MediaFormat());
    for (const TFileFormatInfo& row : rows) {
        SCOPED_TRACE(row.Description);
        if (hasNoFiles(row)) continue;
        if (row.Kind == fkUnknown) {
            expectRowReads(row, {videotest::Clip("mpeg4.mp4"), 10});
            continue;
        }
        const auto fixture = fixtures.find(row.Kind);
        if (fixture == fixtures.end()) {
            ADD_FAILURE() << "no fixture for this row";
            continue;
        }
        expectRowReads(row, fixture->second);
    }
}

// A name no row claims is read by the row its content names.
TEST(FormatRows, ContentFindsTheRowWhenTheExtensionDoesNot) {
    const std::filesystem::path jxr = copyAs(kData / "hdphoto/rgb.wdp", "photo.jxr");
    TOpenedFrames opened = OpenFrames(jxr);
    ASSERT_TRUE(opened.Status.Ok()) << opened.Status.Text();
    EXPECT_EQ(opened.Format->Kind, fkHDP);
    TRaster frame;
    TIOParams params;
    EXPECT_TRUE(opened.Source->ReadFrame(0, frame, params).Ok());
    EXPECT_FALSE(frame.IsEmpty());
}

std::filesystem::path truncatedCopy(const std::filesystem::path& from, const std::string& name, double keep) {
    std::vector<uint8_t> bytes = test::ReadFile(from);
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
    const std::filesystem::path to = test::TempDir() / "broken" / name;
    std::filesystem::create_directories(to.parent_path());
    test::WriteFile(to, bytes);
    return to;
}

TEST(FormatRows, BrokenInputsSayWhy) {
    const std::filesystem::path dir = test::TempDir() / "broken";
    std::filesystem::create_directories(dir / "folder.png");
    test::WriteFile(dir / "empty.png", {});
    const std::string text = "This is not a video, only a few lines of text.\n";
    test::WriteFile(dir / "notes.mp4", std::vector<uint8_t>(text.begin(), text.end()));
    const std::filesystem::path mp4 = videotest::Clip("mpeg4.mp4");
    ASSERT_FALSE(mp4.empty());
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::vector<TReadError> errors;  // any of these
    } const cases[] = {
        {"missing", dir / "missing.png", {TReadError::FileMissing}},
        {"folder", dir / "folder.png", {TReadError::IsFolder}},
        {"empty", dir / "empty.png", {TReadError::EmptyFile}},
        {"truncated PNG", truncatedCopy(kData / "png/rgba8.png", "cut.png", 0.5), {TReadError::Truncated, TReadError::Corrupt}},
        {"truncated JPEG", truncatedCopy(kData / "jpeg/rgb_444_pil.jpg", "cut.jpg", 0.1), {TReadError::Truncated, TReadError::Corrupt}},
        {"truncated GIF", truncatedCopy(kData / "gif/peers/local_palettes_pil.gif", "cut.gif", 0.1), {TReadError::Truncated, TReadError::Corrupt}},
        {"truncated MP4", truncatedCopy(mp4, "cut.mp4", 0.5), {TReadError::UnknownFormat, TReadError::Truncated, TReadError::Corrupt}},
        {"text named .mp4", dir / "notes.mp4", {TReadError::UnknownFormat}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TReadStatus status = readAll(c.path);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), status.Error), c.errors.end())
            << ReadErrorName(status.Error) << ": " << status.Text();
        EXPECT_FALSE(status.Text().empty());
    }
}

}  // namespace
}  // namespace loopsmith
