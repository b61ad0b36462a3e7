#pragma once

// Stand-ins for parts of the main window that later work supplies. Each one does
// nothing and reports that it did nothing; none claims success.
//   UnconfiguredAccountService   no web service address: logins end in the login error

#include <string>

#include "app/AccountService.h"

namespace dialer::app {

class UnconfiguredAccountService final : public AccountService {
public:
    std::string ServiceAddress() const override { return {}; }
    void PrepareLogin() override {}
    bool SendLogin(unsigned /*doneMessage*/) override { return false; }
    LoginOutcome ReadLoginAnswer() override { return {}; }
    bool RequestBalance() override { return false; }
    bool RequestRate(const std::string& /*number*/, std::int32_t /*transId*/) override {
        return false;
    }
    bool LastTransferSucceeded() const override { return false; }
};

}  // namespace dialer::app
