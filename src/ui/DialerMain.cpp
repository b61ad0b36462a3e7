// The dialer: start-up checks, then the main window until the user closes it.

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/CallLogHistory.h"
#include "app/DialerApp.h"
#include "app/LinkHandOff.h"
#include "app/TelephoneLink.h"
#include "app/Version.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBox.h"
#include "settings/RegistryStore.h"
#include "ui/DialerServices.h"
#include "ui/LinkReceiver.h"
#include "ui/main/SkinnedMainWindow.h"

namespace {

int RunMainWindow(dialer::settings::AppSettings& settings, const std::string& link) {
    using namespace dialer;
    // Declared first, so it is destroyed after the services and the window that are given its raw
    // pointer.
    const auto store = settings::RegistryStore::Open(platform::RegistryFile::UserRegistry());
    ui::DialerServices services(settings, store.get(), platform::SkinsFolder() / "skin.ini");
    // Declared after the services, so it is destroyed before the services it uses.
    ui::SkinnedMainWindow window(settings, services.ForMainWindow());
    // The sink captures the window by reference; the receiver is declared after the window, so it
    // is destroyed before it and no link can reach a destroyed window.
    ui::LinkReceiver links(app::LinkHandOffPath(), link,
                           [&window](const std::string& number) { window.SetNumber(number); });
    // The window must exist before the upgrade host is built on it, so this follows its
    // construction.
    services.AttachWindow(&window,
                          [&window](const std::string& page) { window.OpenWhatsNew(page); });
    // Returns when the window's event loop ends; the result becomes what the second callback hands
    // back to DialerApp.
    return window.Run();
}

// The telephone link the desktop started the dialer with ("dialer tel:+44123"), or empty.
std::string LinkArgument(int argc, char** argv) {
    // With no argument past the program name there is no link, and an empty string means none.
    if (argc < 2) {
        return {};
    }
    // An argument that names no number is reported on stderr and dropped; the dialer then starts
    // with nothing in the number box.
    if (!dialer::app::NumberFromLink(argv[1])) {
        std::fprintf(stderr, "dialer: %s is no telephone number link; ignored\n", argv[1]);
        return {};
    }
    return argv[1];
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before QApplication is made, so the version prints without starting Qt.
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
        std::printf("dialer %s\n", dialer::app::kVersion);
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("dialer");
    // Closing the last window does not end the event loop on its own.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string link = LinkArgument(argc, argv);  // Qt's own options are gone by now
    // DialerApp gets a callback that shows a message box with no parent window, one that runs the
    // main window with the settings it passes, and the start link.
    dialer::app::DialerApp dialer(
        {[](const std::string& text, const std::string& caption, dialer::app::MessageIcon icon) {
             dialer::platform::ShowMessageBox(nullptr, text, caption, icon);
         },
         [&link](dialer::settings::AppSettings& settings) {
             return RunMainWindow(settings, link);
         }},
        link);
    return dialer.Run();
}
