#pragma once
// The preview's frame read off the window's thread: one frame of one file,
// handed back as a plain value. The window numbers its requests, so a result
// that a newer request has overtaken can be told apart and dropped.

#include <QObject>

#include <cstdint>
#include <filesystem>

#include "app/jobs/job_runner.h"
#include "imaging/io_params.h"
#include "imaging/read_status.h"
#include "imaging/raster.h"

namespace loopsmith {

class TPreviewJob : public QObject {
    Q_OBJECT
public:
    TPreviewJob(std::filesystem::path fileName, int32_t frameIndex, uint64_t generation, QObject* parent = nullptr);
    // Stops a video read in progress (within a fraction of a second) and
    // waits for the worker; other reads run to their end.
    ~TPreviewJob() override;
    void Start();

    uint64_t Generation() const { return m_generation; }
    // After Finished: whether the frame was read, the frame as loaded and
    // what the reader put in its parameter set.
    bool Ok() const { return m_ok; }
    const TReadStatus& Status() const { return m_status; }
    const std::filesystem::path& FileName() const { return m_fileName; }
    int32_t FrameIndex() const { return m_frameIndex; }
    const TRaster& Frame() const { return m_frame; }
    const TIOParams& Params() const { return m_params; }

signals:  // delivered on the thread that owns the job
    void Finished();

private:
    void run();

    std::filesystem::path m_fileName;
    int32_t m_frameIndex;
    uint64_t m_generation;
    bool m_ok = false;
    TReadStatus m_status;
    TRaster m_frame;
    TIOParams m_params;
    TJobRunner m_runner;
};

}  // namespace loopsmith
