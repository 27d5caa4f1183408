#pragma once
// "Save as" off the window's thread: the export runs on a worker with its
// own work view and can be cancelled between entries.

#include <QObject>
#include <QString>

#include <vector>

#include "app/jobs/job_runner.h"
#include "render/export.h"

namespace loopsmith {

class TExportJob : public QObject {
    Q_OBJECT
public:
    TExportJob(std::vector<TFrameListEntry> list, QString output, TExportSettings settings,
               QObject* parent = nullptr);
    ~TExportJob() override;  // cancels and waits for the worker
    void Start();
    // Stops before the next entry, or inside a video's open or frame; the
    // target file stays as it was.
    void Cancel();
    const QString& Output() const { return m_output; }

signals:  // all delivered on the thread that owns the job
    // total is the number of checked entries, so the bar ends full.
    void Progress(int done, int total);
    void Finished(TExportReport report);

private:
    void run();

    std::vector<TFrameListEntry> m_list;
    QString m_output;
    TExportSettings m_settings;
    TJobRunner m_runner;
};

}  // namespace loopsmith

Q_DECLARE_METATYPE(loopsmith::TExportReport)
