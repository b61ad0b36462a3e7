// Login answers served by the testbed, read and applied by the account service: what the
// session gets back and what lands in the settings.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "app/SipConfiguration.h"
#include "app/WebAccountService.h"
#include "support/TempFolder.h"
#include "support/TestbedProcess.h"

namespace dialer::app {
namespace {

using namespace std::chrono_literals;

// Receives the done messages of the downloader's worker.
class DoneMessages final : public platform::MessagePoster {
public:
    // Called on the downloader's worker thread; the lock and the notify let WaitFor on the test
    // thread see the message.
    bool Post(std::uint32_t message, std::uint64_t, std::int64_t) override {
        const std::lock_guard lock(mutex_);
        messages_.push_back(message);
        arrived_.notify_all();
        return true;
    }
    // Waits for the message and takes it from the queue.
    bool WaitFor(std::uint32_t message, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // found is evaluated again after the wait because the vector may have grown; only the
        // first matching id is erased, so a repeated message can be waited for again.
        const auto found = [&] { return std::find(messages_.begin(), messages_.end(), message); };
        // On timeout this returns false and leaves the queue untouched.
        if (!arrived_.wait_for(lock, timeout, [&] { return found() != messages_.end(); })) {
            return false;
        }
        messages_.erase(found());
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::uint32_t> messages_;
};

// The testbed's accounts: the answers and faults of each entry shape its login answer, and the
// per-case checks below depend on these fields.
constexpr const char* kAccounts = R"([
 {"user_id": "1001", "pin": "2468", "dids": ["2001", "2011"], "test_number": "600",
  "stun_data": "127.0.0.1:3478",
  "links": "3 0,0,300,200 CENTER;3 5,5,10,10 LEFT;4 0,0,10,10 center;5 broken",
  "dialer_settings": "2;1;0;1;1;1;1;1;1;1;1;1;1;1;1;1",
  "vpn": {"flag": 2, "type": 1}, "balance": 12.5, "user_name": "Alice"},
 {"user_id": "12-34-56", "pin": "99", "dids": ["2002"]},
 {"user_id": "1003", "pin": "1", "answers": {"login": {"PIN": null}}},
 {"user_id": "1004", "pin": "1", "stun_data": "127.0.0.9", "dialer_settings": "2;3;1",
  "vpn": {"flag": 1, "type": 0}},
 {"user_id": "1005", "pin": "1", "vpn": {"flag": 2, "type": 1, "data": "127.0.0.1"},
  "answers": {"login": {"LinksData": null, "DialerSettings": null}}},
 {"user_id": "1006", "pin": "1", "faults": {"html_error": true}},
 {"user_id": "1007", "pin": "1", "faults": {"login_error": {"id": 5, "description": "Account blocked"}}}
])";

// Declared ahead of the struct so gtest finds PrintTo for the parameter type; it prints only the
// case name.
struct LoginCase;
void PrintTo(const LoginCase& c, std::ostream* out);

// One login case: the credentials sent, the answer kind expected and a check of what the answer
// changed.
struct LoginCase {
    const char* name;
    const char* userId;
    const char* pin;
    LoginAnswerKind kind;
    // Checks what the answer did; runs after Provision for accepted answers.
    std::function<void(const LoginOutcome&, const settings::AppSettings&, const LoginProvision&,
                       const WebAccountService&, settings::RegistryStore&)>
        check;
};

void PrintTo(const LoginCase& c, std::ostream* out) {
    *out << c.name;
}

// The accounts' testbed, started once for each suite, and logins against it.
class TestbedLogin : public testing::Test {
protected:
    // One folder and one testbed process serve the whole suite; they live on the heap from
    // SetUpTestSuite until TearDownTestSuite.
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder();
        testbed_ = new test::TestbedProcess(kAccounts, folder_->Path());
    }
    static void TearDownTestSuite() {
        delete testbed_;
        delete folder_;
    }

    // Each test gets its own folder, points XDG_DATA_HOME into it and opens a registry store
    // there. folder is declared before dataHome_ and store_, so it is already built when their
    // initializers use it.
    TestbedLogin()
        : dataHome_("XDG_DATA_HOME", (folder / "data").string()),
          store_(settings::RegistryStore::Open(platform::RegistryFile(folder / "registry"))) {}

