/*
 * Puts the dialer in the notification area. Create builds the sliding notifier and the tray icon
 * with its Open, About and Close menu, each only once, wired to the TrayActions given at
 * construction. SetIcon switches between the application and mail icons. Notify tries the
 * notifier, then a tray message, then standard error.
 */
#include "ui/tray/NotificationArea.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>

#include "ui/WindowTexts.h"

namespace dialer::ui {
namespace {

// The notifier's card and where its text goes.
constexpr QSize kNotifierSize(260, 110);

}  // namespace

// Any platform whose name begins with "wayland" counts as one where the program cannot place its
// windows, so the sliding notifier is not used there.
bool WindowsCanBePlaced() {
    return !QGuiApplication::platformName().startsWith("wayland");
}

NotificationArea::NotificationArea(std::filesystem::path skinsFolder, QIcon applicationIcon,
                                   QIcon mailIcon, TrayActions actions)
    : skinsFolder_(std::move(skinsFolder)),
      applicationIcon_(std::move(applicationIcon)),
      mailIcon_(std::move(mailIcon)),
      actions_(std::move(actions)) {}

NotificationArea::~NotificationArea() = default;

void NotificationArea::SetIcons(QIcon applicationIcon, QIcon mailIcon) {
    applicationIcon_ = std::move(applicationIcon);
    mailIcon_ = std::move(mailIcon);
}

// A second call adds nothing. The notifier gets no timers, so it runs its own Qt timers, and a
// click on it runs the open action.
void NotificationArea::Create() {
    if (!notifier_) {
        notifier_ = std::make_unique<CTaskbarNotifier>(nullptr, actions_.open);
        // The skin's picture with magenta cut away; else a plain card.
        const QImage picture(QString::fromStdString((skinsFolder_ / "notifier.bmp").string()));
        notifier_->SetSkin(picture, QColor(255, 0, 255), kNotifierSize);
        notifier_->SetTextColour(Qt::black, QColor(0, 0, 200));
        // For the 260x110 card the text box runs from (10,40) to (250,85); with a picture it
        // follows the picture's size.
        notifier_->SetTextRect(
            QRect(QPoint(10, 40), QPoint(notifier_->width() - 10, notifier_->height() - 25)));
        notifier_->SetHeading(applicationIcon_, LanguageText("APP_NAME", "Dialer"));
        // Left hidden and in its hidden state, so the first Notify slides it in from the taskbar
        // edge.
        notifier_->Hide();
    }
    if (icon_) {
        return;
    }
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName("TRAY_MENU");
    QAction* open = menu_->addAction(LanguageText("TRAY_MENU_OPEN", "Open"));
    menu_->addSeparator();
    QAction* about = menu_->addAction(LanguageText("TRAY_MENU_ABOUT", "About"));
    menu_->addSeparator();
    QAction* close = menu_->addAction(LanguageText("TRAY_MENU_CLOSE", "Close"));
    menu_->setDefaultAction(open);
    QObject::connect(open, &QAction::triggered, [this] { actions_.open(); });
    QObject::connect(about, &QAction::triggered, [this] { actions_.about(); });
    QObject::connect(close, &QAction::triggered, [this] { actions_.close(); });

    icon_ = std::make_unique<QSystemTrayIcon>(applicationIcon_);
    icon_->setContextMenu(menu_.get());  // the right button shows it
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Context) {
                             actions_.open();
                         }
                     });
    // Without a tray the icon exists but stays hidden: SetIcon still updates it, and Notify skips
    // its messages.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_->show();
    }
}

void NotificationArea::SetIcon(app::TrayIconKind icon, const std::string& tip) {
    if (!icon_) {
        return;
    }
    icon_->setIcon(icon == app::TrayIconKind::Mail ? mailIcon_ : applicationIcon_);
    // A 200-character tip keeps only its first 128 characters.
    icon_->setToolTip(QString::fromStdString(tip).left(kMaxTrayTip));
}

void NotificationArea::Notify(const std::string& text, int slideInMs, int stayMs, int slideOutMs) {
    const QString message = QString::fromStdString(text);
    if (notifier_ && WindowsCanBePlaced()) {
        notifier_->Show(message, slideInMs, stayMs, slideOutMs, 1);
        return;
    }
    // The message lasts as long as the whole slide would: 500 + 3000 + 500 ms gives 4000 ms.
    if (icon_ && icon_->isVisible() && QSystemTrayIcon::supportsMessages()) {
        icon_->showMessage(LanguageText("APP_NAME", "Dialer"), message,
                           QSystemTrayIcon::Information, slideInMs + stayMs + slideOutMs);
        return;
    }
    std::fprintf(stderr, "notification: %s\n", text.c_str());
}

}  // namespace dialer::ui
