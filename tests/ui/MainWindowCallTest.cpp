// The whole dialer's main window against the testbed service: the user clicks 6, 0, 0
// and Call on the real window, the echo number answers, Hang up ends the call.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <fstream>
#include <sstream>

#include "app/EngineCallMedia.h"
#include "app/SipControl.h"
#include "app/StunNatProbe.h"
#include "language/LanguageTable.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "settings/StringCipher.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "ui/MainWindowRig.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/main/SkinnedMainWindow.h"

namespace dialer::ui {
namespace {

// A UDP port of 127.0.0.1 that nobody holds at this moment.
int FreeUdpPort() {
    // The socket is bound to port 0 on loopback so the kernel picks an unused port, which
    // getsockname then reads back. The port is only known to be free until the socket closes, so
    // another process may take it before the dialer binds it.
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

// Replaces only the first occurrence; if `from` is absent, the text comes back unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The demo service on ports of its own choosing; its SIP port from the ready line.
class Testbed {
public:
    // Copies the demo configuration with each fixed port changed to 0 so the service picks its
    // own, writes it into the folder, and starts the testbed with a 60-second cap. The config must
    // be written before the process starts, because the process reads it.
    explicit Testbed(const std::filesystem::path& folder) {
        std::ifstream demo(std::filesystem::path(DIALER_SOURCE_DIR) / "testbed" / "demo.json");
        std::stringstream text;
        text << demo.rdbuf();
        std::string config = text.str();
        // Each of the three ports is matched as a `"port": N` entry, and only its first occurrence
        // is rewritten.
        for (const char* port : {"8080", "5070", "7000"}) {
            config = Replace(config, std::string("\"port\": ") + port, "\"port\": 0");
        }
        config = Replace(config, "[3478, 3479]", "[0, 0]");
        test::WriteFile(folder / "testbed.json", config);
        process_.emplace(std::vector<std::string>{"python3", "-m", "testbed", "--config",
                                                  (folder / "testbed.json").string(),
                                                  "--ignore-stdin", "--max-seconds", "60"},
                         DIALER_SOURCE_DIR);
        // Waits up to 15 s for the ready line. If none arrives, or the line doesn't start with
        // "testbed ready", sipPort stays 0, which the test checks.
        const auto ready = process_->ReadLine(std::chrono::seconds(15));
        if (ready && ready->starts_with("testbed ready")) {
            const auto at = ready->find(" sip=");
            // stoi reads the digits after " sip=" and stops at the first non-digit; for example,
            // "testbed ready sip=5071 web=…" gives 5071.
            sipPort = at == std::string::npos ? 0 : std::stoi(ready->substr(at + 5));
        }
    }
    int sipPort = 0;

private:
    // Held in an optional so the process can be started in the constructor body, after its config
    // file exists.
    std::optional<test::ChildProcess> process_;
};

// Reports no audio device, and every sound request does nothing.
class NoSounds final : public app::SoundPlayer {
public:
    bool HasDevice() const override { return false; }
    void SetDevice(int) override {}
    void PlayKeyTone(int) override {}
    void PlayRing(int) override {}
    void StopRing() override {}
};

// Pumps events and waits 20 ms per round until `done` holds or 15 s pass. It returns a final check
// of `done`, so a condition met on the last round still counts.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(20);
    }
    return done();
}

TEST(MainWindowAgainstTestbed, ClicksSixZeroZeroCallThenHangsUp) {
    test::TempFolder folder;
    test::ScopedEnv home("DIALER_HOME", folder.Path().string());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "xdg").string());
    test::ScopedEnv audio("DIALER_AUDIO", "null");  // no sound card needed
    Testbed testbed(folder.Path());
    ASSERT_NE(testbed.sipPort, 0) << "the testbed did not start";
    // The store starts with remembered credentials for user 1001; the ports below then point it at
    // this testbed and at free local ports.
    auto store = PrepareDialerFolder(folder);
    store->WriteDword("SIPProxyPort", static_cast<std::uint32_t>(testbed.sipPort));
    store->WriteDword("LocalPort", static_cast<std::uint32_t>(FreeUdpPort()));
    // Clearing the low bit gives an even port, e.g. 40001 becomes 40000; the range then spans that
    // port and the next 100.
    const auto rtp = static_cast<std::uint32_t>(FreeUdpPort() & ~1);
    store->WriteDword("RTPPortLow", rtp);
    store->WriteDword("RTPPortHigh", rtp + 100);

    MessageBoxAlerts alerts;
    app::StunNatProbe natProbe;
    sip::UserAgentServices stack;
    stack.alerts = &alerts;
    stack.natProbe = &natProbe;
    // The stack calls this factory each time it needs media, and each call gets a new
    // EngineCallMedia.
    stack.makeMedia = [] { return std::make_unique<app::EngineCallMedia>(); };
    NoSounds sounds;
    NoAccount account;
    NoCallLog calls;
    platform::SystemNameResolver resolver;
    settings::AppSettings settings;
    SkinnedMainWindow window(settings,
                             {std::make_unique<app::SipControl>(app::SipControl::Clock{}, stack),
                              sounds,
                              nullptr,
                              account,
                              calls,
                              store.get(),
                              resolver,
                              {},
                              {}});
    // The session must start before the window is shown, and the test stops here if it fails.
    ASSERT_TRUE(window.Session().Start());
    window.show();

    const auto text = [](const char* key) {
        return QString::fromStdString(language::LanguageTable::Instance().Get(key));
    };
    auto* status = window.findChild<SkinLabel*>("Call_STATUS");
    ASSERT_NE(status, nullptr);
    // The clicks wait until the status reads online.
    ASSERT_TRUE(WaitFor([&] { return status->Text() == text("ONLINE_STATUS_LABEL"); }));
    // The buttons are clicked in this order, so the three digits are in the number box when Call
    // is pressed.
    for (const char* button : {"KEY_6", "KEY_0", "KEY_0", "CALL"}) {
        QTest::mouseClick(window.findChild<SkinButton*>(button), Qt::LeftButton);
    }
    EXPECT_EQ(window.NumberField()->text(), "600");
    EXPECT_TRUE(WaitFor([&] { return status->Text() == text("IN_CALL_STATUS_LABEL"); }))
        << status->Text().toStdString();
    QTest::mouseClick(window.findChild<SkinButton*>("HANGUP"), Qt::LeftButton);
    // After Hang up, both the label and the session state must show the call over.
    EXPECT_TRUE(WaitFor([&] {
        return status->Text() == text("ONLINE_STATUS_LABEL") && !window.Session().State().inCall;
    })) << status->Text().toStdString();
    // The session is shut down before the window and the services it uses go out of scope.
    window.Session().Shutdown();
}

}  // namespace
}  // namespace dialer::ui
