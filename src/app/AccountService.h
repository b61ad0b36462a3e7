#pragma once

// The service's web requests the session starts: login, balance and rate. Each request
// runs in the background and ends with a posted message to the window attached.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/MessagePoster.h"
#include "settings/AppSettings.h"
#include "web/Promotion.h"

namespace dialer::app {

enum class LoginAnswerKind {
    kTransferFailed,  // no answer came (network, time limit, nothing sent)
    kMissing,         // no answer file, or an answer without ErrorID
    kRefused,         // ErrorID not "0", or no usable UserID and PIN
    kAccepted,
};

struct LoginOutcome {
    LoginAnswerKind kind = LoginAnswerKind::kTransferFailed;
    std::string description;  // the refusal's Describtion; empty when it gave none
    std::string userId;       // confirmed credentials of an accepted login
    std::string pin;
};

// What an accepted login answer provisions for the main window.
struct LoginProvision {
    std::string didList;  // comma-separated numbers of the subscriber
    std::string testNumber;
    std::optional<std::string> balance;  // leading white space removed
    std::optional<std::string> userName;
    std::optional<web::Promotion> promotion;  // a page to show in the browser window
};

// Results of the upgrade check of a login answer.
inline constexpr int kUpgradeCloseApplication = 1;
inline constexpr int kUpgradeContinue = 2;
inline constexpr int kUpgradeStarted = 101;

class AccountService {
public:
    virtual ~AccountService() = default;

    // The window that receives the done messages; null detaches it and ends any transfer
    // that is still running.
    virtual void Attach(platform::MessagePoster* window) = 0;
    // The web service address the skin supplies; empty when there is none.
    virtual std::string ServiceAddress() const = 0;
    // Resets the login state before a new login.
    virtual void PrepareLogin() = 0;
    // Sends the login request with the credentials as entered; its answer arrives as
    // `doneMessage`. False when no request could be started.
    virtual bool SendLogin(const std::string& userId, const std::string& pin,
                           unsigned doneMessage) = 0;
    // Reads the answer of the login request after its done message.
    virtual LoginOutcome ReadLoginAnswer() = 0;
    // The upgrade offer of an accepted answer: kUpgradeContinue goes on with the login.
    virtual int CheckUpgrade() = 0;
    // Applies the provisioning of an accepted answer to the settings.
    virtual LoginProvision Provision(settings::AppSettings& settings) = 0;
    // Removes the answer once the window is done with it.
    virtual void EndLoginAnswer() = 0;
    virtual bool RequestBalance() = 0;
    // The rate request for `number`; `transId` comes back in the answer.
    virtual bool RequestRate(const std::string& number, std::int32_t transId) = 0;
    // Whether the last request's transfer succeeded (read when its answer message comes).
    virtual bool LastTransferSucceeded() const = 0;
};

}  // namespace dialer::app
