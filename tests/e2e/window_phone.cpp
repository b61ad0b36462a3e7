// window_phone: the whole dialer (web login, main window, SIP stack, voice engine,
// incoming call window) as the dialer program builds it, from the folders and registry
// the environment names. When the incoming call window shows it prints the caller as the
// window shows it ("incoming ANI=... DISPLAYNAME=... DID=...") and answers with the
// Enter key, as a user would.

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <string>

#include "platform/Paths.h"
#include "settings/RegistryStore.h"
#include "ui/DialerServices.h"
#include "ui/controls/SkinLabel.h"
#include "ui/incoming/IncomingCallWindow.h"
#include "ui/main/SkinnedMainWindow.h"

namespace {

using namespace dialer;

std::string Label(const ui::IncomingCallWindow& window, const std::string& name) {
    for (const ui::SkinLabel* label : window.Labels()) {
        if (label->Name() == name) {
            return label->Text().toStdString();
        }
    }
    return {};
}

// Answers every incoming call window that shows, after printing its caller.
void AnswerShownCalls() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* incoming = dynamic_cast<ui::IncomingCallWindow*>(widget);
        if (incoming != nullptr && incoming->isVisible()) {
            std::printf("incoming ANI=%s DISPLAYNAME=%s DID=%s\n", Label(*incoming, "ANI").c_str(),
                        Label(*incoming, "DISPLAYNAME").c_str(), Label(*incoming, "DID").c_str());
            std::fflush(stdout);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(incoming, &enter);
            std::printf("answered\n");
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    settings::AppSettings settings;
    const auto store = settings::RegistryStore::Open(platform::RegistryFile::UserRegistry());
    ui::DialerServices services(settings, store.get(), platform::SkinsFolder() / "skin.ini");
    ui::SkinnedMainWindow window(settings, services.ForMainWindow());
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &AnswerShownCalls);
    watch.start(50);
    return window.Run();
}
