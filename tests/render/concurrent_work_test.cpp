// Two exports and a load on three threads at once, as the desktop program
// runs them: each must give exactly what it gives alone, so nothing one of
// them sets or reads reaches another. Run under ThreadSanitizer by
// scripts/tsan.sh.

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "quant/quantizer.h"
#include "render/export.h"
#include "render/frame_render.h"
#include "support/test_support.h"
#include "support/video_clips.h"

namespace loopsmith {
namespace {

// Root of the test files, fixed at build time by the LOOPSMITH_TEST_DATA definition; every still
// and every loaded path below is joined onto it.
const std::filesystem::path kData = LOOPSMITH_TEST_DATA;

// One export's whole input, so the same job can run once alone and again beside the others;
// between the two runs only output is changed.
struct ExportJob {
    std::vector<TFrameListEntry> list;
    TExportSettings settings;
    TQuantizerSettings quantizer;
    std::filesystem::path output;
};

// Builds a fresh view per call and sets the job's quantizer method and quality on it, so two calls
// share no view. It requires that no entry was skipped, no file error occurred and every list
// entry became a frame. It then returns the written bytes, so runs can be compared byte for byte.
std::vector<uint8_t> runExport(const ExportJob& job) {
    TImageView view;
    view.Params().QuantizerMethod = job.quantizer.Method;
    view.Params().QuantizerQuality = job.quantizer.Quality;
    const TExportReport report = ExportGif(job.list, job.output, job.settings, view);
    EXPECT_TRUE(report.Skipped.empty() && report.FileError.empty()) << job.output;
    EXPECT_EQ(report.FramesWritten, static_cast<int32_t>(job.list.size())) << job.output;
    return test::ReadFile(job.output);
}

// What a load leaves that the window shows: every entry's picture, size,
// delay and record.
std::vector<std::string> runLoad(const std::vector<std::filesystem::path>& files) {
    TThumbStrip strip;
    TMultiImageIO loader;
    // Attached before any load, so the strip read back below holds the entries the loads produced.
    loader.AttachMView(&strip);
    for (const auto& file : files) loader.LoadFramesFromFile(file);
    std::vector<std::string> entries;
    for (int32_t i = 0; i < strip.ImageCount(); ++i) {
        const TThumbEntry& e = strip.Entry(i);
        const TIOParams& p = loader.EntryParams(i);
        // The record fields, original size and delay come first, then every pixel as packed RGB
        // plus alpha, so any difference in picture, size, delay or record makes two runs' strings
        // unequal.
        std::string text = p.FileName + " " + FileKindName(p.FileKind) + " " + std::to_string(p.GifImageIndex) + " " +
                           std::to_string(e.OriginalWidth) + "x" + std::to_string(e.OriginalHeight) + " " +
                           std::to_string(e.DelayMs) + ":";
        for (int32_t y = 0; y < e.Picture.Height(); ++y)
            for (int32_t x = 0; x < e.Picture.Width(); ++x)
                text += std::to_string(PackRGB(e.Picture.PixelRGB(x, y))) + "," + std::to_string(e.Picture.Alpha(x, y)) + ";";
        entries.push_back(std::move(text));
    }
    return entries;
}

// Makes one checked entry per number, in the order given, so numbers may skip or repeat; the video
// job asks for 0..3, 7..9 and then 4.
std::vector<TFrameListEntry> entries(const std::filesystem::path& file, std::vector<int32_t> frames) {
    std::vector<TFrameListEntry> list;
    for (int32_t n : frames) list.push_back({file.string(), file.filename().string(), {true, n}});
    return list;
}

TEST(ConcurrentWork, ExportsAndALoadMatchTheirRunsAlone) {
    const auto video = videotest::Clip("mpeg4.mp4");
    const auto avi = videotest::Clip("raw_pal8.avi");
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(avi.empty());

    // Different sizes, modes, delays and quantizers: the video export forces
    // the neural quantizer, the stills export the box quantizer.
    ExportJob videoJob{entries(video, {0, 1, 2, 3, 7, 8, 9, 4}), {40, 30, 60, smFit, false}, {0, 40},
                       test::TempDir() / "concurrent-video.gif"};
    // Five frames of one GIF followed by three PNGs, each PNG taken as frame 0 and labelled by its
    // relative path.
    ExportJob stillJob{entries(kData / "gif/peers/ffmpeg_testsrc2.gif", {0, 1, 2, 3, 4}), {33, 21, 130, smCut, true},
                       {1, -1}, test::TempDir() / "concurrent-stills.gif"};
    for (const char* png : {"png/rgba8.png", "png/pal4_trns.png", "png/rgb16_interlaced.png"})
        stillJob.list.push_back({(kData / png).string(), png, {true, 0}});
    const std::vector<std::filesystem::path> loaded = {kData / "gif/peers/local_palettes_pil.gif",
                                                       kData / "tiff/multipage.tif", kData / "png/grey_alpha8.png",
                                                       kData / "ico/multi.ico", avi};

    const std::vector<uint8_t> videoAlone = runExport(videoJob);
    const std::vector<uint8_t> stillsAlone = runExport(stillJob);
    const std::vector<std::string> loadAlone = runLoad(loaded);
    // One summand per loaded file in list order, 20 entries in all; the assert stops the test
    // before any concurrent run if the lone load already differs.
    ASSERT_EQ(loadAlone.size(), 3u + 3 + 1 + 3 + 10);

    std::vector<uint8_t> videoTogether, stillsTogether;
    std::vector<std::string> loadTogether;
    // New names, so a concurrent export that wrote nothing cannot read back the lone run's file
    // and still compare equal.
    videoJob.output = test::TempDir() / "concurrent-video-2.gif";
    stillJob.output = test::TempDir() / "concurrent-stills-2.gif";
    // No thread starts its work until all three have arrived, so the three jobs overlap instead of
    // running one after another as the threads start.
    std::barrier start(3);
    const std::vector<std::function<void()>> work = {
        [&] {
            start.arrive_and_wait();
            videoTogether = runExport(videoJob);
        },
        [&] {
            start.arrive_and_wait();
            stillsTogether = runExport(stillJob);
        },
        [&] {
            start.arrive_and_wait();
            loadTogether = runLoad(loaded);
        },
    };
    std::vector<std::thread> threads;
    // The lambdas capture by reference, so each thread stores its result in the outer vectors;
    // these are read only after every join.
    for (const auto& job : work) threads.emplace_back(job);
    for (std::thread& t : threads) t.join();

    // The concurrent results must equal the lone runs exactly: the same bytes for both exports and
    // the same entry strings for the load.
    EXPECT_EQ(videoTogether, videoAlone);
    EXPECT_EQ(stillsTogether, stillsAlone);
    EXPECT_EQ(loadTogether, loadAlone);
}

}  // namespace
}  // namespace loopsmith
