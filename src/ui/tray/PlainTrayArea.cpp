/*
 * A plain tray area tied to one window: the icon uses the window's icon, activating it restores
 * and raises the window, and notifications are tray messages.
 */
#include "ui/tray/PlainTrayArea.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>

#include "ui/WindowTexts.h"

namespace dialer::ui {

PlainTrayArea::PlainTrayArea(QWidget* window) : window_(window) {}

PlainTrayArea::~PlainTrayArea() = default;

void PlainTrayArea::Create() {
    // Without a tray no icon is made, so SetIcon does nothing and Notify writes to standard error;
    // a second call changes nothing.
    if (icon_ || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    icon_ = std::make_unique<QSystemTrayIcon>(window_->windowIcon());
    // window_ is the context object, so the connection ends with the window; every activation
    // reason restores it.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, window_, [this] {
        window_->showNormal();
        window_->raise();
    });
    icon_->show();
}

void PlainTrayArea::SetIcon(app::TrayIconKind icon, const std::string& tip) {
    if (!icon_) {
        return;
    }
    const QStyle* style = QApplication::style();
    icon_->setIcon(icon == app::TrayIconKind::Mail
                       ? style->standardIcon(QStyle::SP_MessageBoxInformation)
                       : window_->windowIcon());
    icon_->setToolTip(QString::fromStdString(tip));
}

void PlainTrayArea::Notify(const std::string& text, int slideInMs, int stayMs, int slideOutMs) {
    if (icon_ && QSystemTrayIcon::supportsMessages()) {
        icon_->showMessage(LanguageText("APP_NAME", "Dialer"), QString::fromStdString(text),
                           QSystemTrayIcon::Information, slideInMs + stayMs + slideOutMs);
        return;
    }
    std::fprintf(stderr, "notification: %s\n", text.c_str());
}

}  // namespace dialer::ui
