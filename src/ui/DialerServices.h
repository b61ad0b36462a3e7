#pragma once

// The services the program's main window works with: the SIP stack over the media
// engine, the local sounds on the audio devices, the account service over the skin's web
// service, and the call log. They outlive the window they are
// handed to.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/CallLogHistory.h"
#include "app/LocalSounds.h"
#include "app/StunNatProbe.h"
#include "app/WebAccountService.h"
#include "media/RingtonePlayer.h"
#include "media/SoundPlayer.h"
#include "platform/NameResolver.h"
#include "platform/audio/AudioSystem.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "sip/SipUserAgent.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/main/SkinnedMainWindow.h"
#include "ui/upgrade/DialogUpgradeHost.h"

namespace dialer::ui {

class DialerServices {
public:
    // `skinFile`: the main skin's definition file, read for the web service's addresses
    // once the main window has loaded its skin.
    DialerServices(const settings::AppSettings& settings, settings::RegistryStore* store,
                   const std::filesystem::path& skinFile);

    // The window's services, with a new SIP stack.
    MainWindowServices ForMainWindow();
    // The main window that owns the upgrade dialog, and where its what's-new page opens.
    void AttachWindow(QWidget* window, std::function<void(const std::string&)> openWhatsNew);

private:
    settings::RegistryStore* store_;
    platform::SystemNameResolver resolver_;
    MessageBoxAlerts alerts_;
    app::StunNatProbe natProbe_;
    sip::UserAgentServices stack_;
    // Key tones, the ring and ringtones play on the devices the voice engine uses.
    std::unique_ptr<platform::audio::AudioSystem> audio_;
    media::SoundPlayer soundPlayer_;
    media::RingtonePlayer ringtonePlayer_;
    app::LocalSoundPlayer sounds_;
    app::LocalRingtonePlayer ringtones_;
    app::WebAccountService account_;
    app::CallLogHistory history_;
    std::unique_ptr<DialogUpgradeHost> upgrade_;
};

}  // namespace dialer::ui
