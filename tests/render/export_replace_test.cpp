// The output file is replaced only by a finished export.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "gif/gif_animation_writer.h"
#include "render/export.h"
#include "support/test_support.h"
#include "support/write_failure.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

// Writes an 8x6, two-frame GIF with default params, the frames differing only in red (0, then 90).
// Returns the path so a call can be used inline.
fs::path makeTwoFrameGif(const fs::path& path) {
    TGifAnimationWriter writer(path);
    TIOParams params;
    for (int k = 0; k < 2; ++k) {
        TRaster image = test::MakeRGBRaster(8, 6, [&](int x, int y) {
            return MakeRGB(uint8_t(90 * k), uint8_t(x * 20), uint8_t(y * 20));
        });
        bool abort = false;
        // Each frame gets its own abort flag, left false, so neither write is asked to stop.
        TProgressContext ctx(abort);
        writer.AddFrame(image, params, ctx);
    }
    return path;
}

// Everything in the folder but the source, so a left-over temporary shows.
std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Sorted because directory order is unspecified, so a listing can be compared with a fixed
    // vector.
    std::sort(names.begin(), names.end());
    return names;
}

// One case: whether the source decodes, the progress count at which cancel is raised, and whether
// the output is expected to be replaced.
struct ReplaceCase {
    const char* name;
    bool sourceReadable;
    int cancelBeforeEntry;  // -1: never
    bool replaced;
};

class ExportReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ExportReplace, ExistingFileSurvivesAnythingButAFinishedExport) {
    const ReplaceCase& c = GetParam();
    const fs::path folder = test::TempDir() / (std::string("replace_") + c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path source = folder / "source.gif";
    // The unreadable source holds only a GIF signature and two zero bytes, so both entries fail to
    // load and no frame can be written.
    if (c.sourceReadable) makeTwoFrameGif(source);
    else test::WriteFile(source, {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    const fs::path out = folder / "out.gif";
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    // An existing output whose exact bytes must survive every case except the finished one.
    test::WriteFile(out, before);

    std::vector<TFrameListEntry> list = {{source.string(), "", {true, 0}}, {source.string(), "", {true, 1}}};
    std::atomic<bool> cancel{false};
    // Raises cancel when the progress callback's first argument equals the case's count: 0 at the
    // first report, 1 at the next; -1 never matches.
    const auto progress = [&](int32_t done, int32_t) {
        if (done == c.cancelBeforeEntry) cancel = true;
    };
    TImageView view;
    TExportSettings settings;
    settings.Width = 8;
    settings.Height = 6;
    const TExportReport report = ExportGif(list, out, settings, view, progress, &cancel);

    // Cancelled must be reported exactly in the two cases with a cancel point, and never in the
    // finished or all-skipped case.
    EXPECT_EQ(report.Cancelled, c.cancelBeforeEntry >= 0);
    // Only these two names may remain, so no partial output or leftover temporary file sits beside
    // them in any case.
    EXPECT_EQ(folderListing(folder), (std::vector<std::string>{"out.gif", "source.gif"}));
    if (c.replaced) {
        EXPECT_EQ(report.FramesWritten, 2);
        test::GiflibFile decoded = test::DecodeWithGiflib(test::ReadFile(out));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.frames.size(), 2u);
    } else {
        EXPECT_EQ(test::ReadFile(out), before);
    }
}

// Each instance takes its case's name field as its test name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, ExportReplace,
                         ::testing::Values(ReplaceCase{"finished", true, -1, true},
                                           ReplaceCase{"every_entry_skipped", false, -1, false},
                                           ReplaceCase{"cancelled_before_first", true, 0, false},
                                           ReplaceCase{"cancelled_after_first", true, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that fills at the header, inside a frame or at the last byte
// (which reaches the disk only when the file is closed): the export fails
// with the system's reason, reports no skipped frame, and leaves the file
// that was there byte for byte, with no temporary beside it.
TEST(ExportReplace, AWriteThatFailsAnywhereLeavesTheExistingFile) {
    const fs::path folder = test::TempDir() / "replace_disk_full";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path source = folder / "source.gif";
    {
        TGifAnimationWriter writer(source);
        test::AddPhotoFrames(writer, 80, 60, 3);
    }
    const std::vector<TFrameListEntry> list = {
        {source.string(), "", {true, 0}}, {source.string(), "", {true, 1}}, {source.string(), "", {true, 2}}};
    TExportSettings classic;
    classic.Width = 80;
    classic.Height = 60;
    // High is a copy of classic with only the quality changed, so both write at 80x60.
    TExportSettings high = classic;
    high.Encode.Quality = TGifQuality::High;
    using TExport = TExportReport (*)(const std::vector<TFrameListEntry>&, const fs::path&, const TExportSettings&,
                                      TImageView&, const TExportProgress&, const std::atomic<bool>*);
    // The settings member refers to the locals above, so this table must not outlive them.
    const struct {
        const char* name;
        TExport run;
        const TExportSettings& settings;
    } kWriters[] = {{"classic", ExportGif, classic}, {"high", ExportGif, high},
                    {"save_and_insert", ExportGifBySaveAndInsert, classic}};
    const fs::path out = folder / "out.gif";
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    for (const auto& w : kWriters) {
        const fs::path whole = folder / "whole.gif";
        TImageView fresh;
        // An unlimited run into a scratch file gives the whole output size, and the limits below
        // are placed from it; the file is removed so it does not appear in the listing.
        ASSERT_EQ(w.run(list, whole, w.settings, fresh, {}, nullptr).FramesWritten, 3) << w.name;
        const uint64_t size = fs::file_size(whole);
        fs::remove(whole);
        ASSERT_GT(size, 3u * 4096) << w.name;  // several stdio buffers, so the points differ
        // For a 20000-byte output the limits would be 100, 10000 and 19999.
        for (uint64_t limit : {uint64_t{100}, size / 2, size - 1}) {
            SCOPED_TRACE(std::string(w.name) + " limit " + std::to_string(limit) + " of " + std::to_string(size));
            // The old content is written again on every pass, so each limit starts from the same
            // existing file.
            test::WriteFile(out, before);
            TImageView view;
            TExportReport report;
            {
                // The limit object lives only for the export call, so the reads and listing below
                // run outside its scope.
                test::TFileSizeLimit full(limit);
                report = w.run(list, out, w.settings, view, {}, nullptr);
            }
            // The error names the target path, followed by the system's text for an over-limit
            // write.
            EXPECT_EQ(report.FileError, out.string() + ": File too large");
            EXPECT_TRUE(report.Skipped.empty());
            // OutputKept is expected here because out.gif existed before the export and is left as
            // it was.
            EXPECT_TRUE(report.OutputKept);
            EXPECT_EQ(test::ReadFile(out), before);
            EXPECT_EQ(folderListing(folder), (std::vector<std::string>{"out.gif", "source.gif"}));
        }
    }
}

TEST(ExportReplace, UnwritableFolderNamesTheTargetNotTheTemporary) {
    const fs::path source = makeTwoFrameGif(test::TempDir() / "replace_source.gif");
    const fs::path out = test::TempDir() / "no_such_folder" / "out.gif";
    TImageView view;
    const TExportReport report = ExportGif({{source.string(), "", {true, 0}}}, out, TExportSettings{}, view);
    EXPECT_EQ(report.FramesWritten, 0);
    // An rfind at position 0 checks that the message starts with the target path and ': ', so it
    // names out.gif and not any temporary path.
    EXPECT_EQ(report.FileError.rfind(out.string() + ": ", 0), 0u) << report.FileError;
    // No file existed at the target, so none is reported kept and none appears.
    EXPECT_FALSE(report.OutputKept);
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace loopsmith
