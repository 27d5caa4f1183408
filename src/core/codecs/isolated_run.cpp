#include "codecs/isolated_run.h"

#include <algorithm>
#include <cstring>

#if LOOPSMITH_HAS_FORK
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace loopsmith {

#if LOOPSMITH_HAS_FORK

namespace {

bool writeAll(int fd, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t put = write(fd, p, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

// The child dies quietly: no crash handler of a sanitizer or fuzzer, and
// no library message on the terminal. _exit skips the parent's atexit work
// and stdio buffers.
[[noreturn]] void runChild(int readEnd, int writeEnd, const TIsolatedRun::Step& step) {
    close(readEnd);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) std::signal(sig, SIG_DFL);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    bool ok = false;
    try {
        ok = step([writeEnd](const void* bytes, size_t count) { return writeAll(writeEnd, bytes, count); });
    } catch (...) {
        ok = false;
    }
    _exit(ok ? 0 : 1);
}

}  // namespace

TIsolatedRun::TIsolatedRun(const Step& step, int quietLimitMs) : m_quietLimitMs(quietLimitMs) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Programs this process starts later must not hold the pipe open.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) runChild(fds[0], fds[1], step);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    m_fd = fds[0];
    m_pid = pid;
}

TIsolatedRun::~TIsolatedRun() {
    if (m_fd >= 0) close(m_fd);
    if (m_pid <= 0) return;
    kill(static_cast<pid_t>(m_pid), SIGKILL);
    int status = 0;
    while (waitpid(static_cast<pid_t>(m_pid), &status, 0) < 0 && errno == EINTR) {
    }
}

bool TIsolatedRun::Read(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        if (m_fd < 0) return false;
        pollfd waiting{m_fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, m_quietLimitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = read(m_fd, p, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

#else

TIsolatedRun::TIsolatedRun(const Step& step, int) {
    const TByteSink sink = [this](const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        m_output.insert(m_output.end(), p, p + count);
        return true;
    };
    step(sink);
}

TIsolatedRun::~TIsolatedRun() = default;

bool TIsolatedRun::Read(void* buffer, size_t count) {
    if (count > m_output.size() - m_readPos) return false;
    std::memcpy(buffer, m_output.data() + m_readPos, count);
    m_readPos += count;
    return true;
}

#endif

}  // namespace loopsmith
