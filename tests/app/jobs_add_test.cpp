// The add job expands files on a worker; what reaches the window must be
// what the loader makes of each file on the window's own thread.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/jobs/add_job.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "support/test_support.h"
#include "support/video_clips.h"

namespace loopsmith {
namespace {

const std::filesystem::path kGif = std::filesystem::path(LOOPSMITH_TEST_DATA) / "gif/peers/ffmpeg_testsrc2.gif";
const std::filesystem::path kPng = std::filesystem::path(LOOPSMITH_TEST_DATA) / "png/rgba8.png";

QString qPath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Everything a job sent, in arrival order, with a check that every signal
// arrived on the test's (the owner's) thread.
struct TAddLog {
    // One line per FileStarted ("start n/count path") and per FileFinished ("finish added of
    // total"). One vector comparison then checks the order of files and each file's frame count.
    std::vector<std::string> events;
    std::vector<TAddedFrame> frames;
    std::vector<std::pair<int, int>> progress;
    // Sticky flag: once any handler runs away from the owner thread it stays true, so a single
    // stray delivery fails the test even if every later one is on the right thread.
    bool offThread = false;
    bool finished = false;
    bool cancelled = false;

    void Attach(TAddJob& job) {
        // The owner thread is captured when Attach runs, so Attach must be called on the thread
        // that later runs the event loop. Every handler compares the current thread against it.
        QThread* owner = QThread::currentThread();
        const auto onOwner = [this, owner] { offThread = offThread || QThread::currentThread() != owner; };
        // Direct connections: the job itself must deliver on its owner's thread.
        QObject::connect(&job, &TAddJob::FileStarted, &job, [=, this](int n, int count, QString path) {
            // onOwner runs first in each handler, so a delivery from the wrong thread is recorded
            // before anything else in the handler can fail.
            onOwner();
            events.push_back("start " + std::to_string(n) + "/" + std::to_string(count) + " " + path.toStdString());
        }, Qt::DirectConnection);
        QObject::connect(&job, &TAddJob::FramesReady, &job, [=, this](TAddedFrames batch) {
            onOwner();
            // Each batch is flattened into frames in arrival order. Later checks index frames
            // across the whole job, so how the job splits frames into batches does not matter.
            for (TAddedFrame& f : *batch) frames.push_back(f);
        }, Qt::DirectConnection);
        QObject::connect(&job, &TAddJob::FrameProgress, &job, [=, this](int done, int total) {
            onOwner();
            progress.emplace_back(done, total);
        }, Qt::DirectConnection);
        QObject::connect(&job, &TAddJob::FileFinished, &job, [=, this](int added) {
            onOwner();
            // frames.size() is the running total over all files so far, not this file's count. For
            // a 3-frame GIF followed by a 1-frame PNG this logs "finish 3 of 3" and then "finish 1
            // of 4".
            events.push_back("finish " + std::to_string(added) + " of " + std::to_string(frames.size()));
        }, Qt::DirectConnection);
        QObject::connect(&job, &TAddJob::Finished, &job, [=, this](bool c) {
            onOwner();
            finished = true;
            cancelled = c;
        }, Qt::DirectConnection);
    }
};

bool waitFinished(TAddJob& job, const TAddLog& log, int timeoutMs = 60000) {
    // The spy exists before log.finished is read. A Finished that arrives after the check is still
    // caught by spy.wait. One that arrived earlier skips the wait entirely.
    QSignalSpy spy(&job, &TAddJob::Finished);
    return log.finished || spy.wait(timeoutMs);
}

// What the loader makes of the file on this thread.
struct TDirect {
    TThumbStrip strip;
    TMultiImageIO io;
    // AttachMView must come before LoadFramesFromFile so the loaded frames land in strip. The
    // whole load runs synchronously on the calling thread and serves as the reference result.
    explicit TDirect(const std::filesystem::path& file) {
        io.AttachMView(&strip);
        io.LoadFramesFromFile(file);
    }
};

// Width, height and layout are asserted first so the pixel loop never reads outside the smaller
// raster. An ASSERT inside this void helper returns only from the helper, so the first mismatching
// pixel and its x,y end the comparison.
void expectSameRaster(const TRaster& a, const TRaster& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.PixelLayout(), b.PixelLayout());
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            ASSERT_EQ(a.PixelRGB(x, y), b.PixelRGB(x, y)) << x << "," << y;
            ASSERT_EQ(a.Alpha(x, y), b.Alpha(x, y)) << x << "," << y;
        }
}

