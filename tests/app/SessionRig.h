/*
 * Declares one recording fake for each interface the window uses, all bound to a single Recorder,
 * and SessionRig, which owns them with a temporary-folder registry and builds MainDialerWindow
 * over them. Tests steer the fakes through their public fields (queued window results, connected
 * device names, the login answer, stack failures), then read the log, the view's elements and
 * timers, and the window's State(). Members are built in the order they are declared, so `folder`
 * and `recorder` come before the fakes and the store that use them, and the window is created
 * last.
 */
#pragma once

// A headless main window: every interface the session logic acts on is a recording fake,
// posted messages wait in a queue until Pump() delivers them, and window timers fire only
// when a test fires them.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/MainDialerWindow.h"
#include "support/TempFolder.h"

namespace dialer::app::test {

struct Recorder {
    std::vector<std::string> log;  // one line per call on a fake, in order
    void Add(std::string line) { log.push_back(std::move(line)); }
    bool Has(const std::string& line) const;
    int Count(const std::string& line) const;
};

class FakeView final : public MainWindowView {
public:
    explicit FakeView(Recorder& recorder) : recorder_(recorder) {}
    bool Post(std::uint32_t message, std::uint64_t first, std::int64_t second) override;
    // Lets a test make skin loading fail.
    bool LoadSkin() override { return skinLoads; }
    void SetTitle(const std::string& title) override { recorder_.Add("title " + title); }
    void SetElementText(const std::string& element, const std::string& text) override;
    void SetVisible(bool visible) override { recorder_.Add(visible ? "show" : "hide"); }
    void SetNumber(const std::string& number) override { recorder_.Add("number " + number); }
    void ShowPromotion(const web::Promotion& promotion) override {
        recorder_.Add("promotion " + promotion.url + " " + promotion.title);
    }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    void EndModal(int result) override;
    void StartTimer(int id, std::chrono::milliseconds period) override;
    void KillTimer(int id) override;

    bool skinLoads = true;
    // Posted messages as (message, first, second), in posting order.
    std::deque<std::tuple<std::uint32_t, std::uint64_t, std::int64_t>> posted;
    std::map<int, std::chrono::milliseconds> timers;  // running timers by id
    std::map<std::string, std::string> elements;
    // Empty until EndModal; a later EndModal overwrites the value.
    std::optional<int> endedWith;
    // Kept from the last ShowMessage; the icon does not appear in the log line.
    MessageIcon lastIcon = MessageIcon::None;

private:
    Recorder& recorder_;
};

class FakeChildren final : public ChildWindows {
public:
    explicit FakeChildren(Recorder& recorder) : recorder_(recorder) {}
    int RunLogin(int mode, settings::AppSettings& settings) override;
    int RunSettings(int tab, settings::AppSettings& settings) override;
    void SetIncomingCaller(const CallerInfo& caller) override;
    void RunIncomingCall() override { recorder_.Add("incoming.run"); }
    void CloseIncomingCall() override { recorder_.Add("incoming.close"); }
    std::string RunCallLog(const std::filesystem::path& file,
                           const settings::DialerFlags& flags) override;
    std::string callLogChoice;  // the number the call log window gives back

    std::deque<int> loginResults;  // results of the next login windows (default 1)
    // Copied into the settings only when the login window returns Ok.
    std::string loginUser = "1001";
    std::string loginPin = "2468";
    // Returned by every settings window the window opens.
    int settingsResult = 0;
    std::function<void()> duringSettings;  // runs while the settings window is open

private:
    Recorder& recorder_;
};

class FakeTray final : public TrayArea {
public:
    explicit FakeTray(Recorder& recorder) : recorder_(recorder) {}
    void Create() override { recorder_.Add("tray.create"); }
    void SetIcon(TrayIconKind icon, const std::string& tip) override;
    void Notify(const std::string& text, int in, int stay, int out) override;

private:
    Recorder& recorder_;
};

class FakeSip final : public SipStack {
public:
    explicit FakeSip(Recorder& recorder) : recorder_(recorder) {}
    bool Init(platform::MessagePoster& window, int localPort) override;
    int Configure(const SipConfiguration& configuration) override;
    int MakeCall(const std::string& number, int rtpPort, int codecChoice) override;
    void SendDigit(char key) override { recorder_.Add(std::string("sip.digit ") + key); }
    void HangUp() override { recorder_.Add("sip.hangup"); }
    void SetSpeakerLevel(int) override {}
    void SetMicLevel(int) override {}
    void Register(const std::string& didList) override { recorder_.Add("sip.register " + didList); }
    void Answer() override { recorder_.Add("sip.answer"); }
    void Reject() override { recorder_.Add("sip.reject"); }
    void UnregisterAll() override { recorder_.Add("sip.unregister-all"); }
    CallerInfo GetCaller() const override { return caller; }
    void PrepareForSettings() override { recorder_.Add("sip.prepare-for-settings"); }
    void ApplyAudioDevice(const std::string& name, int index) override;

