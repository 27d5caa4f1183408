// The export and playback-render jobs run the engine's own rendering on a
// worker; their results must be the engine's, byte for byte and pixel for
// pixel, and a cancelled export must leave the target alone.
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/jobs/export_job.h"
#include "app/jobs/render_job.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/raster_qimage.h"
#include "render/frame_render.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

const std::filesystem::path kGif = std::filesystem::path(LOOPSMITH_TEST_DATA) / "gif/peers/ffmpeg_testsrc2.gif";
const std::filesystem::path kPng = std::filesystem::path(LOOPSMITH_TEST_DATA) / "png/rgba8.png";

// Only FullPath, Caption and the record's Checked and FrameIndex are set. Everything else in the
// entry keeps its default. Checked defaults to true.
TFrameListEntry entry(const std::filesystem::path& file, int32_t frame, bool checked = true) {
    TFrameListEntry e;
    e.FullPath = file.string();
    e.Caption = file.filename().string();
    e.Rec.Checked = checked;
    e.Rec.FrameIndex = frame;
    return e;
}

// GIF frames, an unchecked entry, a PNG with alpha and a file that is gone.
std::vector<TFrameListEntry> mixedList() {
    // Six entries, five of them checked. The missing PNG at list index 4 cannot load, so an export
    // writes 4 frames and reports one skip.
    return {entry(kGif, 0), entry(kGif, 1, false), entry(kGif, 2), entry(kPng, 0),
            entry(test::TempDir() / "gone.png", 0), entry(kGif, 1)};
}

// A 40x30 output in fit mode with a 150 ms delay. The 40x30 size expected of every direct render
// below comes from here.
TExportSettings fitSettings() {
    TExportSettings s;
    s.Width = 40;
    s.Height = 30;
    s.DelayMs = 150;
    s.SizeMode = smFit;
    return s;
}

QString qPath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The Finished handler copies the report. finished covers a signal that is already delivered when
// the spy would start waiting. Progress pairs are recorded only when a vector is passed in.
TExportReport runExportJob(TExportJob& job, std::vector<std::pair<int, int>>* progress = nullptr) {
    TExportReport report;
    bool finished = false;
    QObject::connect(&job, &TExportJob::Finished, &job, [&](const TExportReport& r) {
        report = r;
        finished = true;
    });
    if (progress)
        QObject::connect(&job, &TExportJob::Progress, &job, [progress](int d, int t) { progress->emplace_back(d, t); });
    QSignalSpy spy(&job, &TExportJob::Finished);
    job.Start();
    // EXPECT rather than ASSERT, so a timeout still returns the default-built report to the
    // caller.
    EXPECT_TRUE(finished || spy.wait(60000));
    return report;
}

