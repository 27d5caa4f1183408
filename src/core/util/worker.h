#pragma once
// One background thread that runs one job at a time. Starting a thread per
// job costs tens of microseconds and a fresh stack and heap arena; work
// handed over every frame keeps one thread instead.
// Thread-safe: Run and Wait come from the owner's thread; the job runs on the worker's thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace loopsmith {

class TWorker {
public:
    TWorker() = default;
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Starts `job` on the worker's thread once the previous job is done.
    // Returns false, without running it, when no thread can be started.
    // The job must not throw.
    bool Run(std::function<void()> job);
    // Returns once the job last started has finished.
    void Wait();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace loopsmith
