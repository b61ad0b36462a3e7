// The dialer: start-up checks, then the main window until the user closes it.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/CallLogHistory.h"
#include "app/DialerApp.h"
#include "app/Version.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBox.h"
#include "settings/RegistryStore.h"
#include "ui/DialerServices.h"
#include "ui/main/PlainMainWindow.h"

namespace {

int RunMainWindow(dialer::settings::AppSettings& settings) {
    using namespace dialer;
    const auto store = settings::RegistryStore::Open(platform::RegistryFile::UserRegistry());
    ui::DialerServices services(settings, store.get(), platform::SkinsFolder() / "skin.ini");
    ui::PlainMainWindow window(settings, services.ForMainWindow());
    services.AttachWindow(&window);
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
