/*
 * Builds the services once and wires them together: the constructor opens the audio system from
 * the environment, builds the players and account service on it, and points the stack's services
 * at the alerts and NAT probe owned here; AttachWindow later gives the account service an upgrade
 * host on the window; ForMainWindow bundles everything with a new SIP control.
 */
#include "ui/DialerServices.h"

#include "app/EngineCallMedia.h"
#include "app/SipControl.h"
#include "media/SoundRecorder.h"
#include "platform/Paths.h"
#include "sip/UserAlerts.h"
#include "ui/SiteAddresses.h"

namespace dialer::ui {

// Members are built in declaration order, so audio_ exists before the players that take *audio_,
// and alerts_ before the sound player's error callback can use it.
DialerServices::DialerServices(const settings::AppSettings& settings,
                               settings::RegistryStore* store,
                               const std::filesystem::path& skinFile)
    : store_(store),
      audio_(platform::audio::OpenSoundsAudioSystemFromEnvironment()),
      soundPlayer_(*audio_, settings.audioDevice,
                   [this](const char* key) { sip::ShowLanguageError(&alerts_, key); }),
      ringtonePlayer_(*audio_),
      sounds_(soundPlayer_),
      ringtones_(ringtonePlayer_),
      account_([skinFile] { return ReadServiceSkinValues(skinFile); }, store),
      history_(settings, platform::AppDataFolder()) {
    // These point at members of this object, so they stay valid as long as it lives; each media
    // session is made on the media engine.
    stack_.alerts = &alerts_;
    stack_.natProbe = &natProbe_;
    stack_.makeMedia = [] { return std::make_unique<app::EngineCallMedia>(); };
}

void DialerServices::AttachWindow(QWidget* window,
                                  std::function<void(const std::string&)> openWhatsNew) {
    // The account service keeps a raw pointer; upgrade_ owns the host until this object ends or
    // AttachWindow runs again.
    upgrade_ = std::make_unique<DialogUpgradeHost>(window, std::move(openWhatsNew));
    account_.SetUpgradeHost(upgrade_.get(), platform::SkinsFolder());
}

MainWindowServices DialerServices::ForMainWindow() {
    // Each call builds a new SipControl from stack_; the other entries are members of this object
    // or callbacks on them.
    return {std::make_unique<app::SipControl>(app::SipControl::Clock{}, stack_),
            sounds_,
            &ringtones_,
            account_,
            history_,
            store_,
            resolver_,
            [this](media::SoundRecorderListener& listener, int device) {
                // Opened on the same audio system as the players, on the device index the window
                // passes.
                return std::make_unique<media::SoundRecorder>(*audio_, listener, device);
            },
            [this] { return account_.Links(); }};
}

}  // namespace dialer::ui
