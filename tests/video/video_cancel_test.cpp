// The caller's cancel flag reaches FFmpeg: an open that waits on a file
// delivering no data, and a frame request, stop soon after the flag is set
// and say they were cancelled.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "support/test_support.h"
#include "support/video_clips.h"
#include "video/video_ffmpeg.h"

namespace loopsmith {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A named pipe nobody writes to; with `silentWriter` a writer end is held
// open (and never written), else there is no writer at all.
class SilentPipe {
public:
    // Any file or pipe already at the path is removed first, because mkfifo fails when the path
    // exists. A failed mkfifo leaves m_made false, and Ready then reports it.
    SilentPipe(const std::filesystem::path& path, bool silentWriter) : m_path(path) {
        std::filesystem::remove(path);
        m_made = ::mkfifo(path.c_str(), 0600) == 0;
        // Read-write never waits for the other end.
        if (m_made && silentWriter) m_writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    // The writer end, if one was opened, is closed before the pipe file is removed. The file is
    // removed even when no writer was held.
    ~SilentPipe() {
        if (m_writer >= 0) ::close(m_writer);
        std::filesystem::remove(m_path);
    }
    // Ready is true when the pipe exists and, if a writer was asked for, the writer descriptor
    // opened. By POSIX, a read-only open of a FIFO with no writer blocks in open itself. With a
    // writer held, the open returns and reads wait instead.
    bool Ready(bool silentWriter) const { return m_made && (!silentWriter || m_writer >= 0); }

private:
    std::filesystem::path m_path;
    bool m_made = false;
    int m_writer = -1;
};

struct SlowOpenCase {
    const char* name;
    TVideoTimeline timeline;
    const char* file;
    bool silentWriter;
};

// Each timeline runs once against a pipe with no writer and once against a pipe with a silent
// writer, so cancellation is checked in both pipe states.
const SlowOpenCase kSlowOpenCases[] = {
    {"AviNoWriter", TVideoTimeline::AviFrames, "slow.avi", false},
    {"MediaNoWriter", TVideoTimeline::MediaSteps, "slow.mp4", false},
    {"AviSilentWriter", TVideoTimeline::AviFrames, "slow.avi", true},
    {"MediaSilentWriter", TVideoTimeline::MediaSteps, "slow.mp4", true},
};

class VideoCancelSlowOpenTest : public testing::TestWithParam<SlowOpenCase> {};

TEST_P(VideoCancelSlowOpenTest, OpenOfAPipeWithoutDataEndsCancelledSoonAfterTheFlag) {
    const SlowOpenCase& c = GetParam();
    const std::filesystem::path path = test::TempDir() / c.file;
    const SilentPipe pipe(path, c.silentWriter);
    ASSERT_TRUE(pipe.Ready(c.silentWriter)) << "no named pipe could be made";

    std::atomic<bool> cancel{false};
    TFfmpegVideoSource source(c.timeline);
    source.SetCancelFlag(&cancel);
    // Holds the steady clock's tick count when Open returns, as an integer so the worker thread
    // can store it atomically. It stays zero until then.
    std::atomic<int64_t> returnedAt{0};
    auto opened = std::async(std::launch::async, [&] {
        TVideoStreamInfo info;
        const TVideoOpenResult result = source.Open(path, info);
        returnedAt = Clock::now().time_since_epoch().count();
        return result;
    });
    // Still waiting for data well after it started.
    ASSERT_EQ(opened.wait_for(300ms), std::future_status::timeout);
    // Taken just before the flag is raised, so the measured wait covers only the time from the
    // flag to Open's return.
    const Clock::time_point setAt = Clock::now();
    cancel = true;
    // Five seconds is only a bound on readiness. The tighter 1000 ms limit is checked from the
    // recorded return time.
    ASSERT_EQ(opened.wait_for(5s), std::future_status::ready) << "the open did not see the flag";
    EXPECT_EQ(opened.get(), TVideoOpenResult::CannotOpen);
    EXPECT_EQ(source.Status().Error, TReadError::Cancelled) << source.Status().Text();
    // Rebuilds a time point from the stored ticks. For example, a return 250 ms after setAt gives
    // ms = 250, which passes the check against 1000.
    const auto waited = Clock::time_point(Clock::duration(returnedAt.load())) - setAt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    std::printf("[ measured ] %s: open returned %lld ms after the flag\n", c.name, static_cast<long long>(ms));
    EXPECT_LT(ms, 1000);
}

// The lambda names each generated test after its case, so results read as
// Pipes/VideoCancelSlowOpenTest.…/AviSilentWriter and so on.
INSTANTIATE_TEST_SUITE_P(Pipes, VideoCancelSlowOpenTest, testing::ValuesIn(kSlowOpenCases),
                         [](const testing::TestParamInfo<SlowOpenCase>& info) { return info.param.name; });

TEST(VideoCancelTest, FlagSetBeforeOpenOrBeforeAFrameStopsThemAsCancelled) {
    const std::filesystem::path clip = videotest::Clip("raw_bgr24.avi");
    ASSERT_FALSE(clip.empty());
    for (TVideoTimeline timeline : {TVideoTimeline::AviFrames, TVideoTimeline::MediaSteps}) {
        SCOPED_TRACE(timeline == TVideoTimeline::AviFrames ? "avi" : "media");
        // The flag starts set, so the first Open must refuse with CannotOpen and report Cancelled.
        std::atomic<bool> cancel{true};
        TFfmpegVideoSource early(timeline);
        early.SetCancelFlag(&cancel);
        TVideoStreamInfo info;
        EXPECT_EQ(early.Open(clip, info), TVideoOpenResult::CannotOpen);
        EXPECT_EQ(early.Status().Error, TReadError::Cancelled);

        // Cleared so the later sources open normally. Each turn of the loop below clears it again
        // at the end, so both readAhead settings start uncancelled.
        cancel = false;
        for (bool readAhead : {false, true}) {
            TFfmpegVideoSource late(timeline);
            late.SetCancelFlag(&cancel);
            late.SetReadAhead(readAhead);
            ASSERT_EQ(late.Open(clip, info), TVideoOpenResult::Opened);
            EXPECT_TRUE(late.Status().Ok());
            TRaster frame;
            // Frame 0 is read with the flag clear first. The failure that follows then comes from
            // the flag, not from a clip that cannot be read.
            ASSERT_TRUE(late.ReadFrame(0, frame));
            cancel = true;
            EXPECT_FALSE(late.ReadFrame(info.FrameCount - 1, frame));
            EXPECT_EQ(late.Status().Error, TReadError::Cancelled) << late.Status().Text();
            cancel = false;
        }
    }
}

// Each input makes Open fail, and Status carries its specific reason: a path that does not exist,
// a directory, or an AVI with no video stream.
TEST(VideoCancelTest, FailuresCarryTheirReason) {
    struct Case {
        const char* name;
        std::filesystem::path file;
        TReadError error;
    } const cases[] = {
        {"Missing", test::TempDir() / "no_such_clip.mp4", TReadError::FileMissing},
        {"Folder", test::TempDir(), TReadError::IsFolder},
        {"AudioOnly", videotest::AudioOnlyAvi(), TReadError::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFfmpegVideoSource source(TVideoTimeline::MediaSteps);
        TVideoStreamInfo info;
        EXPECT_NE(source.Open(c.file, info), TVideoOpenResult::Opened);
        EXPECT_EQ(source.Status().Error, c.error) << source.Status().Text();
    }
}

}  // namespace
}  // namespace loopsmith
