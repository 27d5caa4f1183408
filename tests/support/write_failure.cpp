/*
 * Implements the two failure sources declared with it: TFileSizeLimit lowers the process's soft
 * RLIMIT_FSIZE and ignores SIGXFSZ for its lifetime, then restores both, and TFailingStream keeps
 * written bytes in a TMemoryStream and throws a disk-full EFileError once its byte budget is
 * spent.
 */
#include "support/write_failure.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "support/test_support.h"

namespace loopsmith::test {

TFileSizeLimit::TFileSizeLimit(uint64_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_soft = limit.rlim_cur;
    // The old handler is kept for the destructor; with SIGXFSZ ignored, a write past the limit
    // returns an error instead of ending the process.
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves and the hard limit stays, so the destructor may raise it back
    // without privilege.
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
    // Room is measured from the current position and clamps at zero: a budget of 100 with position
    // 120 leaves room 0.
    const size_t room = m_budget - std::min(m_budget, written);
    if (count > room) {
        // The part that fits is kept before the throw, as a nearly full disk would take it.
        m_bytes.Write(buffer, room);
        throw EFileError("failing-stream", "No space left on device");
    }
    return m_bytes.Write(buffer, count);
}

void TFailingStream::Flush() {
    if (m_failFlush) throw EFileError("failing-stream", "No space left on device");
}

void AddPhotoFrames(TGifAnimationWriter& writer, int32_t w, int32_t h, uint32_t frames) {
    TIOParams params;
    for (uint32_t k = 0; k < frames; ++k) {
        bool abort = false;
        TProgressContext ctx(abort);
        writer.AddFrame(MakePhotoLike(w, h, k + 1), params, ctx);
    }
}

}  // namespace loopsmith::test