// frames[first ...] against the direct load of `file`, entry for entry.
void expectFramesOf(const std::vector<TAddedFrame>& frames, size_t first, const std::filesystem::path& file) {
    SCOPED_TRACE(file.filename().string());
    TDirect direct(file);
    const int32_t n = direct.strip.ImageCount();
    ASSERT_GT(n, 0);
    // This guarantees frames[first + n - 1] exists before the loop indexes into the delivered
    // frames.
    ASSERT_GE(frames.size(), first + static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const TAddedFrame& f = frames[first + static_cast<size_t>(i)];
        const TThumbEntry& e = direct.strip.Entry(i);
        const TIOParams& p = direct.io.EntryParams(i);
        // FrameIndex counts within the source file, so it restarts at 0 for each file. In the
        // first test the PNG's frame is 0 even though it follows gifCount GIF frames.
        EXPECT_EQ(f.FrameIndex, i);
        EXPECT_EQ(f.Path, file.string());
        EXPECT_FALSE(f.Placeholder);
        expectSameRaster(f.Thumbnail, e.Picture);
        EXPECT_EQ(f.OriginalWidth, e.OriginalWidth);
        EXPECT_EQ(f.OriginalHeight, e.OriginalHeight);
        EXPECT_EQ(f.DelayMs, e.DelayMs);
        EXPECT_EQ(f.Params.FileName, p.FileName);
        EXPECT_EQ(f.Params.FileKind, p.FileKind);
        EXPECT_EQ(f.Params.GifImageIndex, p.GifImageIndex);
        EXPECT_EQ(f.Params.GifDelay, p.GifDelay);
        EXPECT_EQ(f.Params.ChannelBits, p.ChannelBits);
        EXPECT_EQ(f.Params.ImageWidth, p.ImageWidth);
    }
}

TEST(TAddJob, DeliversEveryFileFramesInOrderAndSkipsMissingPaths) {
    const std::filesystem::path video = videotest::Clip("mpeg4.mp4");
    ASSERT_FALSE(video.empty()) << "ffmpeg could not make the clip";
    const std::filesystem::path missing = test::TempDir() / "gone.gif";
    // The missing path sits between real files. It must produce a start/finish pair with zero
    // frames without stopping or shifting the files after it.
    const QStringList files{qPath(kGif), qPath(missing), qPath(kPng), qPath(video)};

    TAddJob job(files);
    TAddLog log;
    log.Attach(job);
    job.Start();
    ASSERT_TRUE(waitFinished(job, log));
    EXPECT_FALSE(log.cancelled);
    EXPECT_FALSE(log.offThread);

    // Frame counts come from direct loads rather than constants. The only fixed figure is the 10
    // frames expected of the generated clip.
    const size_t gifCount = TDirect(kGif).strip.ImageCount();
    const size_t videoCount = TDirect(video).strip.ImageCount();
    ASSERT_GT(gifCount, 1u);
    EXPECT_EQ(videoCount, 10u);
    // Worked totals with G = gifCount: after the GIF G, after the missing file still G, after the
    // PNG G + 1, after the video G + 1 + 10.
    const std::vector<std::string> expected{
        "start 1/4 " + kGif.string(),     "finish " + std::to_string(gifCount) + " of " + std::to_string(gifCount),
        "start 2/4 " + missing.string(),  "finish 0 of " + std::to_string(gifCount),
        "start 3/4 " + kPng.string(),     "finish 1 of " + std::to_string(gifCount + 1),
        "start 4/4 " + video.string(),
        "finish " + std::to_string(videoCount) + " of " + std::to_string(gifCount + 1 + videoCount),
    };
    EXPECT_EQ(log.events, expected);
    // The offsets 0, G and G + 1 follow from the totals above. The missing file adds no frames, so
    // the PNG's single frame directly follows the GIF's.
    expectFramesOf(log.frames, 0, kGif);
    expectFramesOf(log.frames, gifCount, kPng);
    expectFramesOf(log.frames, gifCount + 1, video);
    // The video's count comes from the loader's own open, before its first
    // frame; its progress then counts the frames one by one up to it.
    const auto opened = std::find(log.progress.begin(), log.progress.end(), std::make_pair(0, 10));
    EXPECT_NE(opened, log.progress.end());
    ASSERT_FALSE(log.progress.empty());
    EXPECT_EQ(log.progress.back(), std::make_pair(static_cast<int>(videoCount), static_cast<int>(videoCount)));
}

