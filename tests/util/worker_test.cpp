#include "util/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace loopsmith {
namespace {

// Each job sees everything the one before it did, and Wait sees the last.
TEST(TWorker, JobsRunOneAtATimeInOrder) {
    TWorker worker;
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(worker.Run([&seen, i] {
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            seen.push_back(i);
        }));
    }
    worker.Wait();
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST(TWorker, JobsRunOffTheCallersThread) {
    TWorker worker;
    std::thread::id first, second;
    worker.Run([&] { first = std::this_thread::get_id(); });
    worker.Run([&] { second = std::this_thread::get_id(); });
    worker.Wait();
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);
}

// A worker destroyed with a job running finishes it first.
TEST(TWorker, DestructionFinishesTheRunningJob) {
    std::atomic<bool> done = false;
    {
        TWorker worker;
        worker.Run([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        });
    }
    EXPECT_TRUE(done);
    TWorker idle;  // never started: nothing to join
    idle.Wait();
}

}  // namespace
}  // namespace loopsmith
