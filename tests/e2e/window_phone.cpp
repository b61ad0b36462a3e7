// window_phone: the dialer's real main window, SIP stack, voice engine and incoming call
// window, with an account service that logs in at once with the given numbers (the web
// service is tested elsewhere). When the incoming call window shows it prints the
// caller as the window shows it ("incoming ANI=... DISPLAYNAME=... DID=...") and answers
// with the Enter key, as a user would. The audio backend comes from the environment
// (DIALER_AUDIO_IN, DIALER_AUDIO_OUT), the folders from DIALER_HOME and XDG_CONFIG_HOME.
//
//   window_phone <user> <pin> <did> <proxy port> <local port> <rtp low> <rtp high>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/EngineCallMedia.h"
#include "app/LocalSounds.h"
#include "app/Placeholders.h"
#include "app/SipControl.h"
#include "app/StunNatProbe.h"
#include "media/SoundRecorder.h"
#include "platform/NameResolver.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/FileAudioSystem.h"
#include "settings/SettingsOperations.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/controls/SkinLabel.h"
#include "ui/incoming/IncomingCallWindow.h"
#include "ui/main/PlainMainWindow.h"

namespace {

using namespace dialer;

// Logs in at once: the answer is posted as the web request's would be.
class InstantAccount final : public app::AccountService {
public:
    explicit InstantAccount(std::string didList) : didList_(std::move(didList)) {}
    ui::PlainMainWindow* window = nullptr;

    std::string ServiceAddress() const override { return "local"; }
    void PrepareLogin() override {}
    bool SendLogin(unsigned doneMessage) override {
        return window != nullptr && window->Post(doneMessage, 0, 0);
    }
    app::LoginOutcome ReadLoginAnswer() override { return {true, didList_}; }
    bool RequestBalance() override { return false; }
    bool RequestRate(const std::string&) override { return false; }

private:
    std::string didList_;
};

std::string Label(const ui::IncomingCallWindow& window, const std::string& name) {
    for (const ui::SkinLabel* label : window.Labels()) {
        if (label->Name() == name) {
            return label->Text().toStdString();
        }
    }
    return {};
}

// Stores what a user would have entered before: the account, the proxy, the ports, the
// codec (G.711) and the file backend's device.
void StoreSettings(settings::RegistryStore& store, char** argv) {
    settings::AppSettings stored;
    stored.userId = argv[1];
    stored.pin = argv[2];
    stored.rememberMarker = settings::kRememberMarker;
    store.WriteDword("MD", settings::kRememberMarker);
    settings::StoreRememberedLogin(stored, &store, true);
    store.WriteString("XmlLogin", "1");
    store.WriteDword("SIPProxy", 0);
    store.WriteDword("SIPProxyPort", static_cast<std::uint32_t>(std::atoi(argv[4])));
    store.WriteDword("LocalPort", static_cast<std::uint32_t>(std::atoi(argv[5])));
    store.WriteDword("RTPPortLow", static_cast<std::uint32_t>(std::atoi(argv[6])));
    store.WriteDword("RTPPortHigh", static_cast<std::uint32_t>(std::atoi(argv[7])));
    store.WriteDword("Bandwidth", 2);
    store.WriteString("AudioDevice", platform::audio::FileAudioSystem::kDeviceName);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: window_phone <user> <pin> <did> <proxy port> <local port> "
                     "<rtp low> <rtp high>\n");
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const auto store = settings::RegistryStore::Open(platform::RegistryFile::UserRegistry());
    if (!store) {
        std::fprintf(stderr, "window_phone: no registry\n");
        return 1;
    }
    StoreSettings(*store, argv);

    settings::AppSettings settings;
    platform::SystemNameResolver resolver;
    ui::MessageBoxAlerts alerts;
    app::StunNatProbe natProbe;
    sip::UserAgentServices stack;
    stack.alerts = &alerts;
    stack.natProbe = &natProbe;
    stack.makeMedia = [] { return std::make_unique<app::EngineCallMedia>(); };
    const auto audio = platform::audio::OpenSoundsAudioSystemFromEnvironment();
    media::SoundPlayer soundPlayer(*audio, "", {});
    media::RingtonePlayer ringtonePlayer(*audio);
    app::LocalSoundPlayer sounds(soundPlayer);
    app::LocalRingtonePlayer ringtones(ringtonePlayer);
    InstantAccount account(argv[3]);
    app::CallHistoryNotKept history;
    ui::PlainMainWindow window(settings,
                               {std::make_unique<app::SipControl>(app::SipControl::Clock{}, stack),
                                sounds,
                                &ringtones,
                                account,
                                history,
                                store.get(),
                                resolver,
                                {}});
    account.window = &window;

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* incoming = dynamic_cast<ui::IncomingCallWindow*>(widget);
            if (incoming != nullptr && incoming->isVisible()) {
                std::printf(
                    "incoming ANI=%s DISPLAYNAME=%s DID=%s\n", Label(*incoming, "ANI").c_str(),
                    Label(*incoming, "DISPLAYNAME").c_str(), Label(*incoming, "DID").c_str());
                std::fflush(stdout);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(incoming, &enter);
                std::printf("answered\n");
                std::fflush(stdout);
            }
        }
    });
    watch.start(50);
    return window.Run();
}