TEST(TExportJob, WritesTheSameBytesAsTheExportItselfAndEndsTheBarFull) {
    const std::filesystem::path viaJob = test::TempDir() / "job.gif", direct = test::TempDir() / "direct.gif";
    TImageView view;
    // The synchronous export on this thread produces the reference file. The job's file must match
    // it byte for byte.
    const TExportReport expected = ExportGif(mixedList(), direct, fitSettings(), view);
    ASSERT_EQ(expected.FramesWritten, 4);

    TExportJob job(mixedList(), qPath(viaJob), fitSettings());
    std::vector<std::pair<int, int>> progress;
    const TExportReport report = runExportJob(job, &progress);
    EXPECT_EQ(report.FramesWritten, 4);
    ASSERT_EQ(report.Skipped.size(), 1u);
    // Index 4 counts over the whole list, unchecked entry included: it is the missing gone.png.
    EXPECT_EQ(report.Skipped[0].Entry, 4);
    EXPECT_TRUE(report.FileError.empty());
    EXPECT_FALSE(report.Cancelled);
    EXPECT_EQ(test::ReadFile(viaJob), test::ReadFile(direct));
    // Five checked entries: one step before each, then the full bar.
    const std::vector<std::pair<int, int>> steps{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(progress, steps);
}

TEST(TExportJob, CancelledOrFailedExportLeavesTheTargetAsItWas) {
    const std::filesystem::path folder = test::TempDir() / "cancel";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "old.gif";
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    // Three known bytes, so any write to the target, partial or full, shows up in the comparison.
    test::WriteFile(target, old);

    // Far more work than can finish before the cancel lands.
    std::vector<TFrameListEntry> many(400, entry(kGif, 0));
    TExportSettings big = fitSettings();
    big.Width = big.Height = 800;
    TExportJob job(many, qPath(target), big);
    TExportReport report;
    QObject::connect(&job, &TExportJob::Finished, &job, [&](const TExportReport& r) { report = r; });
    QSignalSpy spy(&job, &TExportJob::Finished);
    job.Start();
    // Cancel is called straight after Start, without running the event loop in between.
    job.Cancel();
    ASSERT_TRUE(spy.wait(60000));
    EXPECT_TRUE(report.Cancelled);
    EXPECT_EQ(test::ReadFile(target), old);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // A folder that does not exist: the failure travels back in the report.
    TExportJob nowhere(mixedList(), qPath(folder / "missing" / "x.gif"), fitSettings());
    // Called without a progress vector. The failure still has to reach the caller through the
    // Finished report.
    const TExportReport failed = runExportJob(nowhere);
    EXPECT_FALSE(failed.FileError.empty());
    EXPECT_EQ(failed.FramesWritten, 0);
}

// What the playback job must show for an entry: the export's rendering.
QImage renderDirectly(const TFrameListEntry& e, const TExportSettings& s) {
    // The direct render runs load, then crop, then size mode. The crop rectangle is therefore in
    // source pixels. An entry that fails to load yields a null QImage.
    TImageView view;
    view.Params().ClearInfo();
    if (!LoadSourceFrame(view, e.FullPath, e.Rec.FrameIndex).Ok) return {};
    if (s.Crop) ApplyCrop(view, *s.Crop);
    ApplySizeMode(view, s.Width, s.Height, s.SizeMode, s.RemoveAlpha, false);
    return ToQImage(view.Bitmap());
}

TEST(TRenderJob, RendersEachEntryAtTheOutputSizeAsTheExportDoes) {
    struct Case {
        const char* name;
        int32_t sizeMode;
        bool removeAlpha;
        std::optional<TPixelRect> crop;
        QSize fitInto;  // the playback view's cell, empty for none
    } const kCases[] = {{"fit keeps alpha", smFit, false, {}, {}},
                        {"stretch", smStretch, false, {}, {}},
                        {"cut flattened", smCut, true, {}, {}},
                        {"cropped first", smStretch, false, TPixelRect{4, 2, 20, 12}, {}},
                        {"reduced to the cell", smFit, false, {}, QSize(20, 12)}};
    // Three loadable entries plus a missing GIF at index 3. Every case expects 3 images, 1 failure
    // and a final progress of (4, 4).
    const std::vector<TFrameListEntry> entries{entry(kGif, 0), entry(kGif, 2), entry(kPng, 0),
                                               entry(test::TempDir() / "gone.gif", 0)};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TExportSettings s = fitSettings();
        s.SizeMode = c.sizeMode;
        s.RemoveAlpha = c.removeAlpha;
        s.Crop = c.crop;
        TRenderJob job(entries, s);
        job.SetFitInto(c.fitInto);
        std::map<int, QImage> images;
        std::vector<std::pair<int, int>> progress;
        // Both start at values a real Finished must overwrite (-1 and true), so a missing or wrong
        // Finished cannot pass.
        int failures = -1;
        bool cancelled = true;
        // Keyed by entry index, so frames may arrive in any order. The missing entry simply leaves
        // its key absent.
        QObject::connect(&job, &TRenderJob::FrameRendered, &job, [&](int k, const QImage& image) { images[k] = image; });
        QObject::connect(&job, &TRenderJob::Progress, &job, [&](int d, int t) { progress.emplace_back(d, t); });
        QObject::connect(&job, &TRenderJob::Finished, &job, [&](bool cancel, int f) {
            cancelled = cancel;
            failures = f;
        });
        QSignalSpy spy(&job, &TRenderJob::Finished);
        job.Start();
        ASSERT_TRUE(spy.wait(60000));
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(failures, 1);
        ASSERT_EQ(images.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const QImage expected = renderDirectly(entries[static_cast<size_t>(k)], s);
            // Every size mode, crop included, fills the full 40x30 output from fitSettings. Only
            // the cell reduction may shrink the job's image further.
            EXPECT_EQ(expected.size(), QSize(40, 30));
            // With a cell, the job's image must equal the direct render passed through
            // ReducedForPlayback. The reduction therefore happens after, not instead of, the
            // export's rendering.
            EXPECT_EQ(images[k], c.fitInto.isEmpty() ? expected : ReducedForPlayback(expected, c.fitInto));
        }
        ASSERT_FALSE(progress.empty());
        // The last progress pair counts all four entries, the failed one included.
        EXPECT_EQ(progress.back(), std::make_pair(4, 4));
    }
}

