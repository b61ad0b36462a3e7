#include <gtest/gtest.h>

#include <numeric>
#include <thread>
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

    // A reader that stopped: the newest give way up to twice the capacity, then what comes
    // is lost until it reads again.
    queue.Push(Ramp(300, 8));
    queue.Push(Ramp(308, 8));
    EXPECT_EQ(queue.Push(Ramp(316, 8)), 10u);
    ASSERT_TRUE(queue.TryPop(all));
    EXPECT_EQ(all, Ramp(306, 10));
    queue.Push(Ramp(400, 4));
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, Ramp(400, 4));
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

// The device's thread and the media thread: every sample arrives once and in order, and a
// reader that sleeps is woken by the writer (each Pop would otherwise wait out its 5 s).
TEST(SampleQueue, HandsSamplesOverBetweenThreadsInOrder) {
    constexpr std::size_t kBlocks = 3000;
    constexpr std::size_t kBlock = 80;
    SampleQueue queue(kBlocks * kBlock);  // room for all: nothing gives way
    std::thread writer([&] {
        std::vector<std::int16_t> block(kBlock);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            std::iota(block.begin(), block.end(), static_cast<std::int16_t>(i * kBlock));
            queue.Push(block);
            if (i % 8 == 0) {
                std::this_thread::yield();
            }
        }
    });
    std::vector<std::int16_t> block(kBlock);
    int wrong = 0;
    int late = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kBlocks; ++i) {
        if (!queue.Pop(block, 5s)) {
            ++late;
            continue;
        }
        wrong += block != Ramp(static_cast<int>(i * kBlock), kBlock) ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(late, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(SampleQueue, CloseWakesAReaderWaitingOnAnotherThread) {
    SampleQueue queue(100);
    std::atomic<bool> popped{true};
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        std::vector<std::int16_t> out(8);
        popped = queue.Pop(out, 10s);
    });
    std::this_thread::sleep_for(20ms);
    queue.Close();
    reader.join();
    EXPECT_FALSE(popped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace dialer::mediaengine
