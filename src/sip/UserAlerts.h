#pragma once

// How the SIP stack tells the user of a failure: a message box with the error icon,
// owned by the main window. The window side implements it; the stack never draws.

#include <string>

namespace dialer::sip {

class UserAlerts {
public:
    virtual ~UserAlerts() = default;
    // May be called from any thread; the implementation shows the box on the window's
    // thread.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
};

// Shows the language text of `key` with the text of "APP_NAME" as caption; nothing when
// there is nowhere to show it.
void ShowLanguageError(UserAlerts* alerts, const std::string& key);

}  // namespace dialer::sip
