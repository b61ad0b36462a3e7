/*
 * Runs the main dialer window. It starts the window, routes posted messages and timer ticks, and
 * turns button presses and SIP session events into calls, sounds, tray notifications and status
 * text. Shared flags live in state_: call phase, whether the stack started or failed, and open
 * child windows. settings_ is the caller's settings object, updated as devices and credentials
 * change. parts_ bundles the view, SIP stack, sounds, account, history and child windows. A call
 * runs from CallButton through Dial to session event codes in OnSessionEvent. balance_ is told of
 * each phase, RecordCallEnd writes history at most once per call, and ResetCallFields clears the
 * call fields for the next one.
 */
#include "app/MainDialerWindow.h"

#include <filesystem>
#include <system_error>

#include "app/AudioDevices.h"
#include "app/CallTimerText.h"
#include "app/SipConfiguration.h"
#include "language/LanguageTable.h"
#include "platform/Paths.h"
#include "settings/RingtoneList.h"

namespace dialer::app {
namespace {

constexpr const char* kStatusElement = "Call_STATUS";
constexpr const char* kTimerElement = "CALL_TIMER";

// Notifications slide in for half a second, stay six and slide out for half a second.
constexpr int kNotifySlideInMs = 500;
constexpr int kNotifyStayMs = 6000;
constexpr int kNotifySlideOutMs = 500;

// Runs in Start before LoadSettings, so these are the values in place before stored settings are
// read. The eight entries are copied in order into callLogColumns.
void GiveDialerFlagsStartValues(settings::DialerFlags& flags) {
    flags.callTimerMode = 1;
    flags.callTimerFormat = 1;
    flags.showBalanceInCall = 0;
    constexpr std::int32_t kColumns[8] = {1, 1, 1, 0, 1, 1, 0, 0};
    std::copy(std::begin(kColumns), std::end(kColumns), std::begin(flags.callLogColumns));
    flags.callLogColumnOrder = 1;
    flags.callLogDurationFormat = 2;
    flags.showLoginOnly = 0;
}

// With the error_code overload, a path that cannot be checked counts as missing instead of
// throwing.
bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

MainDialerWindow::MainDialerWindow(settings::AppSettings& settings, MainWindowParts parts)
    : settings_(settings),
      parts_(std::move(parts)),
      balance_(parts_.view, settings_.dialerFlags, platform::AppDataFolder()) {}

std::string MainDialerWindow::Text(const char* key) const {
    return language::LanguageTable::Instance().Get(key);
}

void MainDialerWindow::Status(const char* key) {
    parts_.view.SetElementText(kStatusElement, Text(key));
}

// Falls back to a fixed English text when the language table gives an empty string for this key.
void MainDialerWindow::IdleStatus() {
    if (state_.stackStarted) {
        Status("ONLINE_STATUS_LABEL");
        return;
    }
    std::string text = Text("DISCONNECTED_STATUS_LABEL");
    parts_.view.SetElementText(kStatusElement, text.empty() ? "Not connected" : text);
}

void MainDialerWindow::Notify(const char* key) {
    parts_.tray.Notify(Text(key), kNotifySlideInMs, kNotifyStayMs, kNotifySlideOutMs);
}

void MainDialerWindow::StartTimer(const WindowTimer& timer) {
    parts_.view.StartTimer(timer.id, timer.period);
}

void MainDialerWindow::KillTimer(const WindowTimer& timer) {
    parts_.view.KillTimer(timer.id);
}

// The order matters. If the skin fails to load, the window is closed. Otherwise flags and call
// fields get start values before LoadSettings, so the stored settings decide the login path.
// Without stored credentials (marker, user ID and PIN all required) the login window opens from a
// timer. When web login is set, WebLogin runs. Otherwise the SIP stack starts at once.
bool MainDialerWindow::Start() {
    if (!parts_.view.LoadSkin()) {
        parts_.view.Post(kCloseMessage, 0, 0);
        return false;
    }
    parts_.view.SetTitle(Text("APP_NAME"));
    parts_.account.Attach(&parts_.view);
    GiveDialerFlagsStartValues(settings_.dialerFlags);
    ResetCallFields(0, {});
    settings::LoadSettings(settings_, parts_.store, parts_.environment);

    const bool credentialsStored = settings_.rememberMarker == settings::kRememberMarker &&
                                   !settings_.userId.empty() && !settings_.pin.empty();
    if (!credentialsStored) {
        // Opening the login window from a timer means it runs from OnTimer after Start has
        // returned.
        StartTimer(kLoginAtStartTimer);
    } else if (settings_.xmlLogin != 0) {
        WebLogin();
    } else {
        StartSipSession();
        IdleStatus();
    }
    StartTimer(kNumberBoxTimer);
    parts_.view.SetElementText(kTimerElement, "00:00:00");
    return true;
}

void MainDialerWindow::OnMessage(std::uint32_t message, std::uint64_t firstParameter,
                                 std::int64_t secondParameter) {
    // firstParameter carries session event codes and secondParameter a typed character. Unknown
    // messages are ignored.
    switch (message) {
        case kSessionEvent:
            OnSessionEvent(static_cast<int>(firstParameter));
            break;
        case kSipPortFailed:
            OnSipPortFailed();
            break;
        case kCallAbandoned:
            Notify("IDS_NOTIFICATION_GENERAL");
            break;
        case kShowLogin:
            ShowLoginWindow(true);
            break;
        case kLoginAnswer:
            OnLoginAnswer();
            break;
        case kBalanceAnswer:
            balance_.OnBalanceAnswer(parts_.account.LastTransferSucceeded());
            break;
        case kRateAnswer:
            balance_.OnRateAnswer(parts_.account.LastTransferSucceeded());
            break;
        case kTypedCharacter:
            OnTypedCharacter(static_cast<char>(secondParameter));
            break;
        case kCloseMessage:
            LogOff();
            break;
        case kRingDownloadDone:
            OnRingDownloadDone();
            break;
        case kRingQueueNext:
            // A first parameter of 1 starts no download.
            if (firstParameter != 1 && parts_.ringDownloads != nullptr) {
                parts_.ringDownloads->StartNext();
            }
            break;
        default:
            break;
    }
}

// One-shot timers are killed before they act, so each one runs only once per start.
void MainDialerWindow::OnTimer(int id) {
    if (id == kCallTimer.id) {
        // balance_ gets the seconds since the call connected; a true result means the one-minute
        // warning is due.
        if (balance_.Tick(parts_.clock() - state_.callStart)) {
            Notify("IDS_NOTIFICATION_ONE_MINUTE_LEFT");
        }
    } else if (id == kBalanceTimer.id) {
        RequestBalance();
    } else if (id == kBalanceRefreshTimer.id) {
        RequestBalance();
        KillTimer(kBalanceRefreshTimer);
        // Cleared so that the next hang-up or call end can schedule another refresh.
        state_.refreshPending = false;
    } else if (id == kRingQueueTimer.id) {
        KillTimer(kRingQueueTimer);  // one try per start
        if (parts_.ringDownloads != nullptr) {
            parts_.ringDownloads->StartNext();
        }
    } else if (id == kRateLookupTimer.id) {
        KillTimer(kRateLookupTimer);
        LookUpRate();
    } else if (id == kIncomingCallTimer.id) {
        EndIncomingCall();
    } else if (id == kLoginAtStartTimer.id) {
        KillTimer(kLoginAtStartTimer);
        ShowLoginWindow(false);
    } else if (id == kLogOffTimer.id) {
        KillTimer(kLogOffTimer);
        LogOff();
    }
}

// Hides the main window during the modal login when showLoginOnly is set. loginOpen makes
// OnIncomingCall reject calls while the login is open.
int MainDialerWindow::RunLoginWindow(int mode) {
    const bool hide = settings_.dialerFlags.showLoginOnly != 0;
    if (hide) {
        parts_.view.SetVisible(false);
    }
    state_.loginOpen = true;
    const int result = parts_.children.RunLogin(mode, settings_);
    state_.loginOpen = false;
    if (hide) {
        parts_.view.SetVisible(true);
    }
    return result;
}

// The kShowLogin message always logs in through the web service. The start timer goes through
// AfterLoginAtStart, which may start SIP directly.
void MainDialerWindow::ShowLoginWindow(bool fromShowLoginMessage) {
    const int result = RunLoginWindow(0);
    if (result == kLoginResultClose) {
        parts_.view.Post(kCloseMessage, 0, 0);
    } else if (fromShowLoginMessage) {
        WebLogin();
    } else {
        AfterLoginAtStart();
    }
}

void MainDialerWindow::AfterLoginAtStart() {
    if (settings_.xmlLogin != 0) {
        WebLogin();
    } else {
        StartSipSession();
        IdleStatus();
    }
}

void MainDialerWindow::CallButton(const std::string& numberBoxText) {
    if (state_.inCall || !state_.stackStarted || numberBoxText.empty()) {
        return;
    }
    // The Call button still works on a low balance, but the user is warned first.
    const std::optional<PriceQuote> quote = balance_.QuoteFor(numberBoxText);
    // For example, a rate above zero with 45 seconds bought shows the warning; a rate of zero
    // never does.
    if (quote && quote->ratePerMinute > 0 && quote->secondsBought < 60) {
        Notify("IDS_NOTIFICATION_LOW_BALANCE");
    }
    KillTimer(kRateLookupTimer);
    state_.inCall = true;
    CheckCallDevice();
    if (!quote) {  // the price of this very number stays in view
        parts_.view.SetElementText("RATE_DESC", "");
        parts_.view.SetElementText("DESTINATION_DESC", "");
    }
    // Direction 1 is what balance_ and the redial list treat as outgoing. callStart is set again
    // when the call connects.
    ResetCallFields(1, numberBoxText);
    state_.callStart = parts_.clock();
    state_.testCall = false;
    // With callTimerMode 1 the timer shows zeros; any other mode shows the calculating text.
    Dial(numberBoxText, settings_.dialerFlags.callTimerMode == 1 ? std::string("00:00:00")
                                                                 : Text("TIMER_CALCUKTE_MESS"));
}

// A test call skips the price check and ResetCallFields, and testCall keeps it out of the redial
// list. Returns the dialled number, or empty when nothing was dialled.
std::string MainDialerWindow::TestCallButton() {
    if (state_.inCall || !state_.stackStarted || state_.testNumber.empty()) {
        return {};
    }
    state_.inCall = true;
    state_.testCall = true;
    Dial(state_.testNumber, "00:00:00");
    return state_.testNumber;
}

void MainDialerWindow::Dial(std::string number, const std::string& timerText) {
    // With prefixToRemove "00" and prefixToAdd "+", "0044123" becomes "+44123". The removal
    // happens only on a match, while the added prefix always goes in front (an empty one changes
    // nothing).
    if (!settings_.prefixToRemove.empty() && number.starts_with(settings_.prefixToRemove)) {
        number.erase(0, settings_.prefixToRemove.size());
    }
    number.insert(0, settings_.prefixToAdd);
    parts_.view.SetElementText(kTimerElement, timerText);
    if (parts_.sip.MakeCall(number, settings_.rtpLowPort, settings_.codecChoice) != 0) {
        // Refused before anything went out (no account configured): no call will report.
        state_.inCall = false;
        parts_.view.SetElementText(kTimerElement, "00:00:00");
        IdleStatus();
        Notify("IDS_NOTIFICATION_GENERAL");
    }
}

// If the call connected, a balance refresh is scheduled once. counted is read before RecordCallEnd
// asks balance_ for the charges. When the rate was known, the timer text is left as it stands.
void MainDialerWindow::HangUpButton() {
    if (!state_.inCall) {
        return;
    }
    if (state_.callConnected && !state_.refreshPending) {
        StartTimer(kBalanceRefreshTimer);
        state_.refreshPending = true;
    }
    const bool counted = balance_.RateKnown();
    RecordCallEnd();
    state_.callConnected = false;
    state_.inCall = false;
    parts_.sip.HangUp();
    if (!counted) {
        parts_.view.SetElementText(kTimerElement, "00:00:00");
    }
}

void MainDialerWindow::NumberBoxEdited(const std::string& text) {
    if (!state_.inCall && balance_.NumberEdited(text)) {
        // Each edit restarts the timer; editing during a call, or an edit balance_ rejects,
        // cancels the look-up.
        StartTimer(kRateLookupTimer);  // restarts: the look-up waits for a pause
    } else {
        KillTimer(kRateLookupTimer);
    }
}

void MainDialerWindow::LookUpRate() {
    const std::string& number = balance_.NumberToLookUp();
    // The checks run again when the timer fires, since a call or logout may have started in
    // between.
    if (state_.inCall || !state_.stackStarted || parts_.account.ServiceAddress().empty() ||
        !balance_.NumberEdited(number)) {
        return;
    }
    parts_.account.RequestRate(number, balance_.NextLookupId());
}

void MainDialerWindow::RequestBalance() {
    // No request without a web service, nor while a counted call shows the balance.
    if (parts_.account.ServiceAddress().empty() || balance_.CountedCallUp()) {
        return;
    }
    parts_.account.RequestBalance();
}

void MainDialerWindow::OnTypedCharacter(char key) {
    if (state_.inCall) {
        parts_.sip.SendDigit(key);  // backspace and other keys send nothing
        return;
    }
    if (!parts_.sounds.HasDevice()) {
        return;
    }
    // Digits '1' to '9' map to consecutive tones, so '5' plays kFirstKeyTone + 4. Any other key
    // leaves tone at 0 and plays nothing.
    int tone = 0;
    if (key >= '1' && key <= '9') {
        tone = kFirstKeyTone + (key - '1');
    } else if (key == '0') {
        tone = kKeyToneZero;
    } else if (key == '*') {
        tone = kKeyToneStar;
    } else if (key == '#') {
        tone = kKeyToneHash;
    }
    if (tone != 0) {
        parts_.sounds.PlayKeyTone(tone);
    }
}

void MainDialerWindow::LoginButton() {
    if (state_.inCall || !state_.stackStarted) {
        return;
    }
    // Only an OK result sends a new web login; any other result leaves the current session as it
    // is.
    if (RunLoginWindow(1) == kLoginResultOk) {
        WebLogin();
    }
}

void MainDialerWindow::OnRingDownloadDone() {
    if (parts_.ringDownloads == nullptr) {
        return;
    }
    parts_.ringDownloads->Done(settings_.userId);
    // The settings window lists the new file from now on.
    settings_.ringtonePaths = settings::BuildRingtoneList(
        parts_.environment.skinsFolder, parts_.environment.dataFolder, settings_.userId);
}

// The first run opens the SIP stack on localPort. If that fails, stackFailed lets SettingsButton
// open so the port can be changed. If it works, the credentials in use are remembered and the tray
// and periodic balance timer start. Later runs only reconfigure the stack, and request the balance
// at once when web login is off.
void MainDialerWindow::StartSipSession() {
    const SipConfiguration configuration = ConfigurationFrom(settings_);
    if (!state_.stackStarted) {
        if (!parts_.sip.Init(parts_.view, settings_.localPort)) {
            state_.stackFailed = true;  // the port-failure message takes over
            return;
        }
        state_.stackStarted = true;
        state_.stackFailed = false;
        state_.userId = settings_.userId;
        state_.pin = settings_.pin;
        parts_.sip.Configure(configuration);
        parts_.tray.Create();
        ShowTrayTip();
        StartTimer(kBalanceTimer);
        state_.balanceTimerStarted = true;
        return;
    }
    parts_.sip.Configure(configuration);
    ShowTrayTip();
    if (settings_.xmlLogin == 0) {
        RequestBalance();
    }
}

std::string MainDialerWindow::TrayTip() const {
    std::string tip = Text("APP_NAME");
    if (!state_.didList.empty()) {
        // With didList "555", the tip becomes the application name followed by "-555".
        tip += "-" + state_.didList;
    }
    return tip;
}

void MainDialerWindow::ShowTrayTip() {
    parts_.tray.SetIcon(TrayIconKind::Application, TrayTip());
}

// Runs in two passes. With numbers registered, it clears them, shows the logging-off status,
// unregisters and starts kLogOffTimer. When that timer fires, LogOff runs again with an empty list
// and ends the window's modal loop. Nothing happens during a call.
void MainDialerWindow::LogOff() {
    if (state_.inCall) {
        return;
    }
    parts_.history.SaveRedial();
    if (state_.didList.empty()) {
        parts_.view.EndModal(0);
        return;
    }
    state_.didList.clear();
    Status("LOGINGOFF_STATUS_LABEL");
    StartTimer(kLogOffTimer);
    parts_.sip.UnregisterAll();
}

int MainDialerWindow::RunSettings(int tab) {
    // settingsOpen makes incoming calls get rejected while the modal settings window runs.
    state_.settingsOpen = true;
    parts_.sip.PrepareForSettings();
    const int result = parts_.children.RunSettings(tab, settings_);
    state_.settingsOpen = false;
    return result;
}

// The settings window ended the media session so that it could test the audio devices:
// whatever its result, a session is built again.
void MainDialerWindow::AfterSettings(int result) {
    // Captured before StartSipSession, which may start the stack for the first time.
    const bool started = state_.stackStarted;
    // Key tones and the ringback follow the chosen device whatever the result.
    parts_.sounds.SetDevice(settings_.audioDeviceIndex);
    if (result == kSettingsResultRestart) {
        StartSipSession();
    } else {
        parts_.sip.ApplyAudioDevice(settings_.audioDevice, settings_.audioDeviceIndex);
    }
    if (started) {
        return;
    }
    // The SIP port had failed: online when the new one worked, otherwise not connected.
    IdleStatus();
    if (state_.stackStarted && !state_.didList.empty()) {
        parts_.sip.Register(state_.didList);  // the login's numbers, with the stack at last
    }
}

std::string MainDialerWindow::CallLogButton() {
    if (state_.inCall || !state_.stackStarted) {
        return {};
    }
    return parts_.children.RunCallLog(parts_.history.LogFile(), settings_.dialerFlags);
}

void MainDialerWindow::SettingsButton() {
    // Reachable also while the SIP port could not be opened, so the user can change it.
    if (state_.inCall || state_.busy || (!state_.stackStarted && !state_.stackFailed)) {
        return;
    }
    AfterSettings(RunSettings(1));
}

void MainDialerWindow::OnSipPortFailed() {
    // After a port failure the settings window opens on its proxy tab.
    AfterSettings(RunSettings(kSettingsTabProxy));
}

void MainDialerWindow::StopRingback() {
    if (state_.ringbackPlaying) {
        parts_.sounds.StopRing();
        state_.ringbackPlaying = false;
    }
}

void MainDialerWindow::RecordCallEnd() {
    // One record per call: answers that cross the user's hang-up (a BYE from the far end,
    // a refused BYE) end the same call once more.
    if (state_.callRecorded) {
        return;
    }
    state_.callRecorded = true;
    const CallCharges charges = balance_.CallEnded();
    CallSummary call;
    call.direction = state_.callDirection;
    call.number = state_.dialledNumber;
    call.setUpSeconds = state_.callSetUp;
    // A call that never connected records a start of 0. Talk and grace seconds come from
    // balance_'s charges.
    call.startSeconds = state_.callConnected ? state_.callStart : 0;
    call.endSeconds = parts_.clock();
    call.talkSeconds = charges.callTicks;
    call.graceSeconds = charges.graceSeconds;
    call.ratePerMinute = charges.ratePerMinute;
    call.currency = charges.currency;
    call.destination = charges.destination;
    call.rateText = charges.rateText;
    parts_.history.RecordCallEnd(call);
}

void MainDialerWindow::CallFailed(const char* notificationKey) {
    StopRingback();
    // Without a call in progress the failure is a refused registration's.
    if (state_.inCall) {
        RecordCallEnd();
    }
    Notify(notificationKey);
    IdleStatus();
    state_.inCall = false;
}

void MainDialerWindow::EndCall() {
    // Like HangUpButton, schedules a single balance refresh for a connected call, then stops the
    // call timer and tells balance_ the call is over.
    if (state_.callConnected && !state_.refreshPending) {
        StartTimer(kBalanceRefreshTimer);
        state_.refreshPending = true;
    }
    KillTimer(kCallTimer);
    balance_.CallOver();
    state_.callConnected = false;
    state_.inCall = false;
}

// Codes are named session events or SIP response numbers. Any code not listed counts as a general
// call failure.
void MainDialerWindow::OnSessionEvent(int code) {
    switch (code) {
        case kEventCalling:
            Status("CONECT_STATUS_LABEL");
            break;
        case kEventLoggingIn:
            Status("LOGIN_STATUS_LABEL");
            break;
        case kEventRemoteRinging:
            Status("RING_STATUS_LABEL");
            // The ringback plays only once, only without early media, and only with a sound
            // device.
            if (!state_.ringbackPlaying && !state_.earlyMedia && parts_.sounds.HasDevice()) {
                parts_.sounds.PlayRing(kRingSound);
                state_.ringbackPlaying = true;
            }
            break;
        case kEventEarlyMedia:
            Status("RING_STATUS_LABEL");
            state_.earlyMedia = true;
            StopRingback();
            break;
        case kEventConnected:
            Status("IN_CALL_STATUS_LABEL");
            if (state_.callDirection == 1 && !state_.testCall) {  // never our own number
                parts_.history.AddRedial(state_.dialledNumber);
            }
            state_.callConnected = true;
            // Stops a ring and a ringback alike: both play on the ring channel.
            parts_.sounds.StopRing();
            state_.ringbackPlaying = false;
            StartTimer(kCallTimer);
            state_.callStart = parts_.clock();
            // When balance_ asks for it, the rate for the dialled number is requested under the
            // current transaction counter.
            if (balance_.CallConnected()) {
                parts_.account.RequestRate(state_.dialledNumber, balance_.TransactionCounter());
            }
            break;
        case kEventAnswerUnusable:
            Status("RING_STATUS_LABEL");
            break;
        case kEventCallEnded:
            Status("ONLINE_STATUS_LABEL");
            state_.earlyMedia = false;
            EndCall();
            break;
        case kEventCancelSent:
        // Both clear the call without recording it, and only the sent cancel also stops the
        // ringback.
        case kEventEndedLocally:
            IdleStatus();
            if (state_.inCall) {
                KillTimer(kCallTimer);
                balance_.CallOver();
                state_.inCall = false;
            }
            if (code == kEventCancelSent) {
                StopRingback();
            }
            break;
        case kEventRemoteCancelled:
            Status("ONLINE_STATUS_LABEL");
            EndIncomingCall();
            if (state_.inCall) {
                EndCall();  // the caller gave up just as the call was answered
            }
            break;
        case kEventMailWaiting:
            Notify("IDS_NOTIFICATION_MAIL");
            parts_.tray.SetIcon(TrayIconKind::Mail,
                                Text("APP_NAME") + " - You have a new Voice Mail");
            break;
        case kEventNoMailWaiting:
            ShowTrayTip();
            break;
        case kEventRemoteHungUp:
            RecordCallEnd();
            state_.earlyMedia = false;
            break;
        case kEventIncomingCall:
            OnIncomingCall();
            break;
        case kEventRelaySilent:
            Notify("IDS_NOTIFICATION_VPN_NO_ANSWER");
            break;
        // SIP responses map to their own notifications; 404 and 484 share one.
        case 401:
            CallFailed("IDS_NOTIFICATION_401");
            break;
        case 402:
            CallFailed("IDS_NOTIFICATION_402");
            break;
        case 404:
        case 484:
            CallFailed("IDS_NOTIFICATION_484");
            break;
        case 486:
            CallFailed("IDS_NOTIFICATION_486");
            break;
        // These end the attempt quietly, with no notification and no call record.
        case 407:
        case 481:
        case 487:
            StopRingback();
            Status("ONLINE_STATUS_LABEL");
            state_.inCall = false;
            break;
        default:
            CallFailed("IDS_NOTIFICATION_GENERAL");
            break;
    }
}

// Direction 0 (from Start) only clears the fields. Any other direction, 1 from CallButton or 2
// from OnIncomingCall, also counts the call and tells balance_ whether it is direction 1.
void MainDialerWindow::ResetCallFields(int direction, const std::string& number) {
    state_.callConnected = false;
    state_.earlyMedia = false;
    state_.callStart = 0;
    state_.callSetUp = parts_.clock();
    state_.callDirection = direction;
    state_.callRecorded = false;
    state_.dialledNumber = number;
    state_.rateKnown = false;
    if (direction != 0) {
        ++state_.callCounter;
        balance_.CallStarting(direction == 1);
    }
}

void MainDialerWindow::OnIncomingCall() {
    // Calls arriving while the modal settings or login window is open are rejected outright.
    if (state_.settingsOpen || state_.loginOpen) {
        parts_.sip.Reject();
        return;
    }
    const CallerInfo caller = parts_.sip.GetCaller();
    parts_.children.SetIncomingCaller(caller);
    const int ringDevice = CheckCallDevice();
    if (parts_.sounds.HasDevice()) {
        const std::int32_t index = settings_.ringtoneIndex;
        // The chosen ringtone plays only when its index is in the list and the file exists;
        // otherwise the built-in ring plays on the ring device.
        const bool listed =
            index >= 0 && static_cast<std::size_t>(index) < settings_.ringtonePaths.size();
        const std::string path =
            listed ? settings_.ringtonePaths[static_cast<std::size_t>(index)] : std::string();
        if (!listed || !FileExists(path)) {
            parts_.sounds.PlayRingOn(kRingSound, ringDevice);
        } else if (parts_.ringtones != nullptr) {
            parts_.ringtones->Play(path, ringDevice);
        }
    }
    StartTimer(kIncomingCallTimer);
    Status("INCOMMING_CALL_STATUS_LABEL");
    parts_.view.SetElementText("RATE_DESC", "");
    parts_.view.SetElementText("DESTINATION_DESC", "");
    // Done after the ring starts, so callSetUp is taken when the call began ringing.
    ResetCallFields(2, caller.calledNumber);
    state_.incomingRinging = true;
    parts_.children.RunIncomingCall();
}

// Finds the call device by name first. Failing that, it uses the stored index when no name was
// ever chosen and the index is in range. Failing both, it uses the player's current device, or 0,
// and warns if a named device is missing. For example, names {"A", "B"} with audioDevice "B" give
// 1. Returns the ring device found by name, or else the call device.
int MainDialerWindow::CheckCallDevice() {
    if (parts_.ringtones == nullptr) {
        return settings_.audioDeviceIndex;
    }
    // Devices are kept by name: their indexes change as they come and go.
    const std::vector<std::string> names = DeviceNames(*parts_.ringtones);
    int callDevice = FindDevice(names, settings_.audioDevice);
    if (callDevice < 0 && settings_.audioDevice.empty() && settings_.audioDeviceIndex >= 0 &&
        static_cast<std::size_t>(settings_.audioDeviceIndex) < names.size()) {
        callDevice = settings_.audioDeviceIndex;  // no device chosen by name yet
    }
    if (callDevice < 0) {
        const int fallback = parts_.ringtones->CurrentDevice();
        callDevice = fallback >= 0 ? fallback : 0;
        if (!settings_.audioDevice.empty()) {
            // Not connected now: the call plays on the default device, and the user knows.
            std::string text = Text("IDS_NOTIFICATION_DEVICE_MISSING");
            if (const auto mark = text.find("%s"); mark != std::string::npos) {
                // Only the first "%s" in the text is replaced by the device name.
                text.replace(mark, 2, settings_.audioDevice);
            }
            parts_.tray.Notify(text, kNotifySlideInMs, kNotifyStayMs, kNotifySlideOutMs);
        }
    }
    settings_.audioDeviceIndex = callDevice;
    parts_.sounds.SetDevice(callDevice);
    const int ringDevice = FindDevice(names, settings_.ringDevice);
    return ringDevice >= 0 ? ringDevice : callDevice;
}

void MainDialerWindow::AnswerIncomingCall() {
    // The flag allows only one answer per ringing call, and none after the timer or the caller
    // ended it.
    if (!state_.incomingRinging) {
        return;
    }
    state_.incomingRinging = false;
    KillTimer(kIncomingCallTimer);
    state_.inCall = true;
    if (parts_.ringtones != nullptr) {
        parts_.ringtones->Stop();
    }
    parts_.sip.Answer();
}

void MainDialerWindow::EndIncomingCall() {
    // Only the call that rings is rejected: never an answered one, nor a later call.
    if (state_.incomingRinging) {
        state_.incomingRinging = false;
        if (parts_.ringtones != nullptr) {
            parts_.ringtones->Stop();
        }
        parts_.sounds.StopRing();
        parts_.sip.Reject();
    }
    parts_.children.CloseIncomingCall();
    // The incoming-call window is closed and the timer killed even when nothing was ringing.
    KillTimer(kIncomingCallTimer);
}

void MainDialerWindow::Shutdown() {
    // Undoes Start's Attach before the stack is stopped.
    parts_.account.Attach(nullptr);
    if (state_.balanceTimerStarted) {
        KillTimer(kBalanceTimer);
        state_.balanceTimerStarted = false;
    }
    // The stack sends what is queued before it stops: the far end learns the call ended.
    if (state_.inCall) {
        state_.inCall = false;
        parts_.sip.HangUp();
    } else if (state_.incomingRinging) {
        state_.incomingRinging = false;
        parts_.sip.Reject();
    }
}

}  // namespace dialer::app