    // Service URLs on the testbed's base, with fixed dialer and agent ids.
    static web::ServiceSkinValues Skin(const std::string& base) {
        web::ServiceSkinValues skin;
        skin.xmlUrl = base + "/service/xml";
        skin.balanceUrl = base + "/service/balance";
        skin.rateUrl = base + "/service/rate";
        skin.dialerId = "7";
        skin.agentId = "1";
        return skin;
    }

    // Sends one login and reads its answer; Provision follows for an accepted one.
    LoginOutcome LogIn(WebAccountService& service, const std::string& user,
                       const std::string& pin) {
        // Attach gives the service the window for its done message; 1046 is the id passed to
        // SendLogin and then waited for.
        service.Attach(&window_);
        service.PrepareLogin();
        EXPECT_TRUE(service.SendLogin(user, pin, 1046));
        EXPECT_TRUE(window_.WaitFor(1046, 30s)) << "the done message always comes";
        // The answer is read only after the done message, because the transfer runs on the worker.
        return service.ReadLoginAnswer();
    }

    test::TempFolder folder;
    test::ScopedEnv dataHome_;
    DoneMessages window_;
    std::unique_ptr<settings::RegistryStore> store_;
    static test::TempFolder* folder_;
    static test::TestbedProcess* testbed_;
};

test::TempFolder* TestbedLogin::folder_ = nullptr;
test::TestbedProcess* TestbedLogin::testbed_ = nullptr;

class WebLogin : public TestbedLogin, public testing::WithParamInterface<LoginCase> {};

TEST_P(WebLogin, AnswerIsReadAndAppliedAsItSays) {
    const LoginCase& c = GetParam();
    // The lambda reads testbed_ each time the service asks for the skin.
    WebAccountService service([] { return Skin(testbed_->WebBase()); }, store_.get());
    settings::AppSettings settings;
    // Starting values the checks can tell apart from what an answer writes: the STUN server, and
    // every call-log column set to 7.
    settings.stunServerAddress = "127.0.0.7";
    settings.stunServerPort = 1;
    std::fill(std::begin(settings.dialerFlags.callLogColumns),
              std::end(settings.dialerFlags.callLogColumns), 7);
    const LoginOutcome outcome = LogIn(service, c.userId, c.pin);
    ASSERT_EQ(outcome.kind, c.kind);
    LoginProvision provision;
    // Only an accepted answer is checked for an upgrade and provisioned into settings; other kinds
    // reach their check with an empty provision.
    if (outcome.kind == LoginAnswerKind::kAccepted) {
        EXPECT_EQ(service.CheckUpgrade(), kUpgradeContinue);
        provision = service.Provision(settings);
    }
    c.check(outcome, settings, provision, service, *store_);

    // Ending the answer must remove the stored login file under the data folder.
    service.EndLoginAnswer();
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "dialer" / "login.xml"));
}

using Settings = settings::AppSettings;
using Store = settings::RegistryStore;

