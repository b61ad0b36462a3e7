#pragma once

// The modal windows the main window opens: login, settings, incoming call and call log.

#include <filesystem>
#include <string>

#include "app/SipStack.h"
#include "settings/AppSettings.h"

namespace dialer::app {

class ChildWindows {
public:
    virtual ~ChildWindows() = default;

    // Mode 0 at start or after a failed login, mode 1 from the login button. The window
    // edits the credentials in `settings`; the result is 1 for OK and 100 for close.
    virtual int RunLogin(int mode, settings::AppSettings& settings) = 0;
    // Opens on the given tab (1 audio .. 4 ringtone); 1 when the settings were saved,
    // 2 when only the audio device changed, anything else when cancelled.
    virtual int RunSettings(int tab, settings::AppSettings& settings) = 0;

    // The incoming call window: filled, run modally until answered, rejected or closed,
    // and closed from outside (the caller hung up, nobody answered).
    virtual void SetIncomingCaller(const CallerInfo& caller) = 0;
    virtual void RunIncomingCall() = 0;
    virtual void CloseIncomingCall() = 0;

    // The call log window over the log `file`, its columns as `flags` say; the number of
    // the row the user double-clicked to call again, or the empty text.
    virtual std::string RunCallLog(const std::filesystem::path& file,
                                   const settings::DialerFlags& flags) = 0;
};

}  // namespace dialer::app
