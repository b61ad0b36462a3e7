#pragma once

// What the main window tests share: a program folder holding the build's skin package,
// a user with remembered credentials, and stand-ins for the web service and the call log.

#include <filesystem>
#include <memory>

#include "app/AccountService.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "settings/StringCipher.h"
#include "support/TempFolder.h"
#include "ui/NoCallLog.h"

namespace dialer::ui {

class NoAccount final : public app::AccountService {
public:
    void Attach(platform::MessagePoster*) override {}
    std::string ServiceAddress() const override { return {}; }
    void PrepareLogin() override {}
    bool SendLogin(const std::string&, const std::string&, unsigned) override { return false; }
    app::LoginOutcome ReadLoginAnswer() override { return {}; }
    int CheckUpgrade() override { return app::kUpgradeContinue; }
    app::LoginProvision Provision(settings::AppSettings&) override { return {}; }
    void EndLoginAnswer() override {}
    bool RequestBalance() override { return false; }
    bool RequestRate(const std::string&, std::int32_t) override { return false; }
    bool LastTransferSucceeded() const override { return false; }
};

// The program folder is `folder` (skins/skin.sk from the build); user 1001 logs in
// without the web service from the store it returns.
inline std::unique_ptr<settings::RegistryStore> PrepareDialerFolder(
    const dialer::test::TempFolder& folder) {
    std::filesystem::create_directories(folder / "skins");
    std::filesystem::copy_file(DIALER_SKIN_PACKAGE, folder / "skins" / "skin.sk");
    auto store = settings::RegistryStore::Open(platform::RegistryFile(folder / "registry"));
    store->WriteDword("MD", settings::kRememberMarker);
    store->WriteString("UID", settings::StringCipher().Encrypt("1001:2468"));
    store->WriteDword("SIPProxy", 0);
    return store;
}

}  // namespace dialer::ui
