#pragma once

// The service's web requests the session starts: login, balance and rate. Each request
// runs in the background and ends with a posted message.

#include <cstdint>
#include <string>

namespace dialer::app {

struct LoginOutcome {
    bool success = false;
    std::string didList;  // comma-separated numbers of the subscriber
};

class AccountService {
public:
    virtual ~AccountService() = default;

    // The web service address the skin supplies; empty when there is none.
    virtual std::string ServiceAddress() const = 0;
    // Resets the login state before a new login.
    virtual void PrepareLogin() = 0;
    // Sends the login request; its answer arrives as `doneMessage`.
    virtual bool SendLogin(unsigned doneMessage) = 0;
    // Reads the answer of the login request (after its done message) and provisions the
    // settings from it.
    virtual LoginOutcome ReadLoginAnswer() = 0;
    virtual bool RequestBalance() = 0;
    // The rate request for `number`; `transId` comes back in the answer.
    virtual bool RequestRate(const std::string& number, std::int32_t transId) = 0;
    // Whether the last request's transfer succeeded (read when its answer message comes).
    virtual bool LastTransferSucceeded() const = 0;
};

}  // namespace dialer::app
