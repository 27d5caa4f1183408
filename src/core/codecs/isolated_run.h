#pragma once
// A decode step run in a child process, for libraries that crash, assert or
// hang on damaged data: whatever the library does there, this process only
// sees the bytes the step sent, or their end.
// Thread-safe: each run belongs to the thread that made it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#define LOOPSMITH_HAS_FORK 1
#endif

namespace loopsmith {

// Hands bytes to the reading side; false when they cannot be delivered.
using TByteSink = std::function<bool(const void* bytes, size_t count)>;

class TIsolatedRun {
public:
    // The step gets a sink for its output and returns whether it succeeded.
    // It runs in a forked child where fork exists, else here and now, into
    // memory. In the child it sees a copy of this process's memory.
    using Step = std::function<bool(const TByteSink& sink)>;

    // A child silent for this long is taken as hung.
    static constexpr int kQuietLimitMs = 20000;

    explicit TIsolatedRun(const Step& step, int quietLimitMs = kQuietLimitMs);
    ~TIsolatedRun();  // ends the child if it still runs
    TIsolatedRun(const TIsolatedRun&) = delete;
    TIsolatedRun& operator=(const TIsolatedRun&) = delete;

    // Exactly `count` bytes of the step's output, in order; false when the
    // output ends first, the child died or stayed silent too long.
    bool Read(void* buffer, size_t count);

private:
#if LOOPSMITH_HAS_FORK
    int m_fd = -1;
    long m_pid = -1;
    int m_quietLimitMs = kQuietLimitMs;
#else
    std::vector<uint8_t> m_output;
    size_t m_readPos = 0;
#endif
};

}  // namespace loopsmith
