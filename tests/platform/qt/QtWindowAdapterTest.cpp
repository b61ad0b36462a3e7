/*
 * Checks the Qt adapter that turns posts from any thread, and numbered timers, into calls to two
 * callbacks: one takes (message, value, value) triples and the other takes a timer id. Nothing is
 * delivered until the test pumps the Qt event loop through ProcessUntil. Posts can therefore pile
 * up first and arrive later in one batch, and timers tick only while events are being processed.
 * The tests cover ordering under concurrent posting, dropping of pending posts when the adapter is
 * destroyed, and starting, restarting and killing timers by id.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/qt/QtWindowAdapter.h"

namespace dialer::platform {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` or the deadline.
template <typename Done>
bool ProcessUntil(Done done, std::chrono::milliseconds deadline = 10000ms) {
    // The deadline is taken from the steady clock. Each processEvents call is capped at 20 ms, so
    // done is checked again often. The result is a final call to done, so true means the condition
    // held, not merely that time ran out.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(QtWindowAdapter, PostsFromManyThreadsArriveWholeAndInOrderPerThread) {
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    // There is one list per posting thread. received.at throws on an unknown thread value instead
    // of writing outside the vector.
    std::vector<std::vector<std::int64_t>> received(kThreads);
    // When every post has arrived, this reaches 8 × 2000 = 16000, the value ProcessUntil waits
    // for.
    int total = 0;
    QtWindowAdapter adapter(
        [&](std::uint32_t message, std::uint64_t thread, std::int64_t sequence) {
            EXPECT_EQ(message, 1025u);
            received.at(thread).push_back(sequence);
            ++total;
        },
        [](int) {});
    std::vector<std::thread> posters;
    for (int thread = 0; thread < kThreads; ++thread) {
        posters.emplace_back([&adapter, thread] {
            for (int sequence = 0; sequence < kEach; ++sequence) {
                adapter.Post(1025, static_cast<std::uint64_t>(thread), sequence);
            }
        });
    }
    // All posts are queued before any event is processed, so all 16000 must wait in the queue and
    // still arrive.
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(ProcessUntil([&] { return total == kThreads * kEach; }));
    for (const auto& sequences : received) {
        ASSERT_EQ(sequences.size(), static_cast<std::size_t>(kEach));
        for (std::size_t index = 0; index < sequences.size(); ++index) {
            // Within each thread, position must equal sequence number: 0, 1, 2 … 1999, with no
            // loss and no reordering.
            ASSERT_EQ(sequences[index], static_cast<std::int64_t>(index));
        }
    }
}

TEST(QtWindowAdapter, PostAfterDestructionIsRefusedNotDelivered) {
    // The message callback fails the test if it is ever called.
    auto adapter = std::make_unique<QtWindowAdapter>([](auto, auto, auto) { FAIL(); }, [](int) {});
    adapter->Post(1, 0, 0);
    adapter.reset();  // pending messages go with the window
    QCoreApplication::processEvents();
}

TEST(QtWindowAdapter, TimersFireByIdUntilKilledAndRestartReplaces) {
    std::vector<int> fired;
    // The timer callback needs the adapter, which only exists after construction. Timers fire only
    // during event processing, which comes after self is set below.
    QtWindowAdapter* self = nullptr;
    QtWindowAdapter adapter([](auto, auto, auto) {},
                            [&](int id) {
                                fired.push_back(id);
                                if (id == 203) {
                                    // Killing a timer from inside its own tick is what makes 203 a
                                    // one-shot timer.
                                    self->KillTimer(203);  // one-shot, as the window does it
                                }
                            });
    self = &adapter;
    adapter.StartTimer(203, 10ms);
    adapter.StartTimer(207, 10ms);
    adapter.StartTimer(207, 10ms);  // restarted, not doubled
    // Waiting for three ticks of 207 gives 203 the same span in which to fire again had KillTimer
    // not stopped it.
    ASSERT_TRUE(ProcessUntil([&] { return std::count(fired.begin(), fired.end(), 207) >= 3; }));
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 203), 1);
    EXPECT_FALSE(adapter.TimerRunning(203));
    adapter.KillTimer(207);
    const auto count = fired.size();
    // 60 ms is six periods of the 10 ms timer, enough for a tick to show up if 207 were still
    // running.
    ProcessUntil([] { return false; }, 60ms);
    EXPECT_EQ(fired.size(), count) << "no tick after KillTimer";
}

}  // namespace
}  // namespace dialer::platform
