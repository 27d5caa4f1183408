#pragma once
// One read for a command that shows what it finds (Properties, Get Size):
// the read runs on a worker and leaves a plain value where the command keeps
// it; the window applies that value once Finished arrives.

#include <QObject>

#include <atomic>
#include <functional>

#include "app/jobs/job_runner.h"

namespace loopsmith {

class TReadJob : public QObject {
    Q_OBJECT
public:
    // `read` gets the job's cancel flag for the video it may open; an
    // exception out of it ends the read with whatever it left.
    using TRead = std::function<void(const std::atomic<bool>* cancel)>;

    explicit TReadJob(TRead read, QObject* parent = nullptr);
    ~TReadJob() override;  // cancels and waits for the worker
    void Start();

signals:  // delivered on the thread that owns the job
    void Finished();

private:
    void run();

    TRead m_read;
    TJobRunner m_runner;
};

}  // namespace loopsmith
