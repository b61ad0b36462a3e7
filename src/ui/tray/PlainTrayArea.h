#pragma once

// The tray icon, and notifications shown through it where the desktop has a tray; without
// one, notifications are written to standard error so that they are not lost.

#include <QIcon>

#include <memory>

#include "app/TrayArea.h"

class QSystemTrayIcon;
class QWidget;

namespace dialer::ui {

class PlainTrayArea final : public app::TrayArea {
public:
    explicit PlainTrayArea(QWidget* window);
    ~PlainTrayArea() override;

    void Create() override;
    void SetIcon(app::TrayIconKind icon, const std::string& tip) override;
    void Notify(const std::string& text, int slideInMs, int stayMs, int slideOutMs) override;

private:
    QWidget* window_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace dialer::ui
