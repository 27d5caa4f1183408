#include "app/jobs/add_job.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "frames/frame_count.h"
#include "frames/frame_source.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "video/video_source.h"

namespace loopsmith {

namespace {

// A batch goes out when it is this large or this old, so the window gets
// few large deliveries for a long video and still sees the first frames soon.
constexpr size_t kBatchFrames = 64;
constexpr auto kBatchAge = std::chrono::milliseconds(30);

std::filesystem::path toPath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

TAddedFrame takeFrame(TThumbStrip& strip, const TMultiImageIO& io, int32_t index, const std::string& path,
                      int32_t frameIndex) {
    const TThumbEntry& entry = strip.Entry(index);
    TAddedFrame frame;
    frame.Placeholder = entry.Placeholder;
    if (!entry.Placeholder) {
        frame.Thumbnail = entry.Picture;
        frame.OriginalWidth = entry.OriginalWidth;
        frame.OriginalHeight = entry.OriginalHeight;
    }
    frame.DelayMs = entry.DelayMs;
    frame.Params = io.EntryParams(index);
    frame.Path = path;
    frame.Caption = entry.BottomText;
    frame.FrameIndex = frameIndex;
    // The loader still counts on the entry being there, so only its
    // picture goes: a long video then costs the staging strip next to
    // nothing.
    strip.SetStoredPicture(index, TRaster(1, 1, px8g), 1, 1);
    return frame;
}

// Collects frames and hands them to `deliver` in batches.
class TBatcher {
public:
    explicit TBatcher(std::function<void(TAddedFrames)> deliver) : m_deliver(std::move(deliver)) {}

    void Add(TAddedFrame frame) { m_frames->push_back(std::move(frame)); }

    void FlushIfDue() {
        if (m_frames->size() >= kBatchFrames || std::chrono::steady_clock::now() - m_lastFlush >= kBatchAge)
            Flush();
    }

    void Flush() {
        m_lastFlush = std::chrono::steady_clock::now();
        if (m_frames->empty()) return;
        m_deliver(std::exchange(m_frames, std::make_shared<std::vector<TAddedFrame>>()));
    }

private:
    std::function<void(TAddedFrames)> m_deliver;
    TAddedFrames m_frames = std::make_shared<std::vector<TAddedFrame>>();
    std::chrono::steady_clock::time_point m_lastFlush = std::chrono::steady_clock::now();
};

// A loader's video source as the job hands it out: stopped by the job's
// cancel flag, and telling the job the frame count its open found, so that
// the video is opened once for its count and its frames alike.
class TJobVideoSource final : public TVideoFrameSource {
public:
    TJobVideoSource(std::unique_ptr<TVideoFrameSource> source, std::function<void(int32_t)> opened)
        : m_source(std::move(source)), m_opened(std::move(opened)) {}

