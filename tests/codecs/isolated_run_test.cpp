#include "codecs/isolated_run.h"

#include <gtest/gtest.h>

#include <chrono>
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
// output end.
TEST(IsolatedRun, ACrashThrowOrHangInTheStepEndsTheOutput) {
    struct Case {
        const char* name;
        TIsolatedRun::Step step;
    };
    const Case cases[] = {
        {"abort", [](const TByteSink& sink) { sink("ab", 2); std::abort(); return true; }},
        {"segfault", [](const TByteSink& sink) {
             sink("ab", 2);
             volatile int* nowhere = nullptr;
             return *nowhere == 0;
         }},
        {"throw", [](const TByteSink& sink) -> bool { sink("ab", 2); throw std::runtime_error("no"); }},
        {"hang", [](const TByteSink& sink) {
             sink("ab", 2);
             std::this_thread::sleep_for(std::chrono::seconds(30));
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        TIsolatedRun run(c.step, 300);
        char bytes[3] = {};
        EXPECT_TRUE(run.Read(bytes, 2));
        EXPECT_FALSE(run.Read(bytes, 1));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}
#endif

}  // namespace
}  // namespace loopsmith
