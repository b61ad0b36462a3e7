#pragma once

// The services the program's main window works with: the SIP stack over the media
// engine, the account service over the skin's web service, and the parts that later work
// supplies. They outlive the window they are handed to.

#include <filesystem>

#include "app/Placeholders.h"
#include "app/StunNatProbe.h"
#include "app/WebAccountService.h"
#include "platform/NameResolver.h"
#include "settings/RegistryStore.h"
#include "sip/SipUserAgent.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/main/PlainMainWindow.h"

namespace dialer::ui {

class DialerServices {
public:
    // `skinFile`: the main skin's definition file, read for the web service's addresses
    // once the main window has loaded its skin.
    DialerServices(settings::RegistryStore* store, const std::filesystem::path& skinFile);

    // The window's services, with a new SIP stack.
    MainWindowServices ForMainWindow();

private:
    settings::RegistryStore* store_;
    platform::SystemNameResolver resolver_;
    MessageBoxAlerts alerts_;
    app::StunNatProbe natProbe_;
    sip::UserAgentServices stack_;
    app::NoSoundPlayer sounds_;
    app::WebAccountService account_;
    app::CallHistoryNotKept history_;
};

}  // namespace dialer::ui
