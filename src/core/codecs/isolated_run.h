#pragma once
// A decode step run in a child process, for libraries that crash, assert or
// hang on damaged data: whatever the library does there, this process only
// sees the bytes the step sent, or their end, and why they ended.
// Thread-safe: each run belongs to the thread that made it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#define LOOPSMITH_HAS_FORK 1
#endif

namespace loopsmith {

// Hands bytes to the reading side; false when they cannot be delivered.
using TByteSink = std::function<bool(const void* bytes, size_t count)>;

// Why a run's output ended before the reader had what it asked for.
enum class TRunFailure {
    None,
    CannotStart,  // no pipe or no child process
    TimedOut,     // silent too long, or past its whole time
    Crashed,      // ended by a signal
    StepFailed,   // the step returned false or threw
    ShortOutput,  // the step succeeded but sent less than was read
};

class TIsolatedRun {
public:
    // The step gets a sink for its output and returns whether it succeeded.
    // It runs in a forked child where fork exists, else here and now, into
    // memory. In the child it sees a copy of this process's memory.
    using Step = std::function<bool(const TByteSink& sink)>;

    // A child silent for this long is taken as hung.
    static constexpr int kQuietLimitMs = 20000;

    // `totalLimitMs` > 0 also bounds the whole run from its start: a child
    // that keeps sending a trickle cannot outrun that one.
    explicit TIsolatedRun(const Step& step, int quietLimitMs = kQuietLimitMs, int totalLimitMs = 0);
    ~TIsolatedRun();  // ends the child if it still runs
    TIsolatedRun(const TIsolatedRun&) = delete;
    TIsolatedRun& operator=(const TIsolatedRun&) = delete;

    // Exactly `count` bytes of the step's output, in order; false when the
    // output ends first, the child died or ran out of time (Failure says which).
    bool Read(void* buffer, size_t count);

    TRunFailure Failure() const { return m_failure; }
    // The signal that ended a crashed child.
    int Signal() const { return m_signal; }
    // The failure in English, e.g. "crashed (signal 11, Segmentation fault)".
    std::string FailureText() const;

private:
    TRunFailure m_failure = TRunFailure::None;
    int m_signal = 0;
#if LOOPSMITH_HAS_FORK
    void learnHowItEnded();
    int m_fd = -1;
    long m_pid = -1;
    int m_quietLimitMs = kQuietLimitMs;
    int64_t m_deadlineMs = 0;  // on the steady clock; 0 for none
#else
    std::vector<uint8_t> m_output;
    size_t m_readPos = 0;
    bool m_stepOk = false;
#endif
};

}  // namespace loopsmith
