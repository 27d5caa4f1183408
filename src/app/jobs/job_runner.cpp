/*
 * Keeps at most one worker thread per runner.
 */
#include "app/jobs/job_runner.h"

#include <system_error>

namespace loopsmith {

bool TJobRunner::Start(std::function<void()> work) {
    if (m_thread.joinable()) return false;
    try {
        m_thread = std::thread(std::move(work));
    } catch (const std::system_error&) {
        // When thread creation fails, the runner stays unstarted, so Start can be tried again.
        return false;
    }
    return true;
}

void TJobRunner::Stop() {
    Cancel();
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace loopsmith
