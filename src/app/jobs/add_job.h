#pragma once
// "Add image files" off the window's thread: each picked file is expanded
// into frames on a worker, and the frames travel back as plain values.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/job_runner.h"
#include "imaging/io_params.h"
#include "imaging/raster.h"
#include "imaging/read_status.h"
#include "video/video_range.h"

namespace loopsmith {

struct TAddedFrame {
    TRaster Thumbnail;  // already reduced to the staging strip's box; empty for a placeholder
    int32_t OriginalWidth = 0, OriginalHeight = 0, DelayMs = 0;
    TIOParams Params;
    std::string Path;  // UTF-8, as picked
    std::string Caption;  // the loader's, naming the frame within its file
    int32_t FrameIndex = 0;
    bool Placeholder = false;  // the picture could not be read
    // DelayMs is the entry's own delay (a video frame picked by a range or
    // rate), not one it only shows.
    bool OwnDelay = false;
};

using TAddedFrames = std::shared_ptr<std::vector<TAddedFrame>>;

// A file the add could not take, or not whole.
struct TAddFailure {
    std::string Path;  // UTF-8, as picked
    int32_t FramesAdded = 0;
    int32_t FramesExpected = 0;  // 0 when the file's frames could not be counted
    TReadStatus Status;
};

class TAddJob : public QObject {
    Q_OBJECT
public:
    // `files` in the order they are to be processed.
    explicit TAddJob(QStringList files, QObject* parent = nullptr);
    ~TAddJob() override;  // cancels and waits for the worker
    void Start();
    // Stops at the next frame, or within a video's open or frame read;
    // frames already read are still delivered.
    void Cancel();

    // The box the job reduces thumbnails to (the main strip's); before Start.
    void SetThumbSize(int32_t width, int32_t height);
    // The frames each video gives, by its path as picked; the whole clip for
    // a video not named. Before Start.
    void SetVideoRanges(std::map<QString, TVideoRange> ranges) { m_videoRanges = std::move(ranges); }

signals:  // all delivered on the thread that owns the job
    void FileStarted(int fileNumber /*1-based*/, int fileCount, QString path);
    // Within the file; per frame for video.
    void FrameProgress(int framesDone, int framesTotal);
    // In frame order, batched.
    void FramesReady(std::shared_ptr<std::vector<TAddedFrame>> frames);
    // After the file's last batch, when the file could not be read whole;
    // before FileFinished.
    void FileFailed(loopsmith::TAddFailure failure);
    // After the file's last batch.
    void FileFinished(int framesAdded);
    void Finished(bool cancelled);

private:
    void run();
    // Expands one file and delivers its frames; returns how many.
    int loadFile(const QString& path);
    void reportFailure(const QString& path, int added, int expected, TReadStatus status);

    QStringList m_files;
    std::map<QString, TVideoRange> m_videoRanges;
    int32_t m_thumbWidth;
    int32_t m_thumbHeight;
    TJobRunner m_runner;
};

}  // namespace loopsmith