const LoginCase kCases[] = {
    {"FullAnswer", "1001", "2468", LoginAnswerKind::kAccepted,
     [](const LoginOutcome& o, const Settings& s, const LoginProvision& p,
        const WebAccountService& service, Store& store) {
         EXPECT_EQ(o.userId, "1001");
         EXPECT_EQ(o.pin, "2468");
         // DIDs are joined with commas, and the balance 12.5 comes out as "USD 12.50".
         EXPECT_EQ(p.didList, "2001,2011");
         EXPECT_EQ(p.testNumber, "600");
         EXPECT_EQ(p.balance, "USD 12.50");
         EXPECT_EQ(p.userName, "Alice");
         EXPECT_EQ(s.stunServerAddress, "127.0.0.1");
         EXPECT_EQ(s.stunServerPort, 3478);
         // Sixteen numbers: the first goes to the call timer, the last to ShowLoginOnly.
         EXPECT_EQ(s.dialerFlags.callTimerMode, 2);
         EXPECT_EQ(s.dialerFlags.stunEnabled, 1);
         EXPECT_EQ(s.dialerFlags.callLogColumns[7], 1);
         EXPECT_EQ(s.dialerFlags.showLoginOnly, 1);
         std::uint32_t stored = 0;
         // showLoginOnly is also written to the store.
         EXPECT_TRUE(store.ReadDword("ShowLoginOnly", stored));
         EXPECT_EQ(stored, 1u);
         // The first link 3 stays; "center" in lower case is no placement; the broken
         // item is skipped.
         const web::LinkTable& links = service.Links();
         ASSERT_EQ(links.size(), 2u);
         EXPECT_EQ(links.at(3).placement, web::kPlacementCenter);
         EXPECT_EQ(links.at(3).rect, (web::LinkRect{0, 0, 300, 200}));
         EXPECT_EQ(links.at(4).placement, web::kPlacementNone);
         // VPN flag 2 switches the relay on whatever the user chose.
         EXPECT_EQ(s.vpnActivated, 1);
         EXPECT_EQ(EffectiveVpnMode(s), 1);
         EXPECT_EQ(s.vpnType, 1);
         EXPECT_EQ(s.vpnServerAddress, "127.0.0.1");
         EXPECT_GT(s.vpnServerPort, 0);
         // The account link for link 3 carries a d query parameter.
         EXPECT_NE(service.AccountLink(3).find("?d="), std::string::npos);
     }},
    {"DashesLeaveTheConfirmedCredentials", "123456", "99", LoginAnswerKind::kAccepted,
     [](const LoginOutcome& o, const Settings&, const LoginProvision& p, const WebAccountService&,
        Store&) {
         // The testbed entry's id is 12-34-56, but the outcome keeps the 123456 that was sent.
         EXPECT_EQ(o.userId, "123456");
         EXPECT_EQ(o.pin, "99");
         EXPECT_EQ(p.didList, "2002");
     }},
    {"NoPinIsRefused", "1003", "1", LoginAnswerKind::kRefused,
     [](const LoginOutcome& o, const Settings&, const LoginProvision&, const WebAccountService&,
        Store&) { EXPECT_TRUE(o.userId.empty()); }},
    {"ShortSettingsStunWithoutColonAndUserVpnChoice", "1004", "1", LoginAnswerKind::kAccepted,
     [](const LoginOutcome&, const Settings& s, const LoginProvision&, const WebAccountService&,
        Store&) {
         EXPECT_EQ(s.dialerFlags.callTimerMode, 2);
         EXPECT_EQ(s.dialerFlags.callTimerFormat, 3);
         EXPECT_EQ(s.dialerFlags.showLoginOnly, 1);
         EXPECT_EQ(s.dialerFlags.callLogColumns[0], 7) << "call-log items keep their values";
         EXPECT_EQ(s.stunServerAddress, "127.0.0.7") << "no colon: STUN server unchanged";
         EXPECT_EQ(s.stunServerPort, 1);
         // VPN flag 1 with the user's VPNActivated off: the relay stays off.
         EXPECT_EQ(s.vpnFlag, 1);
         EXPECT_EQ(s.vpnActivated, 0);
         EXPECT_EQ(EffectiveVpnMode(s), 0);
     }},
    {"VpnFlagTwoWithoutColonSwitchesTheRelayOff", "1005", "1", LoginAnswerKind::kAccepted,
     [](const LoginOutcome&, const Settings& s, const LoginProvision&,
        const WebAccountService& service, Store& store) {
         // Flag 2 with no colon-separated server turns the relay off and clears its address and
         // port.
         EXPECT_EQ(s.vpnActivated, 0);
         EXPECT_EQ(EffectiveVpnMode(s), 0);
         EXPECT_EQ(s.vpnServerAddress, "0.0.0.0");
         EXPECT_EQ(s.vpnServerPort, 0);
         EXPECT_TRUE(service.Links().empty());
         // Without DialerSettings only the four login switches are reset.
         EXPECT_EQ(s.dialerFlags.callTimerMode, 1);
         EXPECT_EQ(s.dialerFlags.openSettingsWithoutAudioDevice, 1);
         EXPECT_EQ(s.dialerFlags.callLogColumns[0], 7);
         std::uint32_t stored = 0;
         EXPECT_FALSE(store.ReadDword("ShowLoginOnly", stored)) << "nothing written";
     }},
    {"WrongPinIsRefusedWithTheServiceText", "1001", "1111", LoginAnswerKind::kRefused,
     [](const LoginOutcome& o, const Settings&, const LoginProvision&, const WebAccountService&,
        Store&) { EXPECT_EQ(o.description, "Invalid user ID or PIN"); }},
    {"RefusalCarriesItsDescription", "1007", "1", LoginAnswerKind::kRefused,
     [](const LoginOutcome& o, const Settings&, const LoginProvision&, const WebAccountService&,
        Store&) { EXPECT_EQ(o.description, "Account blocked"); }},
    {"HtmlErrorPageHasNoErrorId", "1006", "1", LoginAnswerKind::kMissing,
     [](const LoginOutcome&, const Settings&, const LoginProvision&, const WebAccountService&,
        Store&) {}},
};

