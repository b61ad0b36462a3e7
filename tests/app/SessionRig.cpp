/*
 * Implements the recording fakes and the rig that drives the window. Each fake turns a call into
 * one text line in the shared Recorder, and tests compare whole lines or prefixes, so the formats
 * built here are part of every test's expectations. FakeView stores posted messages in a queue and
 * running timers in a map instead of acting on them. SessionRig::Pump delivers that queue to the
 * window, and Fire calls OnTimer only for a timer still in the map. The constructor gives every
 * language key its own name as text, so statuses and messages read as key names.
 */
#include "SessionRig.h"

#include <algorithm>

#include "language/LanguageKeys.h"
#include "language/LanguageTable.h"
#include "settings/StringCipher.h"

namespace dialer::app::test {

// Matches whole lines only; a line that merely begins with the text does not count.
bool Recorder::Has(const std::string& line) const {
    return Count(line) > 0;
}

int Recorder::Count(const std::string& line) const {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// Nothing is delivered here: the message waits in `posted` until SessionRig::Pump, and posting
// always reports success.
bool FakeView::Post(std::uint32_t message, std::uint64_t first, std::int64_t second) {
    posted.emplace_back(message, first, second);
    return true;
}

void FakeView::SetElementText(const std::string& element, const std::string& text) {
    elements[element] = text;
    // Logs every change, while `elements` keeps only the latest text, which SessionRig::Status
    // reads.
    recorder_.Add("text " + element + " " + text);
}

void FakeView::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    lastIcon = icon;
    recorder_.Add("message " + caption + ": " + text);
}

void FakeView::EndModal(int result) {
    // Gives `endedWith` a value, so tests can tell "ended with 0" apart from "not ended" (an empty
    // optional).
    endedWith = result;
    recorder_.Add("end " + std::to_string(result));
}

void FakeView::StartTimer(int id, std::chrono::milliseconds period) {
    // Starting an id that is already running replaces its period; the map holds exactly the ids
    // not yet killed.
    timers[id] = period;
    recorder_.Add("timer.start " + std::to_string(id) + " " + std::to_string(period.count()));
}

void FakeView::KillTimer(int id) {
    // Killing a timer that is not running logs nothing, so "timer.kill" lines only show real
    // stops.
    if (timers.erase(id) > 0) {
        recorder_.Add("timer.kill " + std::to_string(id));
    }
}

// Each login window takes the next queued result; once the queue is empty every window returns Ok.
// Only Ok writes loginUser and loginPin into the settings, as if the user had typed them.
int FakeChildren::RunLogin(int mode, settings::AppSettings& settings) {
    recorder_.Add("login.run " + std::to_string(mode));
    int result = kLoginResultOk;
    if (!loginResults.empty()) {
        result = loginResults.front();
        loginResults.pop_front();
    }
    if (result == kLoginResultOk) {
        settings.userId = loginUser;
        settings.pin = loginPin;
    }
    return result;
}

int FakeChildren::RunSettings(int tab, settings::AppSettings&) {
    recorder_.Add("settings.run " + std::to_string(tab));
    // The hook runs inside the modal call, so a test can deliver messages to the window while the
    // settings window is still open.
    if (duringSettings) {
        duringSettings();
    }
    return settingsResult;
}

void FakeChildren::SetIncomingCaller(const CallerInfo& caller) {
    // The caller's third field is not part of the line.
    recorder_.Add("incoming.caller " + caller.callerNumber + " " + caller.displayName + " " +
                  caller.calledNumber);
}

void FakeTray::SetIcon(TrayIconKind icon, const std::string& tip) {
    // The mail icon logs "tray.mail"; every other kind logs "tray.app".
    recorder_.Add(std::string(icon == TrayIconKind::Mail ? "tray.mail " : "tray.app ") + tip);
}

void FakeTray::Notify(const std::string& text, int in, int stay, int out) {
    recorder_.Add("notify " + text + " " + std::to_string(in) + "/" + std::to_string(stay) + "/" +
                  std::to_string(out));
}

bool FakeSip::Init(platform::MessagePoster& window, int localPort) {
    recorder_.Add("sip.init " + std::to_string(localPort));
    // The failure is also posted to the window, so the window reacts to it on the next Pump as
    // well as through the returned false.
    if (!initSucceeds) {
        window.Post(kSipPortFailed, 0, 0);
    }
    return initSucceeds;
}

int FakeSip::Configure(const SipConfiguration& configuration) {
    recorder_.Add("sip.configure " + configuration.user + " " + configuration.proxyHost);
    return 0;
}

int FakeSip::MakeCall(const std::string& number, int rtpPort, int codecChoice) {
    recorder_.Add("sip.call " + number + " " + std::to_string(rtpPort) + " " +
                  std::to_string(codecChoice));
    // 0 by default; tests set another value to make the stack refuse the call at once.
    return makeCallResult;
}

void FakeSip::ApplyAudioDevice(const std::string& name, int index) {
    recorder_.Add("sip.apply-audio " + name + " " + std::to_string(index));
}

std::string FakeChildren::RunCallLog(const std::filesystem::path& file,
                                     const settings::DialerFlags& flags) {
    recorder_.Add("calllog.run " + file.string() + " " + std::to_string(flags.callLogColumnOrder));
    return callLogChoice;
}

bool FakeRingtones::Play(const std::string& path, int device) {
    recorder_.Add("ringtone.play " + path + " " + std::to_string(device));
    // Always succeeds, so a fallback to the built-in ring comes from the window's own choice,
    // never from a failed play.
    return true;
}

bool FakeAccount::SendLogin(const std::string& userId, const std::string& pin,
                            unsigned doneMessage) {
    // The line carries the done message id, then the credentials as user:pin.
    recorder_.Add("web.login " + std::to_string(doneMessage) + " " + userId + ":" + pin);
    return true;
}

bool FakeAccount::RequestBalance() {
    recorder_.Add("web.balance");
    return true;
}

bool FakeAccount::RequestRate(const std::string& number, std::int32_t transId) {
    recorder_.Add("web.rate " + number + " " + std::to_string(transId));
    return true;
}

bool FakeHistory::RecordCallEnd(const CallSummary& call) {
    // Every field of the summary goes into one line starting with "record ", which
    // SessionRecoveryTest counts as call records.
    recorder_.Add("record " + std::to_string(call.direction) + " " + call.number + " " +
                  std::to_string(call.startSeconds) + "-" + std::to_string(call.endSeconds) +
                  " talk " + std::to_string(call.talkSeconds) + " grace " +
                  std::to_string(call.graceSeconds) + " [" + call.destination + "] [" +
                  call.rateText + "]");
    return true;
}

// `folder` is declared before `store`, so the temporary folder exists when the registry file is
// opened inside it.
SessionRig::SessionRig()
    : store(settings::RegistryStore::Open(platform::RegistryFile(folder / "registry"))) {
    // Each key becomes its own text, which is why tests expect statuses such as
    // "ONLINE_STATUS_LABEL".
    for (const auto key : language::kLanguageKeys) {
        language::LanguageTable::Instance().Set(std::string(key), std::string(key));
    }
    settings.ipList = {"127.0.0.1"};
    // Built in the body, after every member it refers to exists. The clock lambda reads `now` on
    // each call, so a test that changes `now` changes the window's time.
    window = std::make_unique<MainDialerWindow>(
        settings,
        MainWindowParts{
            view, children, tray, sip, sounds, &ringtones, account, history, store.get(),
            settings::SettingsEnvironment{resolver_, folder / "skins", folder / "data", "1001"},
            [this] { return now; }, &ringDownloads});
}

// Written before Start, for the window to find at start-up. With xmlLogin false the XmlLogin
// string is left out altogether, and tests use that to choose between the two login paths.
void SessionRig::StoreCredentials(bool xmlLogin) {
    store->WriteDword("MD", settings::kRememberMarker);
    store->WriteString("UID", settings::StringCipher().Encrypt("1001:2468"));
    store->WriteDword("SIPProxy", 0);
    store->WriteDword("LocalPort", 5070);
    if (xmlLogin) {
        store->WriteString("XmlLogin", "");
    }
}

void SessionRig::Pump() {
    // Messages posted during delivery join the back of the queue and go out in the same call. The
    // 1000 cap stops a window that answers every message with a new one from looping forever.
    for (int delivered = 0; !view.posted.empty() && delivered < 1000; ++delivered) {
        // Copied out before the pop because OnMessage may post more.
        const auto [message, first, second] = view.posted.front();
        view.posted.pop_front();
        window->OnMessage(message, first, second);
    }
}

bool SessionRig::Fire(int id) {
    // Returns false for a timer that is not running, so tests can assert one-shot timers with
    // EXPECT_FALSE(Fire(...)).
    if (!view.timers.contains(id)) {
        return false;
    }
    window->OnTimer(id);
    Pump();
    return true;
}

std::string SessionRig::Status() const {
    // Reads the element "Call_STATUS"; empty when the window never set it.
    const auto found = view.elements.find("Call_STATUS");
    return found == view.elements.end() ? std::string() : found->second;
}

}  // namespace dialer::app::test
