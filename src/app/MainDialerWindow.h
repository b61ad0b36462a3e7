#pragma once

// The main window's session: logging in, starting the SIP stack, reacting to the events
// of calls and of the service, and logging off. It acts on the window only through the
// interfaces it is given, so it runs the same with the Qt window and in tests.

#include <cstdint>
#include <functional>
#include <string>

#include "app/AccountService.h"
#include "app/BalanceDisplay.h"
#include "app/CallHistory.h"
#include "app/ChildWindows.h"
#include "app/MainWindowView.h"
#include "app/RingtoneDownloads.h"
#include "app/RingtonePlayer.h"
#include "app/SessionCodes.h"
#include "app/SipStack.h"
#include "app/SoundPlayer.h"
#include "app/TrayArea.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsOperations.h"

namespace dialer::app {

// The parts the main window works with; all outlive it.
struct MainWindowParts {
    MainWindowView& view;
    ChildWindows& children;
    TrayArea& tray;
    SipStack& sip;
    SoundPlayer& sounds;
    RingtonePlayer* ringtones;  // none when the player could not be created
    AccountService& account;
    CallHistory& history;
    settings::RegistryStore* store;  // none when the settings key cannot be opened
    settings::SettingsEnvironment environment;
    std::function<std::int64_t()> clock;         // seconds since 1970
    RingtoneDownloads* ringDownloads = nullptr;  // none: no ring-tone downloads
};

// The session fields of the main window.
struct SessionState {
    bool stackStarted = false;
    bool stackFailed = false;  // the SIP port could not be opened: no SIP until settings fix it
    std::string userId;
    std::string pin;
    std::string didList;     // non-empty: logged in with registered numbers
    std::string testNumber;  // provisioned by the login answer
    bool busy = false;       // a login answer is being applied
    bool inCall = false;
    bool callConnected = false;
    bool refreshPending = false;
    bool ringbackPlaying = false;
    bool earlyMedia = false;
    bool settingsOpen = false;
    bool loginOpen = false;
    bool incomingRinging = false;  // an incoming call is presented and not yet answered
    bool balanceTimerStarted = false;
    bool rateKnown = false;      // the rate of the current call arrived (a counted call)
    std::int64_t callSetUp = 0;  // when the call was placed or presented
    std::int64_t callStart = 0;
    int callDirection = 0;      // 1 outgoing, 2 incoming
    bool testCall = false;      // the current call is to the test number
    bool callRecorded = false;  // the call log holds the current call already
    int callCounter = 0;
    std::string dialledNumber;
};

class MainDialerWindow {
public:
    MainDialerWindow(settings::AppSettings& settings, MainWindowParts parts);

    // Window start; false when the window closes itself at once (no skin).
    bool Start();
    // Every posted message and window timer goes through these.
    void OnMessage(std::uint32_t message, std::uint64_t firstParameter,
                   std::int64_t secondParameter);
    void OnTimer(int id);
    // Window destruction.
    void Shutdown();

    // User actions.
    void CallButton(const std::string& numberBoxText);
    void HangUpButton();
    // Calls the test number; the number dialled (for the number box), or the empty text
    // when the call was refused.
    std::string TestCallButton();
    // The number box's text changed while typing: its price is looked up after a pause.
    void NumberBoxEdited(const std::string& text);
    void LoginButton();
    void SettingsButton();
    // Opens the call log; the number to put into the number box, or the empty text.
    std::string CallLogButton();
    void AnswerIncomingCall();
    void EndIncomingCall();  // reject buttons, the no-answer timer, the caller's CANCEL

    const SessionState& State() const { return state_; }

private:
    void OnSessionEvent(int code);
    void OnTypedCharacter(char key);
    int RunLoginWindow(int mode);
    void ShowLoginWindow(bool fromShowLoginMessage);
    void AfterLoginAtStart();
    // Logging in through the web service (MainDialerLogin.cpp).
    void WebLogin();
    void OnLoginAnswer();
    void LoginRefused(const std::string& description);
    void BackToLoginWindow();
    void ApplyLogin(const LoginOutcome& outcome);
    void StartSipSession();
    void LogOff();
    void OnSipPortFailed();
    int RunSettings(int tab);
    void AfterSettings(int result);
    void OnRingDownloadDone();
    void OnIncomingCall();
    // Finds the stored call and ring devices by name in the list as it is now, with a
    // notification when the call device is not connected; the device to ring on.
    int CheckCallDevice();
    void CallFailed(const char* notificationKey);
    void Dial(std::string number, const std::string& timerText);
    void EndCall();
    void StopRingback();
    void RecordCallEnd();
    void RequestBalance();
    void LookUpRate();
    void ResetCallFields(int direction, const std::string& number);

    void Status(const char* key);
    // "Online", or "Not connected" while the SIP stack could not start.
    void IdleStatus();
    void Notify(const char* key);
    void ShowTrayTip();
    std::string TrayTip() const;
    std::string Text(const char* key) const;
    void StartTimer(const WindowTimer& timer);
    void KillTimer(const WindowTimer& timer);

    settings::AppSettings& settings_;
    MainWindowParts parts_;
    SessionState state_;
    BalanceDisplay balance_;
};

}  // namespace dialer::app
