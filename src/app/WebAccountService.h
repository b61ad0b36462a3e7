#pragma once

// The account service over the service's XML web service: the login request and its
// answer with the provisioning, and the balance and rate requests with the confirmed
// credentials. One downloader carries one request at a time; a login takes precedence
// over a balance or rate request that is still out.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AccountService.h"
#include "settings/RegistryStore.h"
#include "web/LoginProvisioning.h"
#include "web/ServiceAnswer.h"
#include "web/ServiceRequests.h"
#include "web/UpgradeCheck.h"
#include "web/UrlDownloader.h"

namespace dialer::app {

class WebAccountService final : public AccountService {
public:
    // Gives the skin's service values; asked when a window attaches, since the skin is
    // loaded by then.
    using SkinValuesSource = std::function<web::ServiceSkinValues()>;

    // `store` receives the ShowLoginOnly switch of each login answer (none: not kept).
    WebAccountService(SkinValuesSource skinValues, settings::RegistryStore* store,
                      web::DownloaderOptions options = {});
    ~WebAccountService() override;

    void Attach(platform::MessagePoster* window) override;
    std::string ServiceAddress() const override { return skin_.xmlUrl; }
    void PrepareLogin() override;
    bool SendLogin(const std::string& userId, const std::string& pin,
                   unsigned doneMessage) override;
    LoginOutcome ReadLoginAnswer() override;
    int CheckUpgrade() override;
    // The window side of the upgrade offer, and the folder of the upgrade program and its
    // parameter file; without a host an offer is not shown and the login goes on.
    void SetUpgradeHost(web::UpgradeHost* host, std::filesystem::path skinsFolder) {
        upgradeHost_ = host;
        skinsFolder_ = std::move(skinsFolder);
    }
    LoginProvision Provision(settings::AppSettings& settings) override;
    void EndLoginAnswer() override;
    bool RequestBalance() override;
    bool RequestRate(const std::string& number, std::int32_t transId) override;
    bool LastTransferSucceeded() const override;

    // The placements of the account web links, from the last accepted login.
    const web::LinkTable& Links() const { return links_; }
    // The account web page of link `number` for the confirmed subscriber.
    std::string AccountLink(std::int32_t number) const;

private:
    bool Send(const web::ServiceRequest& request);

    SkinValuesSource skinValues_;
    web::ServiceSkinValues skin_;
    settings::RegistryStore* store_;
    web::DownloaderOptions options_;
    std::unique_ptr<web::UrlDownloader> downloader_;
    std::filesystem::path loginAnswerFile_;
    // Sent and not yet read: the downloader's status is the login's until it is read, so
    // no balance or rate request may take the downloader meanwhile.
    bool loginPending_ = false;
    std::optional<web::ServiceAnswer> answer_;  // the accepted answer being applied
    std::optional<web::ConfirmedCredentials> confirmed_;
    web::LinkTable links_;
    web::UpgradeHost* upgradeHost_ = nullptr;
    std::filesystem::path skinsFolder_;
};

}  // namespace dialer::app
