#include "codecs/isolated_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace loopsmith {
namespace {

TEST(IsolatedRun, HandsOverWhatTheStepSentInOrder) {
    TIsolatedRun run([](const TByteSink& sink) {
        const std::string big(1 << 20, 'x');  // more than a pipe holds at once
        return sink("head", 4) && sink(big.data(), big.size()) && sink("tail", 4);
    });
    std::string head(4, 0), big(1 << 20, 0), tail(4, 0);
    ASSERT_TRUE(run.Read(head.data(), 4));
    ASSERT_TRUE(run.Read(big.data(), big.size()));
    ASSERT_TRUE(run.Read(tail.data(), 4));
    EXPECT_EQ(head + tail, "headtail");
    EXPECT_EQ(big, std::string(1 << 20, 'x'));
    char more = 0;
    EXPECT_FALSE(run.Read(&more, 1));
}

#if LOOPSMITH_HAS_FORK
// What a fragile library may do in the child; this process only sees the
// output end, and learns why it ended.
TEST(IsolatedRun, ACrashThrowOrHangInTheStepEndsTheOutputWithItsReason) {
    struct Case {
        const char* name;
        TIsolatedRun::Step step;
        TRunFailure failure;
    };
    const Case cases[] = {
        {"abort", [](const TByteSink& sink) { sink("ab", 2); std::abort(); return true; }, TRunFailure::Crashed},
        // Raised, not a null read: the sanitized build would stop a null
        // read itself and exit with a status.
        {"segfault",
         [](const TByteSink& sink) {
             sink("ab", 2);
             std::raise(SIGSEGV);
             return true;
         },
         TRunFailure::Crashed},
        {"throw", [](const TByteSink& sink) -> bool { sink("ab", 2); throw std::runtime_error("no"); },
         TRunFailure::StepFailed},
        {"false", [](const TByteSink& sink) { sink("ab", 2); return false; }, TRunFailure::StepFailed},
        {"short", [](const TByteSink& sink) { return sink("ab", 2); }, TRunFailure::ShortOutput},
        {"hang",
         [](const TByteSink& sink) {
             sink("ab", 2);
             std::this_thread::sleep_for(std::chrono::seconds(30));
             return true;
         },
         TRunFailure::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        TIsolatedRun run(c.step, 300);
        char bytes[3] = {};
        EXPECT_TRUE(run.Read(bytes, 2));
        EXPECT_EQ(run.Failure(), TRunFailure::None);
        EXPECT_FALSE(run.Read(bytes, 1));
        EXPECT_EQ(run.Failure(), c.failure) << run.FailureText();
        EXPECT_FALSE(run.FailureText().empty());
        EXPECT_FALSE(run.Read(bytes, 1));  // stays failed
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(IsolatedRun, ACrashNamesItsSignal) {
    TIsolatedRun run([](const TByteSink&) -> bool { std::abort(); });
    char byte = 0;
    EXPECT_FALSE(run.Read(&byte, 1));
    EXPECT_EQ(run.Failure(), TRunFailure::Crashed);
    EXPECT_EQ(run.Signal(), SIGABRT);
    EXPECT_NE(run.FailureText().find("signal " + std::to_string(SIGABRT)), std::string::npos) << run.FailureText();
}

// A child that keeps sending a little within every quiet period still
// meets the limit on its whole run.
TEST(IsolatedRun, ATrickleCannotOutrunTheTotalLimit) {
    const auto start = std::chrono::steady_clock::now();
    TIsolatedRun run(
        [](const TByteSink& sink) {
            for (;;) {
                if (!sink("x", 1)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        },
        300, 700);
    char byte = 0;
    while (run.Read(&byte, 1)) {
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.Failure(), TRunFailure::TimedOut);
    EXPECT_GE(took, std::chrono::milliseconds(650));
    EXPECT_LT(took, std::chrono::seconds(5));
}
#endif

}  // namespace
}  // namespace loopsmith
