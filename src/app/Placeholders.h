#pragma once

// Stand-ins for parts of the main window that later work supplies. Each one does
// nothing and reports that it did nothing; none claims success.
//   CallHistoryNotKept       no call log, redial numbers kept in memory only

#include <string>
#include <vector>

#include "app/CallHistory.h"

namespace dialer::app {

class CallHistoryNotKept final : public CallHistory {
public:
    bool RecordCallEnd(const CallSummary& /*call*/) override { return false; }
    void AddRedial(const std::string& number) override { redial_.push_back(number); }
    bool LoadRedial() override { return false; }
    bool SaveRedial() override { return false; }

private:
    std::vector<std::string> redial_;
};

}  // namespace dialer::app
