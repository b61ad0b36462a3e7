#pragma once

// Stand-ins for parts of the main window that later work supplies. Each one does
// nothing and reports that it did nothing; none claims success.
//   UnconfiguredAccountService   no web service address: logins end in the login error
//   CallHistoryNotKept       no call log, redial numbers kept in memory only

#include <string>
#include <vector>

#include "app/AccountService.h"
#include "app/CallHistory.h"

namespace dialer::app {

class UnconfiguredAccountService final : public AccountService {
public:
    std::string ServiceAddress() const override { return {}; }
    void PrepareLogin() override {}
    bool SendLogin(unsigned /*doneMessage*/) override { return false; }
    LoginOutcome ReadLoginAnswer() override { return {}; }
    bool RequestBalance() override { return false; }
    bool RequestRate(const std::string& /*number*/) override { return false; }
};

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
