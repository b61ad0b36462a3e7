// The dialer: start-up checks, then the main window until the user closes it.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/DialerApp.h"
#include "app/EngineCallMedia.h"
#include "app/Placeholders.h"
#include "app/SipControl.h"
#include "app/StunNatProbe.h"
#include "app/Version.h"
#include "app/WebAccountService.h"
#include "platform/NameResolver.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBox.h"
#include "settings/RegistryStore.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/SiteAddresses.h"
#include "ui/main/PlainMainWindow.h"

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
    app::NoSoundPlayer sounds;
    app::WebAccountService account(ui::ReadServiceSkinValues(platform::SkinsFolder() / "skin.ini"),
                                   store.get());
    app::CallHistoryNotKept history;
    // No ringtone player yet: the window says so once and rings with the built-in sound.
    platform::ShowMessageBox(nullptr, "Failed to get system resource.", "Error",
                             platform::MessageIcon::Error);
    ui::PlainMainWindow window(
        settings, {std::make_unique<app::SipControl>(app::SipControl::Clock{}, stack), sounds,
                   nullptr, account, history, store.get(), resolver});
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
