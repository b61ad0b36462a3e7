#pragma once

// Runs the stack's NAT type tests one at a time on a thread of their own, so that neither
// the window's thread nor the SIP worker waits for one. A new test cancels the one in
// progress (through its stop token: its result no longer matters) and replaces one not
// yet started. Destruction cancels the test in progress and joins the thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace dialer::sip {

class NatTestThread {
public:
    using Test = std::function<void(std::stop_token)>;

    NatTestThread() = default;
    ~NatTestThread();
    NatTestThread(const NatTestThread&) = delete;
    NatTestThread& operator=(const NatTestThread&) = delete;

    void Run(Test test);
    // Cancels the test in progress and drops one not yet started.
    void Cancel();
    // Cancels as above and joins the thread; no test runs afterwards.
    void Stop();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable signal_;
    std::optional<Test> next_;
    std::stop_source running_;
    bool quit_ = false;
    std::thread thread_;  // started by the first test
};

}  // namespace dialer::sip
