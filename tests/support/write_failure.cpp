#include "support/write_failure.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace loopsmith::test {

TFileSizeLimit::TFileSizeLimit(uint64_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_soft = limit.rlim_cur;
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

TFileSizeLimit::~TFileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_soft;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_signal);
}

size_t TFailingStream::Write(const void* buffer, size_t count) {
    const size_t written = static_cast<size_t>(m_bytes.Position());
    const size_t room = m_budget - std::min(m_budget, written);
    if (count > room) {
        m_bytes.Write(buffer, room);
        throw EFileError("failing-stream", "No space left on device");
    }
    return m_bytes.Write(buffer, count);
}

void TFailingStream::Flush() {
    if (m_failFlush) throw EFileError("failing-stream", "No space left on device");
}

}  // namespace loopsmith::test
