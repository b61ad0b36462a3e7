#pragma once

// What the session writes about calls: the end-of-call record of the call log, and the
// redial list of numbers that were reached.

#include <cstdint>
#include <filesystem>
#include <string>

namespace dialer::app {

struct CallSummary {
    int direction = 0;  // 1 outgoing, 2 incoming
    std::string number;
    long long setUpSeconds = 0;  // when the call was placed or presented
    long long startSeconds = 0;  // 0 when the call never connected
    long long endSeconds = 0;
    std::int32_t talkSeconds = 0;   // seconds the call timer ran
    std::int32_t graceSeconds = 0;  // a shorter call counts as no call
    double ratePerMinute = 0;       // 0 when no rate arrived
    std::string currency;
    std::string destination;  // empty when no rate arrived
    std::string rateText;     // "%s %.2f" of currency and rate; empty when no rate arrived
};

class CallHistory {
public:
    virtual ~CallHistory() = default;
    virtual bool RecordCallEnd(const CallSummary& call) = 0;
    // The current user's call log file.
    virtual std::filesystem::path LogFile() const = 0;

    virtual void AddRedial(const std::string& number) = 0;
    virtual bool LoadRedial() = 0;
    virtual bool SaveRedial() = 0;
};

}  // namespace dialer::app
