#pragma once

// What the session writes about calls: the end-of-call record of the call log, and the
// redial list of numbers that were reached.

#include <string>

namespace dialer::app {

struct CallSummary {
    int direction = 0;  // 1 outgoing, 2 incoming
    std::string number;
    long long startSeconds = 0;  // 0 when the call never connected
    long long endSeconds = 0;
};

class CallHistory {
public:
    virtual ~CallHistory() = default;
    virtual bool RecordCallEnd(const CallSummary& call) = 0;

    virtual void AddRedial(const std::string& number) = 0;
    virtual bool LoadRedial() = 0;
    virtual bool SaveRedial() = 0;
};

}  // namespace dialer::app
