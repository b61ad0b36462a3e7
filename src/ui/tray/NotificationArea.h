#pragma once

// The dialer's place in the desktop's notification area: the tray icon with its tip and
// menu (open, about, close), and notifications. Notifications slide in from the taskbar
// edge where the window system lets a program place its windows; elsewhere (Wayland)
// they go to the desktop's own notifications.

#include <QIcon>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/TrayArea.h"
#include "ui/tray/TaskbarNotifier.h"

class QMenu;
class QSystemTrayIcon;

namespace dialer::ui {

// What the tray's menu and a click on a notification ask of the main window.
struct TrayActions {
    std::function<void()> open;
    std::function<void()> about;
    std::function<void()> close;
};

// The tip of the tray icon holds at most this many characters.
inline constexpr int kMaxTrayTip = 128;

class NotificationArea final : public app::TrayArea {
public:
    // The notifier's picture is "notifier.bmp" of the skins folder.
    NotificationArea(std::filesystem::path skinsFolder, QIcon applicationIcon, QIcon mailIcon,
                     TrayActions actions);
    ~NotificationArea() override;

    void Create() override;
    void SetIcon(app::TrayIconKind icon, const std::string& tip) override;
    void Notify(const std::string& text, int slideInMs, int stayMs, int slideOutMs) override;

    void SetIcons(QIcon applicationIcon, QIcon mailIcon);
    CTaskbarNotifier* Notifier() const { return notifier_.get(); }
    QSystemTrayIcon* Icon() const { return icon_.get(); }
    QMenu* Menu() const { return menu_.get(); }

private:
    std::filesystem::path skinsFolder_;
    QIcon applicationIcon_, mailIcon_;
    TrayActions actions_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<CTaskbarNotifier> notifier_;
};

// A window system that places windows where the program asks (not Wayland).
bool WindowsCanBePlaced();

}  // namespace dialer::ui
