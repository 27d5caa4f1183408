#pragma once
// Playback frames rendered off the window's thread, exactly as the export
// renders them.

#include <QImage>
#include <QObject>

#include <vector>

#include "app/jobs/job_runner.h"
#include "imaging/read_status.h"
#include "render/export.h"

namespace loopsmith {

class TRenderJob : public QObject {
    Q_OBJECT
public:
    // `checkedEntries`: the entries to render, in list order.
    TRenderJob(std::vector<TFrameListEntry> checkedEntries, TExportSettings settings, QObject* parent = nullptr);
    ~TRenderJob() override;  // cancels and waits for the worker
    void Start();
    // Stops before the next entry, or inside a video's open or frame.
    void Cancel();

signals:  // all delivered on the thread that owns the job
    // k indexes checkedEntries; a frame that fails to render is not sent.
    void FrameRendered(int k, QImage image);
    void Progress(int done, int total);
    void Finished(bool cancelled, int failures);

public:
    // The first entry that failed (an index into checkedEntries, -1 for a
    // failure outside any entry) and why; read once Finished has come.
    int FirstFailure() const { return m_firstFailure; }
    const TReadStatus& FirstReason() const { return m_firstReason; }

private:
    void run();

    std::vector<TFrameListEntry> m_entries;
    TExportSettings m_settings;
    int m_firstFailure = -1;
    TReadStatus m_firstReason;
    TJobRunner m_runner;
};

}  // namespace loopsmith
