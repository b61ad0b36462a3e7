#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "SampleQueue.h"

namespace dialer::mediaengine {
namespace {

using namespace std::chrono_literals;

std::vector<std::int16_t> Ramp(int from, std::size_t count) {
    std::vector<std::int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), static_cast<std::int16_t>(from));
    return samples;
}

// Samples come out in order across the end of the ring, and the newest win when it is full.
TEST(SampleQueue, KeepsOrderAcrossTheRingAndDropsTheOldestWhenFull) {
    SampleQueue queue(10);
    std::vector<std::int16_t> out(4);
    int next = 0;
    for (int round = 0; round < 7; ++round) {  // 7 * 4 samples through a ring of 10
        queue.Push(Ramp(next, 4));
        ASSERT_TRUE(queue.TryPop(out));
        EXPECT_EQ(out, Ramp(next, 4));
        next += 4;
    }
    EXPECT_EQ(queue.Push(Ramp(100, 8)), 8u);
    EXPECT_EQ(queue.Push(Ramp(108, 6)), 10u);  // 14 pushed: 100..103 give way
    EXPECT_EQ(queue.Size(), 10u);
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, Ramp(104, 4));
    queue.Push(Ramp(200, 25));  // more than the ring holds: its last 10
    std::vector<std::int16_t> all(10);
    ASSERT_TRUE(queue.TryPop(all));
    EXPECT_EQ(all, Ramp(215, 10));

    queue.Push(Ramp(0, 9));
    queue.TrimTo(3);
    std::vector<std::int16_t> four(4);
    EXPECT_FALSE(queue.TryPop(four)) << "three left: nothing taken";
    std::vector<std::int16_t> three(3);
    ASSERT_TRUE(queue.TryPop(three));
    EXPECT_EQ(three, Ramp(6, 3));
}

TEST(SampleQueue, PopWaitsForEnoughSamplesAndEndsOnClose) {
    SampleQueue queue(100);
    std::vector<std::int16_t> out(8);
    queue.Push(Ramp(0, 5));
    EXPECT_FALSE(queue.Pop(out, 10ms)) << "five of eight";
    queue.Push(Ramp(5, 3));
    EXPECT_TRUE(queue.Pop(out, 10ms));
    EXPECT_EQ(out, Ramp(0, 8));
    queue.Push(Ramp(0, 8));
    queue.Close();
    EXPECT_FALSE(queue.Pop(out, 10ms));
    queue.Reset();
    EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
}  // namespace dialer::mediaengine
