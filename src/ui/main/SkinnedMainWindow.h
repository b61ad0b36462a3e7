#pragma once

// The dialer's main window as the skin draws it: the number box, the dial pad, the call
// buttons, the status texts, the volume sliders, the skin's menus and the redial menu.
// The session logic drives it through the window interface; posted messages and timers
// reach the logic on this window's thread.

#include <QLineEdit>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/MainDialerWindow.h"
#include "media/SoundRecorder.h"
#include "platform/NameResolver.h"
#include "platform/qt/QtWindowAdapter.h"
#include "ui/PlainChildWindows.h"
#include "ui/browser/BrowserPlacement.h"
#include "ui/main/RedialHistory.h"
#include "ui/skin/SkinnedDialog.h"
#include "ui/tray/NotificationArea.h"
#include "web/LoginProvisioning.h"
#include "web/UrlDownloader.h"

class QMenu;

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
    // The link placements of the last accepted login (empty: none known).
    std::function<web::LinkTable()> links;
};

// The number box: only the dial pad's characters are typed into it (others beep), and a
// pasted number is cleaned before it goes in.
class NumberBox final : public QLineEdit {
public:
    NumberBox(QWidget* parent, std::function<void(char)> typed, std::function<void()> paste);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<void(char)> typed_;
    std::function<void()> paste_;
};

class SkinnedMainWindow final : public SkinnedDialog, public app::MainWindowView {
public:
    // Opens a page: its address, the window title and the frame it asks for.
    using PageOpener = std::function<void(const QUrl& page, const QString& title, QRect frame)>;

    SkinnedMainWindow(settings::AppSettings& settings, MainWindowServices services);
    ~SkinnedMainWindow() override;

    // Starts the session, runs the window modally, shuts the session down; the result.
    int Run();

    // The session logic, for the dialer's start and for tests.
    app::MainDialerWindow& Session() { return *session_; }
    NumberBox* NumberField() const { return numberBox_; }
    QMenu* SkinMenu(int menu) const { return menus_.at(static_cast<std::size_t>(menu - 1)); }
    QMenu* RedialMenu() const { return redialMenu_; }
    void SetPageOpener(PageOpener opener) { openPage_ = std::move(opener); }
    NotificationArea& Tray() { return tray_; }

    // Runs a button action of the skin (1..38) or a menu command (32793..32832).
    void RunAction(int action);
    void RunMenuCommand(int command);

    // app::MainWindowView
    bool Post(std::uint32_t message, std::uint64_t firstParameter,
              std::int64_t secondParameter) override;
    bool LoadSkin() override;
    void SetTitle(const std::string& title) override;
    void SetElementText(const std::string& element, const std::string& text) override;
    void SetVisible(bool visible) override;
    void SetNumber(const std::string& number) override;
    void ShowPromotion(const web::Promotion& promotion) override;
    // The upgrade offer's "What's new?" page in the browser window.
    void OpenWhatsNew(const std::string& address);
    void ShowMessage(const std::string& text, const std::string& caption,
                     app::MessageIcon icon) override;
    void EndModal(int result) override;
    void StartTimer(int id, std::chrono::milliseconds period) override;
    void KillTimer(int id) override;

    // Runs a running window timer at once instead of waiting for it; false when it is not
    // running. For tests and tools that drive the clock.
    bool FireTimer(int id);

    // SkinnedDialog
    void OnSkinPhoneNumber(const skin::FieldEntry& entry) override;
    void OnSkinMenuItem(const skin::MenuEntry& entry) override;
    void OnSkinCommand(int command) override;
    void OnSkinSliderChanged(const std::string& name, int code, int position) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Escape is the window's own key

private:
    void TypeCharacter(char key);
    void PasteNumber();
    void Call();
    void OpenLink(int link, const QString& title);
    QRect AvailableScreen() const;
    QRect LinkFrame(int link) const;
    void ShowAbout();
    void OpenFromTray();
    void RestorePosition();
    void SavePosition();
    void UpdateRedialMenu();
    void PopUp(QMenu* menu, const char* buttonName);

    platform::QtWindowAdapter adapter_;
    PlainChildWindows children_;
    NotificationArea tray_;
    settings::AppSettings& settings_;
    std::unique_ptr<app::SipStack> sip_;  // destroyed before the adapter it posts to
    settings::RegistryStore* store_;
    RedialHistory history_;
    web::UrlDownloader ringDownloader_;  // destroyed before the adapter it posts to
    app::RingtoneDownloads ringDownloads_;
    std::unique_ptr<app::MainDialerWindow> session_;
    NumberBox* numberBox_ = nullptr;
    std::array<QMenu*, 3> menus_{};
    QMenu* redialMenu_;
    std::function<web::LinkTable()> links_;
    PageOpener openPage_;
    bool loadingSkin_ = false;
    bool aboutOpen_ = false;
};

}  // namespace dialer::ui
