// The dialer: start-up checks, then the main window until the user closes it.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/DialerApp.h"
#include "app/EngineCallMedia.h"
#include "app/LocalSounds.h"
#include "app/Placeholders.h"
#include "app/SipControl.h"
#include "app/StunNatProbe.h"
#include "app/Version.h"
#include "media/SoundRecorder.h"
#include "platform/NameResolver.h"
#include "platform/audio/AudioSystem.h"
#include "platform/qt/MessageBox.h"
#include "settings/RegistryStore.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/main/SkinnedMainWindow.h"

namespace {

int RunMainWindow(dialer::settings::AppSettings& settings) {
    using namespace dialer;
    const auto store = settings::RegistryStore::Open(platform::RegistryFile::UserRegistry());
    platform::SystemNameResolver resolver;
    ui::MessageBoxAlerts alerts;
    app::StunNatProbe natProbe;
    sip::UserAgentServices stack;
    stack.alerts = &alerts;
    stack.natProbe = &natProbe;
    stack.makeMedia = [] { return std::make_unique<app::EngineCallMedia>(); };
    // Key tones, the ring and ringtones play on the devices the voice engine uses.
    const auto audio = platform::audio::OpenSoundsAudioSystemFromEnvironment();
    media::SoundPlayer soundPlayer(*audio, settings.audioDevice, [&alerts](const char* key) {
        sip::ShowLanguageError(&alerts, key);
    });
    media::RingtonePlayer ringtonePlayer(*audio);
    app::LocalSoundPlayer sounds(soundPlayer);
    app::LocalRingtonePlayer ringtones(ringtonePlayer);
    app::UnconfiguredAccountService account;
    app::CallHistoryNotKept history;
    ui::SkinnedMainWindow window(
        settings, {std::make_unique<app::SipControl>(app::SipControl::Clock{}, stack), sounds,
                   &ringtones, account, history, store.get(), resolver,
                   [&audio](media::SoundRecorderListener& listener, int device) {
                       return std::make_unique<media::SoundRecorder>(*audio, listener, device);
                   }});
    return window.Run();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
        std::printf("dialer %s\n", dialer::app::kVersion);
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("dialer");
    QApplication::setQuitOnLastWindowClosed(false);
    dialer::app::DialerApp dialer(
        {[](const std::string& text, const std::string& caption, dialer::app::MessageIcon icon) {
             dialer::platform::ShowMessageBox(nullptr, text, caption, icon);
         },
         &RunMainWindow});
    return dialer.Run();
}
