#pragma once
// The thread under a job: one worker thread per run, a cancel flag it
// polls, and the way results travel back to the thread that owns the job.

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace loopsmith {

class TJobRunner {
public:
    TJobRunner() = default;
    ~TJobRunner() { Stop(); }
    TJobRunner(const TJobRunner&) = delete;
    TJobRunner& operator=(const TJobRunner&) = delete;

    // Runs `work` on a new thread; a second call while a run exists is
    // ignored. `work` must not throw.
    bool Start(std::function<void()> work);
    bool Started() const { return m_thread.joinable(); }
    void Cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    const std::atomic<bool>* CancelFlag() const { return &m_cancel; }
    // Cancels and waits for the thread; only for destructors.
    void Stop();

private:
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

// Queues `fn` to run on `owner`'s thread. When the owner is destroyed first,
// Qt drops the call.
template <class Fn>
void PostToOwner(QObject* owner, Fn&& fn) {
    QMetaObject::invokeMethod(owner, std::forward<Fn>(fn), Qt::QueuedConnection);
}

}  // namespace loopsmith
