/*
 * Tests the EventQueue bound and the TimerQueue passes with a FakeClock, so due times depend only
 * on Advance calls. The fixture hands the clock's function to the timer queue; each test schedules
 * events, calls RunPass to move due timers to the fired list and drains that list with PopFired.
 */
#include <gtest/gtest.h>

#include "sip/EventQueue.h"
#include "sip/SipTestSupport.h"
#include "sip/TimerQueue.h"

namespace dialer::sip {
namespace {

using namespace testing;

// Builds a heap event with only kind and text set; its other fields keep their defaults.
std::unique_ptr<StackEvent> Event(int kind, std::string text = {}) {
    auto event = std::make_unique<StackEvent>();
    event->kind = kind;
    event->text = std::move(text);
    return event;
}

TEST(EventQueue, ABoundedQueueDropsItsOldestEventsAndCountsThem) {
    // With a bound of 3, pushing kinds 1 to 5 drops kinds 1 and 2 and leaves 3, 4 and 5 in order.
    EventQueue queue(3);
    for (int kind = 1; kind <= 5; ++kind) {
        queue.Push(Event(kind));
    }
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.Dropped(), 2u);
    for (int kind = 3; kind <= 5; ++kind) {
        EXPECT_EQ(queue.Pop()->kind, kind);
    }
    EXPECT_FALSE(queue.Pop());

    // A default-constructed queue has no bound.
    EventQueue unbounded;
    for (int n = 0; n < 5000; ++n) {
        unbounded.Push(Event(2));
    }
    EXPECT_EQ(unbounded.Size(), 5000u);
    EXPECT_EQ(unbounded.Dropped(), 0u);
}

class TimerPasses : public ::testing::Test {
protected:
    std::vector<std::string> Fired() {
        std::vector<std::string> texts;
        while (auto timer = timers.PopFired()) {
            texts.push_back(timer->text);
        }
        return texts;
    }

    FakeClock clock;
    TimerQueue timers{clock.Function()};
};

TEST_F(TimerPasses, FireAtMostTwoDueTimersPerPassInScheduleOrder) {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        timers.Schedule(Event(5, name), 0);
    }
    timers.RunPass();  // nothing pending yet: the new timers move in, then one fires
    EXPECT_EQ(Fired(), (std::vector<std::string>{"a"}));
    // From then on each pass fires at most two, so five timers take three passes.
    timers.RunPass();
    EXPECT_EQ(Fired(), (std::vector<std::string>{"b", "c"}));
    timers.RunPass();
    EXPECT_EQ(Fired(), (std::vector<std::string>{"d", "e"}));
    timers.RunPass();
    EXPECT_TRUE(Fired().empty());
}

TEST_F(TimerPasses, DueTimesAreWholeSecondsOfTheClock) {
    timers.Schedule(Event(10, "ten"), 10);
    timers.Schedule(Event(8, "soon"), 1);
    timers.RunPass();
    EXPECT_TRUE(Fired().empty());
    EXPECT_EQ(timers.PendingCount(), 2u);

    clock.Advance(1);
    // The timer due after 1 second fires once the clock has moved exactly 1.
    timers.RunPass();
    EXPECT_EQ(Fired(), (std::vector<std::string>{"soon"}));
    clock.Advance(8);
    timers.RunPass();
    EXPECT_TRUE(Fired().empty()) << "9 of 10 seconds";
    clock.Advance(1);
    timers.RunPass();
    EXPECT_EQ(Fired(), (std::vector<std::string>{"ten"}));
}

TEST_F(TimerPasses, AFiredTimerKeepsItsFields) {
    auto timer = Event(static_cast<int>(Timer::Retransmission), "INVITE sip:...");
    timer->callId = "c0ffee";
    timer->retransmissionTag = 1;
    timers.Schedule(std::move(timer), 4);
    clock.Advance(4);
    timers.RunPass();
    const auto fired = timers.PopFired();
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->kind, 5);
    EXPECT_EQ(fired->callId, "c0ffee");
    EXPECT_EQ(fired->retransmissionTag, 1);
    EXPECT_EQ(fired->dueTime, 1'700'000'004);
}

TEST_F(TimerPasses, StopDropsPendingTimers) {
    timers.Schedule(Event(11), 30);
    timers.RunPass();
    timers.Schedule(Event(12), 15);
    // Stop clears both the timer already moved in by RunPass and the one only scheduled.
    timers.Stop();
    EXPECT_EQ(timers.PendingCount(), 0u);
    clock.Advance(60);
    timers.RunPass();
    EXPECT_FALSE(timers.PopFired());
}

}  // namespace
}  // namespace dialer::sip
