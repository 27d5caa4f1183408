/*
 * Runs jobs on one lazily started thread that sleeps on m_changed until m_busy or m_stop is set.
 * Run waits for the previous job before handing over the next under the mutex. The destructor sets
 * m_stop and joins; a job already handed over still runs, since loop checks m_busy first.
 */
#include "util/worker.h"

#include <system_error>
#include <utility>

namespace loopsmith {

TWorker::~TWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool TWorker::Run(std::function<void()> job) {
    Wait();
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
    return true;
}

void TWorker::Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
}

void TWorker::loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_busy || m_stop; });
        if (!m_busy) return;
        // Moved out and run unlocked so Run and Wait can take the mutex; it is destroyed before
        // m_busy clears, so its captures are released when Wait returns.
        std::function<void()> job = std::move(m_job);
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace loopsmith