// An entry that fails moves every later one up a frame in the file; the
// delays follow the file, not the list.
TEST(TRenderJob, SendsEachFrameWithTheDelayTheExportWritesForIt) {
    // Five entries with the first one missing, so the export writes four frames, as asserted
    // below.
    const std::vector<TFrameListEntry> entries{entry(test::TempDir() / "gone.png", 0), entry(kGif, 1),
                                               entry(kGif, 2), entry(kPng, 0), entry(kGif, 3)};
    const std::filesystem::path saved = test::TempDir() / "delays.gif";
    TImageView view;
    ASSERT_EQ(ExportGif(entries, saved, fitSettings(), view).FramesWritten, 4);
    const test::GiflibFile gif = test::DecodeWithGiflib(test::ReadFile(saved));
    ASSERT_TRUE(gif.ok) << gif.error;
    std::vector<int> written;
    // GIF delays are stored in hundredths of a second, so multiplying by 10 gives milliseconds: 15
    // cs becomes 150 ms.
    for (const test::GiflibFrame& frame : gif.frames) written.push_back(frame.delayCs * 10);

    TRenderJob job(entries, fitSettings());
    std::vector<int> sent;
    // This handler takes the third argument, delayMs, which the size test above ignores.
    QObject::connect(&job, &TRenderJob::FrameRendered, &job, [&](int, const QImage&, int delayMs) { sent.push_back(delayMs); });
    QSignalSpy spy(&job, &TRenderJob::Finished);
    job.Start();
    ASSERT_TRUE(spy.wait(60000));
    // Compared against the decoded file, not the entries' own delays. This covers the shift caused
    // by the failed first entry.
    EXPECT_EQ(sent, written);
    // The GIF frame now first takes the setting, not its own delay.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], fitSettings().DelayMs);
}

// Nothing held back by a bound: only the cancel can stop it early.
constexpr TPlaybackCacheLimits kUnbounded{int64_t{1} << 50, 1 << 30};

TEST(TRenderJob, CancelStopsAtTheNextEntryAndSaysSo) {
    TExportSettings s = fitSettings();
    s.Width = s.Height = 800;
    // 400 copies of one frame at 800x800: far more work than the handful rendered before the
    // cancel lands.
    TRenderJob job(std::vector<TFrameListEntry>(400, entry(kGif, 0)), s);
    // kUnbounded's bounds are 2^50 and 2^30, so the count at the end reflects the cancel alone.
    job.SetCacheLimits(kUnbounded);
    int rendered = 0;
    bool cancelled = false;
    QObject::connect(&job, &TRenderJob::FrameRendered, &job, [&] {
        // Post-increment means the comparison sees 0 only for the first frame, so Cancel is called
        // exactly once.
        if (rendered++ == 0) job.Cancel();
    });
    QObject::connect(&job, &TRenderJob::Finished, &job, [&](bool c, int) { cancelled = c; });
    QSignalSpy spy(&job, &TRenderJob::Finished);
    job.Start();
    ASSERT_TRUE(spy.wait(60000));
    EXPECT_TRUE(cancelled);
    // The entries rendered between the first frame's arrival and the cancel.
    EXPECT_LT(job.RenderCount(), 40);
}