    // When false, Init posts kSipPortFailed and returns false.
    bool initSucceeds = true;
    int makeCallResult = 0;
    // Returned by GetCaller; the incoming-caller line logs the first, second and fourth fields.
    CallerInfo caller{"5550100", "Caller Name", "abc@host", "1001"};

private:
    Recorder& recorder_;
};

class FakeSounds final : public SoundPlayer {
public:
    explicit FakeSounds(Recorder& recorder) : recorder_(recorder) {}
    bool HasDevice() const override { return hasDevice; }
    // Tests compare `device` with the index they expect key tones and the call to use.
    void SetDevice(int index) override { device = index; }
    void PlayKeyTone(int sound) override { recorder_.Add("sound.tone " + std::to_string(sound)); }
    void PlayRing(int sound) override { recorder_.Add("sound.ring " + std::to_string(sound)); }
    void PlayRingOn(int sound, int on) override {
        recorder_.Add("sound.ring " + std::to_string(sound) + " on " + std::to_string(on));
    }
    void StopRing() override { recorder_.Add("sound.stop"); }
    bool hasDevice = true;
    int device = 0;

private:
    Recorder& recorder_;
};

class FakeRingtones final : public RingtonePlayer {
public:
    explicit FakeRingtones(Recorder& recorder) : recorder_(recorder) {}
    // Both follow `names`, so a test plugs or unplugs devices by assigning that list; an index out
    // of range gives an empty name.
    int DeviceCount() override { return static_cast<int>(names.size()); }
    std::string DeviceName(int index) override {
        return index >= 0 && index < DeviceCount() ? names[static_cast<std::size_t>(index)] : "";
    }
    // Always reports device 0.
    int CurrentDevice() override { return 0; }
    bool PlayTestFile(const std::string&, int) override { return true; }
    bool Play(const std::string& path, int device) override;
    void Stop() override { recorder_.Add("ringtone.stop"); }
    std::vector<std::string> names{"Speaker", "Headset"};  // the devices connected now

private:
    Recorder& recorder_;
};

class FakeAccount final : public AccountService {
public:
    explicit FakeAccount(Recorder& recorder) : recorder_(recorder) {}
    // Records only whether a non-null poster was given.
    void Attach(platform::MessagePoster* window) override { attached = window != nullptr; }
    std::string ServiceAddress() const override { return address; }
    void PrepareLogin() override {}
    bool SendLogin(const std::string& userId, const std::string& pin,
                   unsigned doneMessage) override;
    LoginOutcome ReadLoginAnswer() override { return answer; }
    int CheckUpgrade() override { return upgrade; }
    // `provisionSettings` can change the settings before the fixed `provision` is returned.
    LoginProvision Provision(settings::AppSettings& settings) override {
        if (provisionSettings) {
            provisionSettings(settings);
        }
        return provision;
    }
    void EndLoginAnswer() override { recorder_.Add("web.login-answer-removed"); }
    bool RequestBalance() override;
    bool RequestRate(const std::string& number, std::int32_t transId) override;
    bool LastTransferSucceeded() const override { return transferSucceeded; }
    bool transferSucceeded = true;
    std::string address = "http://127.0.0.1:8080/service";
    LoginOutcome answer{LoginAnswerKind::kAccepted, "", "1001", "2468"};
    // "1001,1002" is the number list tests expect registered and shown in the tray.
    LoginProvision provision{"1001,1002", "600", "USD 1.00", "Alice", std::nullopt};
    int upgrade = kUpgradeContinue;
    bool attached = false;
    std::function<void(settings::AppSettings&)> provisionSettings;

private:
    Recorder& recorder_;
};

class FakeHistory final : public CallHistory {
public:
    explicit FakeHistory(Recorder& recorder) : recorder_(recorder) {}
    bool RecordCallEnd(const CallSummary& call) override;
    std::filesystem::path LogFile() const override { return "calllog"; }
    void AddRedial(const std::string& number) override { recorder_.Add("redial.add " + number); }
    bool LoadRedial() override { return true; }
    bool SaveRedial() override { return true; }

private:
    Recorder& recorder_;
};

// The whole rig: the fakes, a registry in a temporary folder, the language table filled
// with each key's own name, and the window logic over them.
class SessionRig {
public:
    SessionRig();

    // Stores credentials in remember mode (and XML login when asked) before Start.
    void StoreCredentials(bool xmlLogin);
    // Delivers posted messages until none is left (bounded).
    void Pump();
    // Fires a running timer once; false when it is not running.
    bool Fire(int id);
    // The code travels as the first argument of kSessionEvent, and Pump then handles any follow-up
    // messages before the test checks anything.
    void Event(int code) {
        window->OnMessage(kSessionEvent, static_cast<std::uint64_t>(code), 0);
        Pump();
    }
    std::string Status() const;

    // Declared first, so it is destroyed last, after the store that keeps its registry file in it.
    dialer::test::TempFolder folder;
    Recorder recorder;
    FakeView view{recorder};
    FakeChildren children{recorder};
    FakeTray tray{recorder};
    FakeSip sip{recorder};
    FakeSounds sounds{recorder};
    FakeRingtones ringtones{recorder};
    FakeAccount account{recorder};
    FakeHistory history{recorder};
    std::unique_ptr<settings::RegistryStore> store;
    // The value the window's clock lambda returns; tests may change it.
    std::int64_t now = 1'700'000'000;
    // Tests edit these settings directly, before and after Start.
    settings::AppSettings settings;
    // Downloads start only for "http:" addresses and are recorded.
    RingtoneDownloads ringDownloads{
        folder / "data",
        [this](const std::string& url, const std::string& file) {
            // Every URL is logged whether or not it starts.
            recorder.Add("download " + url);
            // A non-"http:" address gets an empty file name back.
            return url.starts_with("http:") ? file : std::string();
        },
        [this] { view.StartTimer(kRingQueueTimer.id, kRingQueueTimer.period); }};
    std::unique_ptr<MainDialerWindow> window;

private:
    // Every IPv4 lookup returns an empty optional.
    class NoDns final : public platform::NameResolver {
        std::optional<std::string> ResolveIpv4(const std::string&) override { return {}; }
    } resolver_;
};

}  // namespace dialer::app::test