    TVideoOpenResult Open(const std::filesystem::path& fileName, TVideoStreamInfo& info) override {
        const TVideoOpenResult result = m_source->Open(fileName, info);
        if (result == TVideoOpenResult::Opened) m_opened(info.FrameCount);
        return result;
    }
    bool ReadFrame(int32_t n, TRaster& frame) override { return m_source->ReadFrame(n, frame); }
    void SetReadAhead(bool on) override { m_source->SetReadAhead(on); }
    void SetConversion(TVideoConversion conversion) override { m_source->SetConversion(conversion); }
    void SetCancelFlag(const std::atomic<bool>* cancel) override { m_source->SetCancelFlag(cancel); }
    TReadStatus Status() const override { return m_source->Status(); }

private:
    std::unique_ptr<TVideoFrameSource> m_source;
    std::function<void(int32_t)> m_opened;
};

TVideoSourceFactory jobVideoSource(TVideoSourceFactory make, const std::atomic<bool>* cancel,
                                   std::function<void(int32_t)> opened) {
    return [make = std::move(make), cancel, opened = std::move(opened)]() -> std::unique_ptr<TVideoFrameSource> {
        std::unique_ptr<TVideoFrameSource> source = make ? make() : nullptr;
        if (!source) return nullptr;
        source->SetCancelFlag(cancel);
        return std::make_unique<TJobVideoSource>(std::move(source), opened);
    };
}

}  // namespace

TAddJob::TAddJob(QStringList files, QObject* parent)
    : QObject(parent), m_files(std::move(files)), m_thumbWidth(kDefaultThumbSize), m_thumbHeight(kDefaultThumbSize) {}

TAddJob::~TAddJob() { m_runner.Stop(); }

void TAddJob::SetThumbSize(int32_t width, int32_t height) {
    m_thumbWidth = width;
    m_thumbHeight = height;
}

void TAddJob::Start() {
    if (m_runner.Started()) return;
    if (!m_runner.Start([this] { run(); })) PostToOwner(this, [this] { emit Finished(false); });
}

void TAddJob::Cancel() { m_runner.Cancel(); }

void TAddJob::run() {
    const int count = static_cast<int>(m_files.size());
    for (int i = 0; i < count && !m_runner.Cancelled(); ++i) {
        const QString path = m_files[i];
        PostToOwner(this, [this, i, count, path] { emit FileStarted(i + 1, count, path); });
        int added = 0;
        try {
            added = loadFile(path);
        } catch (const std::exception& e) {
            // Whatever was delivered stays; the file ends there, with its reason.
            reportFailure(path, added, 0, ReadFailure(TReadError::Corrupt, e.what()));
        }
        PostToOwner(this, [this, added] { emit FileFinished(added); });
    }
    const bool cancelled = m_runner.Cancelled();
    PostToOwner(this, [this, cancelled] { emit Finished(cancelled); });
}

void TAddJob::reportFailure(const QString& path, int added, int expected, TReadStatus status) {
    TAddFailure failure{path.toStdString(), added, expected, std::move(status)};
    PostToOwner(this, [this, failure] { emit FileFailed(failure); });
}

int TAddJob::loadFile(const QString& path) {
    const std::filesystem::path file = toPath(path);
    if (TReadStatus status = CheckReadableFile(file); !status.Ok()) {
        reportFailure(path, 0, 0, std::move(status));
        return 0;
    }

    // The strip outlives the loader attached to it.
    TThumbStrip strip;
    strip.SetThumbSize(m_thumbWidth, m_thumbHeight);
    TMultiImageIO io;
    io.AttachMView(&strip);
    if (const auto range = m_videoRanges.find(path); range != m_videoRanges.end()) io.VideoRange = range->second;
    const bool ownDelays = !io.VideoRange.IsWhole();

    // A video's count comes from the loader's own open; any other file is
    // counted once its first frame is in, by then known not to be a video.
    std::optional<int32_t> expected;
    const auto videoOpened = [this, &expected](int32_t count) {
        expected = count;
        PostToOwner(this, [this, count] { emit FrameProgress(0, count); });
    };
    io.AviFrameSource = jobVideoSource(io.AviFrameSource, m_runner.CancelFlag(), videoOpened);
    io.MediaFrameSource = jobVideoSource(io.MediaFrameSource, m_runner.CancelFlag(), videoOpened);

    const std::string utf8Path = path.toStdString();
    TBatcher batcher([this](TAddedFrames frames) { PostToOwner(this, [this, frames] { emit FramesReady(frames); }); });
    int32_t taken = 0;
    const auto harvest = [&] {
        const int32_t before = taken;
        for (; taken < strip.ImageCount(); ++taken) {
            // A range's record names the video frame, not the entry's place
            // among the file's entries.
            const int32_t frameIndex = ownDelays ? io.EntryParams(taken).GifImageIndex : taken;
            TAddedFrame frame = takeFrame(strip, io, taken, utf8Path, frameIndex);
            frame.OwnDelay = ownDelays;
            batcher.Add(std::move(frame));
        }
        if (taken == before) return;
        batcher.FlushIfDue();
        if (!expected) expected = FileFrameCount(file);
        const int done = taken, total = std::max(*expected, taken);
        PostToOwner(this, [this, done, total] { emit FrameProgress(done, total); });
    };
    // Progress comes right after each frame's entry is complete.
    io.OnProgress = [&](void*, int) {
        harvest();
        if (m_runner.Cancelled()) io.Aborted = true;
    };
    try {
        io.LoadFramesFromFile(file);
    } catch (const std::exception& e) {
        // The frames read before the failure stay.
        if (io.Status.Ok()) io.Status = ReadFailure(TReadError::Corrupt, e.what());
    }
    harvest();
    batcher.Flush();
    // A cancelled add says nothing of the file it stopped in.
    if (!io.Status.Ok() && !m_runner.Cancelled()) reportFailure(path, taken, expected.value_or(0), io.Status);
    return taken;
}

}  // namespace loopsmith