TEST(TAddJob, ThumbnailsFollowTheBoxItIsGiven) {
    TAddJob job({qPath(kGif)});
    // Set before Start. Every thumbnail must fit the 16x16 box, while OriginalWidth above 16 shows
    // the source really was reduced.
    job.SetThumbSize(16, 16);
    TAddLog log;
    log.Attach(job);
    job.Start();
    ASSERT_TRUE(waitFinished(job, log));
    ASSERT_FALSE(log.frames.empty());
    for (const TAddedFrame& f : log.frames) {
        EXPECT_LE(f.Thumbnail.Width(), 16);
        EXPECT_LE(f.Thumbnail.Height(), 16);
        EXPECT_GT(f.OriginalWidth, 16);
    }
}

TEST(TAddJob, UnreadableFilesAddNothingAndSayWhyAndEmptyListFinishesAtOnce) {
    // A still-image extension with bytes no reader takes, a folder, a file
    // that is gone: no entry, one failure each, with its reason.
    const std::filesystem::path junk = test::TempDir() / "junk.png";
    // 100 identical bytes under a .png name. The extension picks a still-image reader, but the
    // contents are expected to be rejected as Corrupt with a non-empty Detail.
    test::WriteFile(junk, std::vector<uint8_t>(100, 0x5a));
    const std::filesystem::path folder = test::TempDir() / "folder.png";
    // A directory with a picture's extension. It is expected to fail as IsFolder rather than be
    // opened as a file.
    std::filesystem::create_directories(folder);
    const std::filesystem::path gone = test::TempDir() / "gone.png";
    TAddJob job({qPath(junk), qPath(folder), qPath(gone), qPath(kPng)});
    TAddLog log;
    log.Attach(job);
    std::vector<TAddFailure> failures;
    QObject::connect(&job, &TAddJob::FileFailed, &job, [&](TAddFailure f) { failures.push_back(f); },
                     Qt::DirectConnection);
    job.Start();
    ASSERT_TRUE(waitFinished(job, log));
    // Only kPng yields a frame. The three bad paths must add no entry, placeholder or otherwise.
    EXPECT_EQ(log.frames.size(), 1u);
    for (const TAddedFrame& f : log.frames) EXPECT_FALSE(f.Placeholder);
    // One failure per bad path, in list order. kPng adds none.
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].Path, junk.string());
    EXPECT_EQ(failures[0].FramesAdded, 0);
    EXPECT_EQ(failures[0].Status.Error, TReadError::Corrupt);
    EXPECT_FALSE(failures[0].Status.Detail.empty());
    EXPECT_EQ(failures[1].Status.Error, TReadError::IsFolder);
    EXPECT_EQ(failures[2].Status.Error, TReadError::FileMissing);

    // An empty file list still sends Finished, not cancelled, and logs no start/finish pair.
    TAddJob none({});
    TAddLog noneLog;
    noneLog.Attach(none);
    none.Start();
    ASSERT_TRUE(waitFinished(none, noneLog));
    EXPECT_TRUE(noneLog.events.empty());
    EXPECT_FALSE(noneLog.cancelled);
}

// A minute of video: long enough that a cancel lands while it is read.
std::filesystem::path minuteOfVideo() {
    const std::filesystem::path path = test::TempDir() / "minute.mp4";
    // The clip is reused if an earlier test already made it in the same temp folder, so ffmpeg
    // runs at most once per folder.
    if (std::filesystem::exists(path)) return path;
    // 60 s at 25 frames a second gives 1500 frames, the upper bound the cancel test checks
    // against. timeout 120 ends an ffmpeg run that hangs.
    const std::string command = "timeout 120 ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 60 "
                                "-c:v mpeg4 -q:v 8 '" + path.string() + "'";
    // An empty path reports that ffmpeg failed. Callers assert on it before using the clip.
    return std::system(command.c_str()) == 0 ? path : std::filesystem::path();
}

