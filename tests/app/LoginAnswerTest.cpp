// The main window's handling of the login answer: the order of the steps after an
// accepted answer, and each way a login can fail.

#include <gtest/gtest.h>

#include "SessionRig.h"

namespace dialer::app::test {
namespace {

// Index of the first log line, or the log's size when there is none.
std::size_t Position(const Recorder& recorder, const std::string& line) {
    // A missing line gets the log's size, which sorts after every present line. For a log of {"a",
    // "b"}, Position of "b" is 1 and of "c" is 2.
    return static_cast<std::size_t>(std::find(recorder.log.begin(), recorder.log.end(), line) -
                                    recorder.log.begin());
}

// Brings the rig to the moment the login answer arrives. Credentials are stored, and the window is
// started with the account attached and the login status shown. Then kLoginAnswer is delivered and
// pumped.
void StartAndAnswer(SessionRig& rig) {
    rig.StoreCredentials(true);
    ASSERT_TRUE(rig.window->Start());
    EXPECT_TRUE(rig.account.attached);
    rig.Pump();
    EXPECT_EQ(rig.Status(), "LOGIN_STATUS_LABEL");
    rig.window->OnMessage(kLoginAnswer, 0, 0);
    rig.Pump();
}

TEST(LoginAnswer, AcceptedAnswerProvisionsStartsRegistersAndGoesOnline) {
    SessionRig rig;
    rig.account.answer.userId = "123456";  // the confirmed user ID, not the typed one
    rig.account.provision.promotion = web::Promotion{"http://127.0.0.1:8080/promo", "Offer"};
    rig.account.provisionSettings = [](settings::AppSettings& settings) {
        settings.dialerFlags.openSettingsWithoutAudioDevice = 1;
    };
    StartAndAnswer(rig);
    const Recorder& log = rig.recorder;
    // Each check pairs two log lines, so together they fix the order configure, register,
    // promotion, balance.
    EXPECT_LT(Position(log, "sip.configure 123456 127.0.0.1"),
              Position(log, "sip.register 1001,1002"));
    EXPECT_LT(Position(log, "sip.register 1001,1002"),
              Position(log, "promotion http://127.0.0.1:8080/promo Offer"));
    EXPECT_LT(Position(log, "promotion http://127.0.0.1:8080/promo Offer"),
              Position(log, "text USER_BALANCE USD 1.00"));
    EXPECT_LT(Position(log, "text USER_NAME Alice"), Position(log, "settings.run 1"))
        << "no audio device stored: the settings window opens after the login";
    EXPECT_LT(Position(log, "web.login-answer-removed"), Position(log, "settings.run 1"))
        << "the answer with the credentials does not wait for the settings window";
    EXPECT_EQ(rig.Status(), "ONLINE_STATUS_LABEL");
    EXPECT_EQ(rig.window->State().testNumber, "600");
    EXPECT_FALSE(rig.window->State().busy);

    // Shutdown must detach the account that Start attached.
    rig.window->Shutdown();
    EXPECT_FALSE(rig.account.attached) << "no transfer outlives the window";
}

// One row per way a login ends without registering. It holds the answer kind and upgrade result
// fed in, plus the expected message, icon, return to the login window, closing and busy flag.
struct FailureCase {
    const char* name;
    LoginAnswerKind kind;
    const char* description;
    int upgrade;
    const char* message;  // nothing: no message box
    MessageIcon icon;
    bool loginWindowAgain;
    bool closes;
    bool busyAfter;
};

// Prints only the case name, so gtest names a failing row instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class LoginFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LoginFailure, EndsAsTheCaseSays) {
    const FailureCase& c = GetParam();
    SessionRig rig;
    // The answer carries the case's kind and text with 1001 and 2468 as credentials. A login
    // window, if shown, ends with kLoginResultClose.
    rig.account.answer = {c.kind, c.description, "1001", "2468"};
    rig.account.upgrade = c.upgrade;
    rig.children.loginResults = {kLoginResultClose};
    StartAndAnswer(rig);
    const Recorder& log = rig.recorder;
    if (c.message != nullptr) {
        EXPECT_TRUE(log.Has(std::string("message APP_NAME: ") + c.message));
        EXPECT_EQ(rig.view.lastIcon, c.icon);
    } else {
        EXPECT_EQ(
            std::count_if(log.log.begin(), log.log.end(),
                          [](const std::string& line) { return line.starts_with("message"); }),
            0);
    }
    EXPECT_EQ(log.Has("login.run 0"), c.loginWindowAgain);
    EXPECT_EQ(rig.view.endedWith.has_value(), c.closes);
    EXPECT_EQ(rig.window->State().busy, c.busyAfter);
    // No failure row may reach SIP registration.
    EXPECT_FALSE(log.Has("sip.register 1001,1002"));
    if (c.kind == LoginAnswerKind::kRefused) {
        // A refused login blanks the balance text, which is logged with an empty value.
        EXPECT_TRUE(log.Has("text USER_BALANCE "));
        EXPECT_LT(Position(log, "web.login-answer-removed"), Position(log, "login.run 0"))
            << "the old answer goes before the next login can write a new one";
    }
}

// For example, a refusal with the service's text shows that text with no icon, while one without
// text shows IDSLOGIN_ERROR with the error icon; both reopen the login window and close. Accepted
// answers with an upgrade stay busy, and close only when the upgrade is refused or started.
const FailureCase kFailures[] = {
    {"TransferFailed", LoginAnswerKind::kTransferFailed, "", kUpgradeContinue, "IDSLOGIN_ERROR",
     MessageIcon::None, true, true, false},
    {"NoAnswerOrNoErrorId", LoginAnswerKind::kMissing, "", kUpgradeContinue, nullptr,
     MessageIcon::None, false, false, false},
    {"RefusedWithoutText", LoginAnswerKind::kRefused, "", kUpgradeContinue, "IDSLOGIN_ERROR",
     MessageIcon::Error, true, true, false},
    {"RefusedWithTheServiceText", LoginAnswerKind::kRefused, "Invalid user ID or PIN",
     kUpgradeContinue, "Invalid user ID or PIN", MessageIcon::None, true, true, false},
    {"MandatoryUpgradeRefused", LoginAnswerKind::kAccepted, "", kUpgradeCloseApplication, nullptr,
     MessageIcon::None, false, true, true},
    {"UpgradeStarted", LoginAnswerKind::kAccepted, "", kUpgradeStarted, nullptr, MessageIcon::None,
     false, true, true},
    {"UpgradeOfferOpen", LoginAnswerKind::kAccepted, "", 0, nullptr, MessageIcon::None, false,
     false, true},
};

// Each row's name becomes the test's suffix, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LoginFailure, testing::ValuesIn(kFailures),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LoginAnswer, ShowLoginOnlyHidesTheMainWindowWhileTheLoginWindowShows) {
    SessionRig rig;
    rig.store->WriteDword("ShowLoginOnly", 1);
    rig.account.answer = {LoginAnswerKind::kRefused, "Invalid user ID or PIN", "", ""};
    rig.children.loginResults = {kLoginResultOk};
    StartAndAnswer(rig);
    const Recorder& log = rig.recorder;
    const std::size_t login = Position(log, "login.run 0");
    // These asserts make sure the login window ran and has a line before it, before the log is
    // indexed around it.
    ASSERT_LT(login, log.log.size());
    ASSERT_GT(login, 0u);
    EXPECT_EQ(log.log[login - 1], "hide");
    EXPECT_EQ(log.log[login + 1], "show");
    // The refused answer carries empty credentials, yet both logins must send 1001:2468.
    EXPECT_EQ(log.Count("web.login 1046 1001:2468"), 2) << "the right PIN is sent again";
}

}  // namespace
}  // namespace dialer::app::test
