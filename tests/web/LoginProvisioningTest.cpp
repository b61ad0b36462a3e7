// Hostile login answers: every provisioned value that does not fit its form is refused
// and leaves the settings as they were.

#include <gtest/gtest.h>

#include "settings/StringCipher.h"
#include "support/TempFolder.h"
#include "web/LoginProvisioning.h"

namespace dialer::web {
namespace {

// Wraps the tags in the Receive/Main envelope as a login answer, the form that the VPN and
// credential readers below take.
ServiceAnswer Login(const std::string& tags) {
    return ServiceAnswer(AnswerKind::kLogin, "<Receive><Main>" + tags + "</Main></Receive>");
}

TEST(LoginProvisioning, DialerSettingsKeepOnlyNumbersInRange) {
    // One value handed to ApplyDialerSettings, with the four flags expected afterwards.
    struct Case {
        std::string value;
        std::int32_t timerMode, timerFormat, column1, showLoginOnly;
    };
    // Ninety-nine "2;" items and a final "0" make 100 items in 199 characters, far more than the
    // flags use.
    const std::string hundred = [] {
        std::string text;
        for (int n = 0; n < 99; ++n) {
            text += "2;";
        }
        return text + "0";
    }();
    const Case cases[] = {
        {"2;3;1", 2, 3, 7, 1},
        {hundred, 2, 2, 1, 0},            // items 15..98 ignored, the last is ShowLoginOnly
        {"x;y;z", 1, 1, 7, 7},            // letters: the reset values stay, nothing assigned
        {"9;-5;1;1;1;q;1", 1, -5, 7, 1},  // mode 9 is no mode; "q" keeps column 1
        {"99999999999;2147483648;1", 1, 1, 7, 1},  // beyond 32 bits: not numbers
        {"5", 1, 1, 7, 1},                         // a single value is the last one
        {"2;;", 2, 1, 7, 7},                       // empty items change nothing
    };
    for (const Case& c : cases) {
        // Each case starts from fresh flags with the columns and ShowLoginOnly preset to 7, so an
        // expected 7 means that item was never assigned; the null store means nothing is written
        // anywhere.
        settings::DialerFlags flags;
        std::fill(std::begin(flags.callLogColumns), std::end(flags.callLogColumns), 7);
        flags.showLoginOnly = 7;
        ApplyDialerSettings(c.value, flags, nullptr);
        // Only the first 20 characters go into a failure message, which keeps the long `hundred`
        // value readable.
        EXPECT_EQ(flags.callTimerMode, c.timerMode) << c.value.substr(0, 20);
        EXPECT_EQ(flags.callTimerFormat, c.timerFormat) << c.value.substr(0, 20);
        EXPECT_EQ(flags.callLogColumns[0], c.column1) << c.value.substr(0, 20);
        EXPECT_EQ(flags.showLoginOnly, c.showLoginOnly) << c.value.substr(0, 20);
    }
}

// A host and a port from 1 to 65535 are both needed; a port of 0, -1 or 99999, trailing letters,
// an empty or 300-character host, control characters, or an absent value are refused.
TEST(LoginProvisioning, StunDataNeedsAHostAndAPort) {
    const struct {
        std::optional<std::string> value;
        bool applied;
    } cases[] = {
        {"127.0.0.1:3478", true},
        {"stun.example.org:3478", true},
        {"127.0.0.1:99999", false},
        {"127.0.0.1:0", false},
        {"127.0.0.1:-1", false},
        {"127.0.0.1:34x", false},
        {":3478", false},
        {"bad host\r\n:3478", false},
        {"127.0.0.1", false},
        {std::nullopt, false},
        {std::string(300, 'a') + ":3478", false},
    };
    for (const auto& c : cases) {
        settings::AppSettings settings;
        settings.stunServerAddress = "kept";
        EXPECT_EQ(ApplyStunData(c.value, settings), c.applied) << c.value.value_or("absent");
        // On a refusal the preset "kept" address stays and the port stays at its default 0.
        if (!c.applied) {
            EXPECT_EQ(settings.stunServerAddress, "kept");
            EXPECT_EQ(settings.stunServerPort, 0);
        }
    }
}

TEST(LoginProvisioning, LinksDataSkipsBrokenItems) {
    // Items are separated by ';', each a number, four rectangle values and a placement word; only
    // 1, 9 and 12 survive, while the others have a zero width, three or five values, a letter, a
    // negative number, a doubled space, an oversized width, a number past 32 bits or no word.
    const LinkTable links = ReadLinksData(
        "1 0,0,300,200 POS;2 0,0,0,200 TOP;3 0,0,300 TOP;4 a,0,1,1 TOP;5 0,0,1,1,1 TOP;"
        "-6 0,0,1,1 TOP;7 0,0,99999,1 TOP;8  0,0,1,1 TOP;9 0,0,1,1 BOTTOM extra;"
        "99999999999 0,0,1,1 TOP;10 -5,-5,40000,1 TOP;11 0,0,1,1;12 -100,20,5,6 RIGHT");
    std::vector<std::int32_t> numbers;
    for (const auto& [number, entry] : links) {
        numbers.push_back(number);
    }
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 9, 12}));
    // Item 9 stays, but "BOTTOM extra" matches no placement, so it gets kPlacementNone.
    EXPECT_EQ(links.at(9).placement, kPlacementNone) << "the keyword is the whole rest";
    // Negative coordinates are accepted: item 12 keeps x = -100.
    EXPECT_EQ(links.at(12).rect, (LinkRect{-100, 20, 5, 6}));
    EXPECT_EQ(links.at(12).placement, kPlacementRight);
}