TEST(TAddJob, CancelDuringAVideoKeepsAPrefixAndSkipsTheRest) {
    const std::filesystem::path video = minuteOfVideo();
    ASSERT_FALSE(video.empty()) << "ffmpeg could not make the clip";
    TAddJob job({qPath(video), qPath(kPng)});
    TAddLog log;
    log.Attach(job);
    // Cancel is requested as soon as the first batch has arrived, while the rest of the minute is
    // still unread.
    QObject::connect(&job, &TAddJob::FramesReady, &job, [&job] { job.Cancel(); });
    job.Start();
    ASSERT_TRUE(waitFinished(job, log));
    EXPECT_TRUE(log.cancelled);
    ASSERT_FALSE(log.frames.empty());
    // Fewer than the minute's 1500 frames shows that the cancel cut the read short.
    EXPECT_LT(log.frames.size(), 1500u);
    // The kept frames must be a gapless prefix 0, 1, 2, … in both the added frame's index and its
    // parameters' GifImageIndex.
    for (size_t i = 0; i < log.frames.size(); ++i) {
        ASSERT_EQ(log.frames[i].FrameIndex, static_cast<int32_t>(i));
        ASSERT_EQ(log.frames[i].Params.GifImageIndex, static_cast<int32_t>(i));
    }
    // The file still reports what it delivered; the next file never starts.
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[1], "finish " + std::to_string(log.frames.size()) + " of " + std::to_string(log.frames.size()));
}

// A video that never delivers a byte: a named pipe nobody writes to.
TEST(TAddJob, CancelDuringASlowVideoOpenEndsTheJobPromptly) {
    const std::filesystem::path pipe = test::TempDir() / "silent.mp4";
    // A leftover pipe or file from an earlier run would make mkfifo fail.
    std::filesystem::remove(pipe);
    // Opening a FIFO for reading blocks until some process opens it for writing. Nothing here ever
    // does, so the job stays inside its open.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    TAddJob job({qPath(pipe), qPath(kPng)});
    TAddLog log;
    log.Attach(job);
    QSignalSpy started(&job, &TAddJob::FileStarted);
    job.Start();
    ASSERT_TRUE(started.wait(5000));
    // Still in the open well after the file started.
    QTest::qWait(300);
    ASSERT_FALSE(log.finished);
    // Timing starts immediately before Cancel. waitFinished allows 5000 ms, but the test demands
    // under 1000.
    const auto cancelledAt = std::chrono::steady_clock::now();
    job.Cancel();
    ASSERT_TRUE(waitFinished(job, log, 5000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelledAt).count();
    std::printf("[ measured ] the job finished %lld ms after Cancel\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 1000);
    EXPECT_TRUE(log.cancelled);
    EXPECT_TRUE(log.frames.empty());
    // The pipe still reports its start and a zero-frame finish. kPng, the second file, never
    // starts.
    const std::vector<std::string> expected{"start 1/2 " + pipe.string(), "finish 0 of 0"};
    EXPECT_EQ(log.events, expected);
    std::filesystem::remove(pipe);
}

TEST(TAddJob, DestroyingARunningJobStopsItQuietly) {
    const std::filesystem::path video = minuteOfVideo();
    ASSERT_FALSE(video.empty());
    bool anything = false;
    // The receiver outlives the job, so a FileStarted still queued after the job is gone would
    // reach this lambda and set anything.
    QObject watcher;
    {
        TAddJob job({qPath(video)});
        QObject::connect(&job, &TAddJob::FileStarted, &watcher, [&] { anything = true; });
        job.Start();
        // 20 ms lets the worker get going, so the job is destroyed while it is still running.
        QThread::msleep(20);
    }
    // Whatever the worker queued before it stopped died with the job.
    QCoreApplication::processEvents();
    EXPECT_FALSE(anything);
}

}  // namespace
}  // namespace loopsmith
