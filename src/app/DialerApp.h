#pragma once

// The application: start-up checks, then the main window runs modally until it closes,
// and the process ends. A start with a telephone link while another copy runs hands the
// link over to that copy instead.

#include <functional>
#include <optional>
#include <string>

#include "app/MainWindowView.h"
#include "platform/FileLock.h"
#include "settings/AppSettings.h"

namespace dialer::app {

class DialerApp {
public:
    struct Hooks {
        // A message box without an owner window.
        std::function<void(const std::string& text, const std::string& caption, MessageIcon)>
            showMessage;
        // Creates the main window over the settings and runs it modally; its result.
        std::function<int(settings::AppSettings&)> runMainWindow;
    };

    // `link`: the telephone link the dialer was started with, or empty. When another copy
    // runs, the link goes to it and this start ends quietly.
    explicit DialerApp(Hooks hooks, std::string link = {});

    // The process's exit code.
    int Run();

    settings::AppSettings& Settings() { return settings_; }

private:
    Hooks hooks_;
    std::string link_;
    settings::AppSettings settings_;
    std::optional<platform::FileLock> instanceLock_;  // held until the process ends
};

}  // namespace dialer::app