// Each case is named Testbed/WebLogin.AnswerIsReadAndAppliedAsItSays/ followed by its name.
INSTANTIATE_TEST_SUITE_P(Testbed, WebLogin, testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(TestbedLogin, BalanceAndRateWaitUntilTheLoginAnswerIsRead) {
    // No store, because this test checks only the order of requests.
    WebAccountService service([] { return Skin(testbed_->WebBase()); }, nullptr);
    ASSERT_EQ(LogIn(service, "1001", "2468").kind, LoginAnswerKind::kAccepted);
    service.EndLoginAnswer();
    // A second login is done but not yet read, so the balance and rate requests below must be
    // refused until EndLoginAnswer.
    ASSERT_TRUE(service.SendLogin("1001", "2468", 1046));
    ASSERT_TRUE(window_.WaitFor(1046, 30s));
    EXPECT_FALSE(service.RequestBalance()) << "would overwrite the login's transfer status";
    EXPECT_FALSE(service.RequestRate("600", 0));
    EXPECT_EQ(service.ReadLoginAnswer().kind, LoginAnswerKind::kAccepted);
    service.EndLoginAnswer();
    EXPECT_TRUE(service.RequestBalance());
}

// A TCP port that accepts connections (the kernel completes them) but never answers.
class SilentServer {
public:
    // Binds loopback port 0, listens with a backlog of 4, and never accepts, so a client waits
    // until it gives up.
    SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 4) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no listening socket");
        }
        // getsockname reports the port the system picked.
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(socket_); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int socket_;
    std::uint16_t port_ = 0;
};

TEST(WebLoginWithoutAnswer, EndsAsAFailedTransferWithinTheTimeLimit) {
    test::TempFolder folder;
    test::ScopedEnv dataHome("XDG_DATA_HOME", (folder / "data").string());
    SilentServer silent;
    web::ServiceSkinValues skin;
    skin.xmlUrl = silent.Base() + "/service/xml";
    web::DownloaderOptions options;
    // A one-second stall limit makes the unanswered login end well within the ten seconds checked
    // below.
    options.stallTimeout = 1s;
    WebAccountService service([skin] { return skin; }, nullptr, options);
    DoneMessages window;
    service.Attach(&window);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(service.SendLogin("1001", "2468", 1046));
    ASSERT_TRUE(window.WaitFor(1046, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(service.ReadLoginAnswer().kind, LoginAnswerKind::kTransferFailed);
}

TEST(WebLoginWithoutAnswer, NothingIsSentWithoutAWindowOrAFetchableAddress) {
    web::ServiceSkinValues skin;
    // An upper-case scheme is not taken as fetchable, so the second SendLogin fails even with a
    // window attached.
    skin.xmlUrl = "HTTP://127.0.0.1/service/xml";
    WebAccountService service([skin] { return skin; }, nullptr);
    EXPECT_FALSE(service.SendLogin("1001", "2468", 1046)) << "not attached";
    DoneMessages window;
    service.Attach(&window);
    EXPECT_FALSE(service.SendLogin("1001", "2468", 1046)) << "unknown scheme";
    EXPECT_FALSE(service.RequestBalance()) << "no confirmed subscriber yet";
    // With nothing sent, reading the answer gives a failed transfer.
    EXPECT_EQ(service.ReadLoginAnswer().kind, LoginAnswerKind::kTransferFailed);
}

}  // namespace
}  // namespace dialer::app
