#pragma once

// The main window with standard controls: status texts, the number box, a dial pad and
// the call, hang-up, login and settings buttons. The session logic drives it through the
// window interface; posted messages and timers reach the logic on this window's thread.

#include <QDialog>
#include <filesystem>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainDialerWindow.h"
#include "platform/qt/QtWindowAdapter.h"
#include "ui/PlainChildWindows.h"
#include "ui/tray/PlainTrayArea.h"
#include "web/UrlDownloader.h"

class QLabel;
class QLineEdit;

namespace dialer::ui {

// What the main window works with besides its own controls. The window owns the SIP
// stack, whose threads post to it, and ends it before anything of its own goes; the other
// services outlive the window.
struct MainWindowServices {
    std::unique_ptr<app::SipStack> sip;
    app::SoundPlayer& sounds;
    app::RingtonePlayer* ringtones;
    app::AccountService& account;
    app::CallHistory& history;
    settings::RegistryStore* store;
    platform::NameResolver& resolver;
    media::MakeSoundRecorder makeRecorder;  // the settings window's microphone test
};

class PlainMainWindow final : public QDialog, public app::MainWindowView {
public:
    PlainMainWindow(settings::AppSettings& settings, MainWindowServices services);
    ~PlainMainWindow() override;

    // Starts the session, runs the window modally, shuts the session down; the result.
    int Run();

    // app::MainWindowView
    bool Post(std::uint32_t message, std::uint64_t firstParameter,
              std::int64_t secondParameter) override;
    bool LoadSkin() override;
    void SetTitle(const std::string& title) override;
    void SetElementText(const std::string& element, const std::string& text) override;
    void SetVisible(bool visible) override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     app::MessageIcon icon) override;
    void EndModal(int result) override;
    void StartTimer(int id, std::chrono::milliseconds period) override;
    void KillTimer(int id) override;

    // Runs a running window timer at once instead of waiting for it; false when it is not
    // running. For tests and tools that drive the clock.
    bool FireTimer(int id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Escape asks to close like the close button

private:
    QLabel* Element(const std::string& name);
    void KeyPressed(char key);

    platform::QtWindowAdapter adapter_;
    PlainChildWindows children_;
    PlainTrayArea tray_;
    settings::AppSettings& settings_;
    std::unique_ptr<app::SipStack> sip_;  // destroyed before the adapter it posts to
    web::UrlDownloader ringDownloader_;   // likewise
    app::RingtoneDownloads ringDownloads_;
    std::unique_ptr<app::MainDialerWindow> session_;
    std::map<std::string, QLabel*> elements_;
    QLineEdit* numberBox_;
    std::vector<std::filesystem::path> unpackedSkin_;  // deleted with the window
};

}  // namespace dialer::ui
