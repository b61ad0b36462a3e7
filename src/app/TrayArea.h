#pragma once

// The notification area: the tray icon with its tip, and the slide-in notifier.

#include <string>

namespace dialer::app {

enum class TrayIconKind { Application, Mail };

class TrayArea {
public:
    virtual ~TrayArea() = default;
    // Creates the tray icon and the notifier (once the session has started).
    virtual void Create() = 0;
    virtual void SetIcon(TrayIconKind icon, const std::string& tip) = 0;
    // Shows a notification: slide in, stay, slide out (milliseconds).
    virtual void Notify(const std::string& text, int slideInMs, int stayMs, int slideOutMs) = 0;
};

}  // namespace dialer::app
