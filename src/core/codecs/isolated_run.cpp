/*
 * Runs a step and hands its output to a reader. Where fork exists, the step runs in a forked child
 * that writes into a pipe. Otherwise it runs at once, and its output is kept in memory. The
 * constructor starts the run, and Read pulls exactly the bytes asked for. In the fork build, each
 * wait is bounded by the quiet limit and the optional deadline, and learnHowItEnded reaps the
 * child and classifies how it ended once the output stops. m_failure is shared state: once set,
 * every later Read in the fork build fails at once. The destructor kills and reaps any child still
 * recorded.
 */
#include "codecs/isolated_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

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

// Retries writes that a signal interrupted and loops over short writes. A write that returns zero
// or another error gives false, so the step learns that its output was lost.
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
    // Default actions make a fault end the child by its signal, which the parent reports as
    // Crashed.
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
    // Exit status 0 or 1 is what lets the parent tell ShortOutput from StepFailed.
    _exit(ok ? 0 : 1);
}

int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TIsolatedRun::TIsolatedRun(const Step& step, int quietLimitMs, int totalLimitMs) : m_quietLimitMs(quietLimitMs) {
    if (totalLimitMs > 0) m_deadlineMs = steadyNowMs() + totalLimitMs;
    int fds[2];
    // Without a pipe, m_fd stays -1, and the first Read reports CannotStart.
    if (pipe(fds) != 0) return;
    // Programs this process starts later must not hold the pipe open.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) runChild(fds[0], fds[1], step);
    // The parent must drop its write end: otherwise the pipe never reaches end-of-file, even after
    // the child exits.
    close(fds[1]);
    // When fork fails, both ends are closed and m_pid stays -1.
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
    // A child that already exited but is not yet reaped is unaffected by the kill; the wait then
    // collects it. A reaped child has m_pid -1 and returned above.
    kill(static_cast<pid_t>(m_pid), SIGKILL);
    int status = 0;
    while (waitpid(static_cast<pid_t>(m_pid), &status, 0) < 0 && errno == EINTR) {
    }
}

// The output ended: the child has exited or is about to, and its status
// tells a crash from a step that failed or sent too little.
void TIsolatedRun::learnHowItEnded() {
    m_failure = TRunFailure::ShortOutput;
    if (m_pid <= 0) return;
    const auto pid = static_cast<pid_t>(m_pid);
    int status = 0;
    pid_t ended = 0;
    // A child that closed its output without exiting is not waited for long.
    for (int tries = 0; tries < 200 && ended == 0; ++tries) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) ended = 0;
        if (ended == 0) usleep(10'000);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;  // reaped: its number may belong to another process soon
    // If waiting failed, or the child exited with status 0, the failure stays ShortOutput.
    if (ended <= 0) return;
    if (WIFSIGNALED(status)) {
        m_failure = TRunFailure::Crashed;
        m_signal = WTERMSIG(status);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        m_failure = TRunFailure::StepFailed;
    }
}

bool TIsolatedRun::Read(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        if (m_failure != TRunFailure::None) return false;
        if (m_fd < 0) {
            m_failure = TRunFailure::CannotStart;
            return false;
        }
        int waitMs = m_quietLimitMs;
        // The wait is the shorter of the quiet limit and the time left. With a 20000 ms quiet
        // limit and 500 ms to the deadline, it waits 500 ms; a passed deadline gives 0, which
        // skips poll and counts as a timeout.
        if (m_deadlineMs > 0) waitMs = static_cast<int>(std::clamp<int64_t>(m_deadlineMs - steadyNowMs(), 0, waitMs));
        pollfd waiting{m_fd, POLLIN, 0};
        const int ready = waitMs > 0 ? poll(&waiting, 1, waitMs) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            m_failure = TRunFailure::TimedOut;
            kill(static_cast<pid_t>(m_pid), SIGKILL);  // stop its work now; the destructor reaps it
            return false;
        }
        // A zero read means end-of-file, also after poll reports a hang-up.
        const ssize_t got = ready > 0 ? read(m_fd, p, count) : -1;
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            learnHowItEnded();
            return false;
        }
        p += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

#else

// Both limits are ignored: the step runs to completion on this thread before the constructor
// returns.
TIsolatedRun::TIsolatedRun(const Step& step, int, int) {
    const TByteSink sink = [this](const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        m_output.insert(m_output.end(), p, p + count);
        return true;
    };
    m_stepOk = step(sink);
}

TIsolatedRun::~TIsolatedRun() = default;

bool TIsolatedRun::Read(void* buffer, size_t count) {
    // m_readPos never exceeds the size, so the subtraction cannot wrap. With 10 bytes kept and 8
    // read, asking for 4 fails.
    if (count > m_output.size() - m_readPos) {
        m_failure = m_stepOk ? TRunFailure::ShortOutput : TRunFailure::StepFailed;
        return false;
    }
    std::memcpy(buffer, m_output.data() + m_readPos, count);
    m_readPos += count;
    return true;
}

#endif

std::string TIsolatedRun::FailureText() const {
    switch (m_failure) {
        case TRunFailure::None: return {};
        case TRunFailure::CannotStart: return "could not start a process of its own";
        case TRunFailure::TimedOut: return "ran out of time";
        case TRunFailure::Crashed: {
            // strsignal may give no name, and the text then shows the number alone.
            const char* name = strsignal(m_signal);
            return "crashed (signal " + std::to_string(m_signal) + (name ? std::string(", ") + name : "") + ")";
        }
        case TRunFailure::StepFailed: return "failed";
        case TRunFailure::ShortOutput: return "ended its output early";
    }
    return {};
}

}  // namespace loopsmith