TEST(LoginProvisioning, VpnValuesFollowTheFlagAndRefuseUnusableRelays) {
    const struct {
        const char* tags;
        std::int32_t userChoice;
        std::int32_t flag, activated, type;
        const char* address;
        std::int32_t port;
    } cases[] = {
        {"", 1, 0, 0, 5, "9.9.9.9", 9},  // absent: only the user's choice is cleared
        {"<VPNFlag>0</VPNFlag>", 1, 0, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>1</VPNFlag><VPNType>0</VPNType><VPNData>127.0.0.1:7000</VPNData>", 1, 1, 1, 0,
         "127.0.0.1", 7000},
        {"<VPNFlag>2</VPNFlag><VPNType>-77</VPNType><VPNData>127.0.0.1:7000</VPNData>", 0, 2, 1, 1,
         "127.0.0.1", 7000},
        {"<VPNFlag>2</VPNFlag><VPNData>relay.example:7000</VPNData>", 1, 0, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>2</VPNFlag><VPNData>127.0.0.1:70000</VPNData>", 1, 0, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>2</VPNFlag><VPNData>127.0.0.256:7000</VPNData>", 1, 0, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>2</VPNFlag><VPNData>\x01\xff:garbage</VPNData>", 1, 0, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>99</VPNFlag><VPNData>127.0.0.1:7000</VPNData>", 1, 0, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>-1</VPNFlag>", 1, 0, 0, 0, "0.0.0.0", 0},
    };
    for (const auto& c : cases) {
        settings::AppSettings settings;
        settings.vpnActivated = c.userChoice;
        settings.vpnType = 5;
        settings.vpnServerAddress = "9.9.9.9";
        settings.vpnServerPort = 9;
        ApplyVpnValues(Login(c.tags), settings);
        EXPECT_EQ(settings.vpnFlag, c.flag) << c.tags;
        EXPECT_EQ(settings.vpnActivated, c.activated) << c.tags;
        EXPECT_EQ(settings.vpnType, c.type) << c.tags;
        EXPECT_EQ(settings.vpnServerAddress, c.address) << c.tags;
        EXPECT_EQ(settings.vpnServerPort, c.port) << c.tags;
    }
}

TEST(LoginProvisioning, NumbersAndCredentialsThatCouldBreakAHeaderAreDropped) {
    // The list splits on commas into "2001", " 2002", "20\r\nVia: x", "" and "+4420"; spaces are
    // trimmed, the item with CR LF is dropped and the empty one is skipped.
    EXPECT_EQ(ReadDidList("2001, 2002,20\r\nVia: x,,+4420"), "2001,2002,+4420");
    EXPECT_EQ(ReadDidList(std::nullopt), "");
    // '+' and '#' are kept in a test number, but angle brackets empty the whole value.
    EXPECT_EQ(ReadTestNumber("+600#"), "+600#");
    EXPECT_EQ(ReadTestNumber("600<script>"), "");

    const settings::StringCipher cipher;
    // The user ID and PIN are encrypted with the same cipher the settings use, as the service
    // would send them.
    const auto credentials = [&](const std::string& user, const std::string& pin) {
        return ReadConfirmedCredentials(Login("<UserID>" + cipher.Encrypt(user) + "</UserID><PIN>" +
                                              cipher.Encrypt(pin) + "</PIN>"));
    };
    ASSERT_TRUE(credentials("12-34-56", "2-4"));
    // Dashes are stripped, so "12-34-56" becomes "123456" and "2-4" becomes "24".
    EXPECT_EQ(credentials("12-34-56", "2-4")->userId, "123456");
    EXPECT_EQ(credentials("12-34-56", "2-4")->pin, "24");
    EXPECT_FALSE(credentials("---", "1")) << "nothing left";
    EXPECT_FALSE(credentials("10\r\n01", "1"));
    EXPECT_FALSE(credentials("1001:x", "1")) << "would split the remembered login";
    // Tags that do not decrypt give no credentials.
    EXPECT_FALSE(ReadConfirmedCredentials(Login("<UserID>zz</UserID><PIN>qq</PIN>")));
}

TEST(LoginProvisioning, ShowLoginOnlyIsWrittenToTheStore) {
    test::TempFolder folder;
    const auto store = settings::RegistryStore::Open(platform::RegistryFile(folder / "registry"));
    settings::DialerFlags flags;
    // Fifteen ones and then -3 make 16 items, the last of which is ShowLoginOnly; the -3 is stored
    // as 1.
    ApplyDialerSettings("1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;-3", flags, store.get());
    std::uint32_t stored = 0;
    ASSERT_TRUE(store->ReadDword("ShowLoginOnly", stored));
    EXPECT_EQ(stored, 1u) << "a switch is stored as 0 or 1";
}

}  // namespace
}  // namespace dialer::web