// A job feeding a playing view the way the window wires them.
struct TPlayedJob {
    TPlayedJob(const std::vector<TFrameListEntry>& entries, TPlaybackCacheLimits limits)
        : job(entries, fitSettings()) {
        job.SetCacheLimits(limits);
        // The view learns the full length before any frame arrives, so SetFrame, DropFrame and
        // SkipFrame can address any entry index.
        view.SetFrameCount(static_cast<int>(entries.size()));
        // Each rendered frame goes into its slot with its delay, and playback starts at the first
        // arrival. Later calls only repeat SetPlaying(true).
        QObject::connect(&job, &TRenderJob::FrameRendered, &view, [this](int k, const QImage& image, int delayMs) {
            view.SetFrame(k, image, delayMs);
            view.SetPlaying(true);
        });
        QObject::connect(&job, &TRenderJob::FrameDropped, &view, &TPlaybackView::DropFrame);
        QObject::connect(&job, &TRenderJob::FrameFailed, &view, &TPlaybackView::SkipFrame);
        // The view reports each shown frame to the job as its play head. The same signal also
        // feeds the shown counter the tests wait on.
        QObject::connect(&view, &TPlaybackView::frameShown, &job, &TRenderJob::SetPlayHead);
        QObject::connect(&view, &TPlaybackView::frameShown, &view, [this] { ++shown; });
        QObject::connect(&job, &TRenderJob::Finished, &view, [this] { finished = true; });
    }

    // job is declared before view, so view is destroyed first. The connections that use view as
    // receiver end with it while job still exists.
    TRenderJob job;
    TPlaybackView view;
    int shown = 0;
    bool finished = false;
};

TEST(TRenderJob, KeepsEveryFrameWhenAllFitElseRendersThemAgainEachLoop) {
    std::vector<TFrameListEntry> entries{entry(kGif, 0), entry(kGif, 1), entry(kGif, 2),
                                         entry(kGif, 3), entry(kGif, 4), entry(kPng, 0)};
    // 10 ms per entry means three loops of six frames need about 180 ms of playback, far below the
    // 30 s wait.
    for (TFrameListEntry& e : entries) e.Rec.DelayMs = 10;
    const int n = static_cast<int>(entries.size());
    struct Case {
        const char* name;
        TPlaybackCacheLimits limits;
        bool allFit;
    } const kCases[] = {{"all fit", {}, true}, {"three frames", {int64_t{1} << 40, 3}, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TPlayedJob played(entries, c.limits);
        played.job.Start();
        // Three loops.
        ASSERT_TRUE(QTest::qWaitFor([&] { return played.shown >= 3 * n; }, 30000));
        if (c.allFit) {
            EXPECT_TRUE(played.finished);
            // When everything fits, each entry is rendered once and the job finishes, while the
            // view keeps looping over frames it holds.
            EXPECT_EQ(played.job.RenderCount(), n);
            EXPECT_EQ(played.view.HeldFrames(), n);
        } else {
            EXPECT_FALSE(played.finished);
            // With 3 loops of 6 shown frames and at most 3 held, at least 18 - 3 = 15 renders must
            // have happened. The job keeps running, so finished stays false.
            EXPECT_GE(played.job.RenderCount(), 3 * n - c.limits.Frames);
            EXPECT_LE(played.job.PeakHeldFrames(), c.limits.Frames);
            EXPECT_LE(played.view.HeldFrames(), c.limits.Frames);
        }
    }
}
}  // namespace
}  // namespace loopsmith
