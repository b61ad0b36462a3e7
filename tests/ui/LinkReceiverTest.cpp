/*
 * Checks that the link receiver hands its start link to the number callback only once the Qt event
 * loop runs. It also checks that links handed off through the shared path by another start are
 * confirmed, with only a number reaching the callback. ProcessEventsUntil turns the event loop in
 * slices of at most 20 ms until the condition holds or the time is up.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "app/LinkHandOff.h"
#include "support/TempFolder.h"
#include "ui/LinkReceiver.h"

namespace dialer::ui {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` or the time is up.
template <typename Done>
void ProcessEventsUntil(Done done, std::chrono::milliseconds time = 5s) {
    // Uses the steady clock, so changes to the wall clock cannot stretch or cut the wait.
    const auto end = std::chrono::steady_clock::now() + time;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(LinkReceiver, StartLinkAndHandedOverLinksReachTheNumberBox) {
    dialer::test::TempFolder folder;
    const auto path = folder / "links";
    std::vector<std::string> numbers;
    // Traced by the checks below, this start link reaches the box as "+4420".
    LinkReceiver receiver(path, "sip:+44%2020@127.0.0.1",
                          [&](const std::string& number) { numbers.push_back(number); });
    EXPECT_TRUE(numbers.empty()) << "the start link waits for the event loop";
    ProcessEventsUntil([&] { return !numbers.empty(); });
    EXPECT_EQ(numbers, std::vector<std::string>{"+4420"});

    // Another start's links: a name is confirmed but puts nothing into the box.
    for (const char* link : {"sip:alice@example.com", "tel:600"}) {
        // The hand-off runs on another thread because its confirmation needs this thread's event
        // loop, which the next line keeps turning until the future is ready.
        auto sent = std::async(std::launch::async, [&] { return app::HandOffLink(path, link); });
        ProcessEventsUntil([&] { return sent.wait_for(0s) == std::future_status::ready; });
        EXPECT_TRUE(sent.get()) << link;
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"+4420", "600"}));
}

}  // namespace
}  // namespace dialer::ui
