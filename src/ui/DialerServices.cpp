#include "ui/DialerServices.h"

#include "app/EngineCallMedia.h"
#include "app/SipControl.h"
#include "ui/SiteAddresses.h"

namespace dialer::ui {

DialerServices::DialerServices(settings::RegistryStore* store,
                               const std::filesystem::path& skinFile)
    : store_(store), account_([skinFile] { return ReadServiceSkinValues(skinFile); }, store) {
    stack_.alerts = &alerts_;
    stack_.natProbe = &natProbe_;
    stack_.makeMedia = [] { return std::make_unique<app::EngineCallMedia>(); };
}

MainWindowServices DialerServices::ForMainWindow() {
    return {std::make_unique<app::SipControl>(app::SipControl::Clock{}, stack_),
            sounds_,
            nullptr,  // no ringtone player yet
            account_,
            history_,
            store_,
            resolver_};
}

}  // namespace dialer::ui
