/*
 * Drives the account web service through one downloader: Attach reads the skin's service values
 * and builds the downloader for a window, and a login then runs SendLogin, ReadLoginAnswer once
 * the done message arrives, CheckUpgrade, Provision and EndLoginAnswer, in that order.
 * ReadLoginAnswer keeps the accepted answer in answer_ for the later steps, and the confirmed
 * credentials in confirmed_ for the balance, rate and link requests. The loginPending_ flag blocks
 * balance and rate requests from sending a login until its answer is read, since until then the
 * downloader's status belongs to the login.
 */
#include "app/WebAccountService.h"

#include <chrono>
#include <utility>

namespace dialer::app {
namespace {

// How long a login waits for a cancelled balance or rate transfer to let go.
constexpr std::chrono::seconds kCancelWait{5};

// Strips spaces, tabs, CR and LF from the front only; text of white space alone becomes the empty
// text, not nothing, because erase(0, npos) clears it all.
std::optional<std::string> WithoutLeadingSpace(std::optional<std::string> text) {
    if (text) {
        text->erase(0, text->find_first_not_of(" \t\r\n"));
    }
    return text;
}

}  // namespace

WebAccountService::WebAccountService(SkinValuesSource skinValues, settings::RegistryStore* store,
                                     web::DownloaderOptions options)
    : skinValues_(std::move(skinValues)), store_(store), options_(std::move(options)) {}

WebAccountService::~WebAccountService() = default;

// The old downloader goes first, so its transfer is cancelled before any new one exists; a null
// window only detaches, and skin_ then keeps the values of the last attach.
void WebAccountService::Attach(platform::MessagePoster* window) {
    downloader_.reset();  // cancels a running transfer and waits for its worker
    if (window != nullptr) {
        skin_ = skinValues_ ? skinValues_() : web::ServiceSkinValues{};
        downloader_ = std::make_unique<web::UrlDownloader>(window, options_);
    }
}

void WebAccountService::PrepareLogin() {
    answer_.reset();
}

bool WebAccountService::Send(const web::ServiceRequest& request) {
    // False without a downloader, or when SendRequest gives back an empty result.
    return downloader_ != nullptr && !web::SendRequest(*downloader_, request).empty();
}

bool WebAccountService::SendLogin(const std::string& userId, const std::string& pin,
                                  unsigned doneMessage) {
    if (downloader_ == nullptr || skin_.xmlUrl.empty()) {
        return false;
    }
    // A balance or rate transfer still out is cancelled, and the login waits at most kCancelWait
    // for it before sending on the same downloader.
    if (downloader_->Busy()) {
        downloader_->Cancel();
        downloader_->WaitUntilDone(kCancelWait);
    }
    web::ServiceRequest request = web::LoginRequest(userId, pin, skin_);
    request.doneMessage = doneMessage;
    // Kept so that ReadLoginAnswer can read the answer and EndLoginAnswer can delete it.
    loginAnswerFile_ = request.answerFile;
    loginPending_ = Send(request);
    return loginPending_;
}

LoginOutcome WebAccountService::ReadLoginAnswer() {
    LoginOutcome outcome;
    answer_.reset();
    // The pending flag is cleared on every path, so a failed read still frees the downloader for
    // balance and rate requests.
    const bool pending = std::exchange(loginPending_, false);
    if (!pending || downloader_ == nullptr || loginAnswerFile_.empty() ||
        downloader_->Status() != web::kTransferSucceeded) {
        return outcome;
    }
    std::optional<web::ServiceAnswer> answer =
        web::ServiceAnswer::Read(web::AnswerKind::kLogin, loginAnswerFile_);
    const std::optional<std::string> errorId = answer ? answer->Text("ErrorID") : std::nullopt;
    if (!errorId) {
        outcome.kind = LoginAnswerKind::kMissing;
        return outcome;
    }
    // From here the answer counts as refused, with its description, unless ErrorID is "0" and the
    // credentials can be read; ErrorID "0" without readable credentials stays refused.
    outcome.kind = LoginAnswerKind::kRefused;
    outcome.description = answer->Text("Describtion").value_or("");
    if (*errorId != "0") {
        return outcome;
    }
    const std::optional<web::ConfirmedCredentials> confirmed =
        web::ReadConfirmedCredentials(*answer);
    if (!confirmed) {
        return outcome;
    }
    // Only this path keeps the answer and the credentials; the description is cleared, since an
    // accepted login shows none.
    outcome.kind = LoginAnswerKind::kAccepted;
    outcome.description.clear();
    outcome.userId = confirmed->userId;
    outcome.pin = confirmed->pin;
    confirmed_ = confirmed;
    answer_ = std::move(answer);
    return outcome;
}

int WebAccountService::CheckUpgrade() {
    // With no accepted answer or no upgrade host, the login goes on.
    if (!answer_ || upgradeHost_ == nullptr) {
        return kUpgradeContinue;
    }
    return web::CheckUpgrade(*answer_, skinsFolder_, *upgradeHost_);
}

LoginProvision WebAccountService::Provision(settings::AppSettings& settings) {
    LoginProvision provision;
    if (!answer_) {
        return provision;
    }
    // Each field is read from the accepted answer; the VPN, STUN and dialer values go straight
    // into the settings, and the link table is kept for Links and AccountLink.
    provision.didList = web::ReadDidList(answer_->Text("DIDS"));
    web::ApplyVpnValues(*answer_, settings);
    provision.testNumber = web::ReadTestNumber(answer_->Text("TestNumber"));
    web::ApplyStunData(answer_->Text("StunData"), settings);
    links_ = web::ReadLinksData(answer_->Text("LinksData"));
    web::ApplyDialerSettings(answer_->Text("DialerSettings"), settings.dialerFlags, store_);
    provision.balance = WithoutLeadingSpace(answer_->Text("Balance"));
    provision.userName = answer_->Text("UserName");
    provision.promotion = web::ReadPromotion(*answer_);
    return provision;
}

void WebAccountService::EndLoginAnswer() {
    // Drops the answer and deletes its file; confirmed_ stays for the balance, rate and link
    // requests that follow.
    answer_.reset();
    if (!loginAnswerFile_.empty()) {
        web::DeleteAnswerFile(loginAnswerFile_);
    }
}

bool WebAccountService::RequestBalance() {
    // Refused while a login is unread, before any accepted login, or when the skin gives no
    // service or balance address.
    if (loginPending_ || !confirmed_ || skin_.xmlUrl.empty() || skin_.balanceUrl.empty()) {
        return false;
    }
    return Send(web::BalanceRequest(confirmed_->userId, confirmed_->pin, skin_));
}

bool WebAccountService::RequestRate(const std::string& number, std::int32_t transId) {
    if (loginPending_ || !confirmed_ || skin_.xmlUrl.empty() || skin_.rateUrl.empty()) {
        return false;
    }
    return Send(web::RateRequest(confirmed_->userId, confirmed_->pin, transId, number, skin_));
}

bool WebAccountService::LastTransferSucceeded() const {
    return downloader_ != nullptr && downloader_->Status() == web::kTransferSucceeded;
}

std::string WebAccountService::AccountLink(std::int32_t number) const {
    // Empty text until a login has been accepted.
    if (!confirmed_) {
        return {};
    }
    return web::AccountLinkUrl(skin_, confirmed_->userId, confirmed_->pin, number);
}

}  // namespace dialer::app
