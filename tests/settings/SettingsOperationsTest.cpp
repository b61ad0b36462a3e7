/*
 * Drives LoadSettings, SaveSettings and StoreRememberedLogin against a real registry file in a
 * temporary folder. A fake resolver records every name it is asked and answers from a map. The
 * fixture starts from settings holding a two-address IP list and a domain suffix. Tests write raw
 * values under the stored names, then load into a copy of those settings, which shows how stored
 * values override the defaults, how absent values keep them, and how corrupt ones are treated.
 * Ringtone lists, the string cipher and DNS lookups are exercised where loading depends on them.
 */
#include <gtest/gtest.h>

#include "settings/RingtoneList.h"
#include "settings/SettingsOperations.h"
#include "settings/StringCipher.h"
#include "support/FakeResolver.h"
#include "support/TempFolder.h"

namespace dialer::settings {
namespace {

using test::FakeResolver;

class SettingsTest : public testing::Test {
protected:
    // Members are built in declaration order. folder_ exists before file_ names a path in it, and
    // resolver_ exists before environment_ is given it.
    SettingsTest()
        : file_(folder_ / "registry"),
          store_(RegistryStore::Open(file_)),
          environment_{resolver_, folder_ / "skins", folder_ / "data", "alice"} {
        settings_.ipList = {"127.0.0.11", "127.0.0.12"};
        settings_.domainSuffix = ".voip.test";
    }

    // A fatal assertion in a helper returns only from the helper, so the test goes on after a
    // failed write.
    void Dword(const char* name, std::uint32_t value) {
        ASSERT_TRUE(store_->WriteDword(name, value));
    }
    void Text(const char* name, const std::string& value) {
        ASSERT_TRUE(store_->WriteString(name, value));
    }
    AppSettings Load() {
        // Loading into a copy of settings_ keeps every field with nothing stored at its starting
        // value, and leaves settings_ itself untouched for the next load.
        AppSettings loaded = settings_;
        LoadSettings(loaded, store_.get(), environment_);
        return loaded;
    }

    test::TempFolder folder_;
    platform::RegistryFile file_;
    std::unique_ptr<RegistryStore> store_;
    FakeResolver resolver_;
    SettingsEnvironment environment_;
    AppSettings settings_;
};

TEST_F(SettingsTest, FirstRunWithAnEmptyKeyLeavesEverythingZero) {
    const AppSettings loaded = Load();
    EXPECT_EQ(loaded.proxyPort, 0);
    EXPECT_EQ(loaded.localPort, 0);
    EXPECT_EQ(loaded.rtpLowPort, 0);
    EXPECT_EQ(loaded.rtpHighPort, 0);
    EXPECT_EQ(loaded.codecChoice, kCodecG723);
    EXPECT_EQ(loaded.xmlLogin, 0);
    EXPECT_EQ(loaded.rememberMe, 0);
    EXPECT_TRUE(loaded.userId.empty());
    EXPECT_TRUE(loaded.proxyAddress.empty());
    EXPECT_TRUE(resolver_.queries.empty()) << "no site stored, nothing to resolve";
}

TEST_F(SettingsTest, SiteOutsideTheListIsSiteOneAndResolvesThroughDnsOrTheIpList) {
    // 9 lies outside the site list, so the site becomes index 0. The name asked for is "site" +
    // (index + 1) + suffix, which gives "site1.voip.test".
    Dword("SIPProxy", 9);
    resolver_.answers["site1.voip.test"] = "127.0.0.50";
    AppSettings loaded = Load();
    EXPECT_EQ(loaded.siteIndex, 0);
    EXPECT_EQ(resolver_.queries, std::vector<std::string>{"site1.voip.test"});
    EXPECT_EQ(loaded.proxyAddress, "127.0.0.50");

    // 0xFFFFFFFF reads as -1 and is treated like 9.
    Dword("SIPProxy", 0xFFFFFFFF);  // -1
    resolver_.answers.clear();
    loaded = Load();
    EXPECT_EQ(loaded.siteIndex, 0);
    // With no DNS answer, the address is ipList[siteIndex], here entry 0.
    EXPECT_EQ(loaded.proxyAddress, "127.0.0.11") << "DNS failed: the skin's address";

    Dword("SIPProxy", 1);
    loaded = Load();
    EXPECT_EQ(loaded.proxyAddress, "127.0.0.12");
    // Site 4 is kept as an index, unlike 9 and -1. The two-entry list has no address for it and
    // DNS has no answer, so the address stays empty.
    Dword("SIPProxy", 4);
    loaded = Load();
    EXPECT_EQ(loaded.proxyAddress, "") << "no entry for the site: no address, no overrun";
}

TEST_F(SettingsTest, WithoutDomainSuffixNoNameIsLookedUp) {
    // Without a suffix, no name is built, so only the IP list supplies the address.
    settings_.domainSuffix.clear();
    Dword("SIPProxy", 1);
    EXPECT_EQ(Load().proxyAddress, "127.0.0.12");
    EXPECT_TRUE(resolver_.queries.empty());
}

TEST_F(SettingsTest, RememberBoxTakesOnlyZeroOrOne) {
    // Only a stored 0 or 1 is taken as it is. Any other value, 2 or 0xFFFFFFFF here, loads as 0.
    for (const auto& [stored, expected] : {std::pair{0u, 0}, {1u, 1}, {2u, 0}, {0xFFFFFFFFu, 0}}) {
        Dword("ChkBox", stored);
        EXPECT_EQ(Load().rememberMe, expected) << stored;
    }
}

TEST_F(SettingsTest, RememberedCredentialsNeedTheMarkerAndAColonInside) {
    const StringCipher cipher;
    struct Case {
        std::uint32_t marker;
        std::string plain;
        std::string userId;
        std::string pin;
    };
    const Case cases[] = {
        {4957, "1001:2468", "1001", "2468"},
        {4957, "1001:24:68", "1001", "24:68"},  // split at the first colon
        {4957, ":2468", "old", "oldpin"},
        {4957, "1001:", "old", "oldpin"},
        {4957, "10012468", "old", "oldpin"},
        {4956, "1001:2468", "old", "oldpin"},  // not remember mode: UID unread
    };
    // Each case resets userId and pin to "old" and "oldpin". A result still equal to those shows
    // that the UID was refused or never read.
    for (const auto& c : cases) {
        // MD decides whether UID is read at all: 4957 reads it and 4956 does not.
        Dword("MD", c.marker);
        Text("UID", cipher.Encrypt(c.plain));
        settings_.userId = "old";
        settings_.pin = "oldpin";
        const AppSettings loaded = Load();
        EXPECT_EQ(loaded.userId, c.userId) << c.plain;
        EXPECT_EQ(loaded.pin, c.pin) << c.plain;
    }
    // Text that does not decrypt into "user:pin" must leave the cleared credentials empty.
    Text("UID", "not hex at all");
    Dword("MD", 4957);
    settings_.userId.clear();
    settings_.pin.clear();
    EXPECT_TRUE(Load().userId.empty()) << "a UID that does not decrypt leaves no credentials";
}

TEST_F(SettingsTest, RememberedLoginRoundTrips) {
    settings_.rememberMarker = kRememberMarker;
    settings_.userId = "1001";
    settings_.pin = "2468";
    // The test writes the MD marker itself before loading. After that, the stored pair reads back
    // and rememberMe becomes 1.
    ASSERT_TRUE(StoreRememberedLogin(settings_, store_.get(), true));
    Dword("MD", 4957);
    settings_.userId.clear();
    settings_.pin.clear();
    AppSettings loaded = Load();
    EXPECT_EQ(loaded.userId, "1001");
    EXPECT_EQ(loaded.pin, "2468");
    EXPECT_EQ(loaded.rememberMe, 1);

    // Storing with false clears what was remembered: the user id loads empty and rememberMe loads
    // as 0.
    ASSERT_TRUE(StoreRememberedLogin(settings_, store_.get(), false));
    loaded = Load();
    EXPECT_TRUE(loaded.userId.empty());
    EXPECT_EQ(loaded.rememberMe, 0);
}

TEST_F(SettingsTest, VpnPortMovesAwayFromTheLocalPort) {
    struct Case {
        std::uint32_t activated;
        std::uint32_t localPort;
        std::uint32_t vpnPort;
        std::int32_t expected;
    };
    // When VPN is active and its port equals LocalPort, the VPN port moves by 2: up when the
    // result stays below 65000 (64997 to 64999), otherwise down (64998 to 64996). An inactive VPN,
    // or a different port, keeps the stored value.
    for (const Case c :
         {Case{1, 5060, 5060, 5062}, Case{1, 64998, 64998, 64996}, Case{1, 64997, 64997, 64999},
          Case{0, 5060, 5060, 5060}, Case{1, 5060, 7000, 7000}}) {
        Dword("VPNActivated", c.activated);
        Dword("LocalPort", c.localPort);
        Dword("VPNPort", c.vpnPort);
        EXPECT_EQ(Load().vpnPort, c.expected) << c.localPort;
    }
}

TEST_F(SettingsTest, XmlLoginCountsByPresenceAndTextsAreCut) {
    // An empty stored string still sets xmlLogin, because only presence counts.
    Text("XmlLogin", "");
    Text("AudioDevice", std::string(80, 'd'));
    const AppSettings loaded = Load();
    EXPECT_EQ(loaded.xmlLogin, 1);
    // 80 stored characters load as 63.
    EXPECT_EQ(loaded.audioDevice, std::string(63, 'd'));
}

TEST_F(SettingsTest, RingtonesComeFromBothListsAndTheIndexStaysInside) {
    const StringCipher cipher;
    // ring1 sits in the skins folder and ring2 in its tones subfolder. The list below names them
    // with CRLF line ends, adds a blank line and a file that does not exist, and uses a backslash
    // path.
    test::WriteFile(folder_ / "skins" / "ring1.wav", "RIFF");
    test::WriteFile(folder_ / "skins" / "tones" / "ring2.wav", "RIFF");
    test::WriteFile(folder_ / "data" / "downloaded.wav", "RIFF");
    test::WriteFile(folder_ / "skins" / "ringtones.txt",
                    "ring1.wav\r\n\r\nmissing.wav\r\ntones\\ring2.wav");
    const std::string downloaded = (folder_ / "data" / "downloaded.wav").string();
    // The downloaded list lives in the data folder under a name derived from the cipher and the
    // user name. Each line is encrypted, and one names a file that does not exist.
    test::WriteFile(folder_ / "data" / RingListFileName(cipher, "alice"),
                    cipher.Encrypt(downloaded) + "\r\n" + cipher.Encrypt("/no/such.wav") + "\r\n");

    Dword("rt", 2);
    AppSettings loaded = Load();
    // Blank and missing entries are skipped, and the backslash becomes a slash. The skin list
    // comes first and the downloaded file last.
    EXPECT_EQ(
        loaded.ringtonePaths,
        (std::vector<std::string>{(folder_ / "skins" / "ring1.wav").string(),
                                  (folder_ / "skins" / "tones/ring2.wav").string(), downloaded}));
    // Index 2 is inside the three paths, so it is kept.
    EXPECT_EQ(loaded.ringtoneIndex, 2);
    Dword("rt", 3);
    // An index equal to the count (3) falls back to 0.
    EXPECT_EQ(Load().ringtoneIndex, 0) << "index equal to the count";
}

TEST_F(SettingsTest, SavedSettingsLoadBack) {
    AppSettings edited = settings_;
    edited.siteIndex = 1;
    edited.audioDeviceIndex = 2;
    edited.proxyPort = 5070;
    edited.codecChoice = kCodecG711;
    edited.localPort = 5062;
    edited.rtpLowPort = 20000;
    edited.rtpHighPort = 20100;
    edited.audioDevice = "Headset \xC3\xA9";
    edited.ringDevice = "Speakers";
    edited.vpnActivated = 1;
    edited.ringtoneIndex = 0;
    edited.vpnPort = 7001;
    // SaveSettings also resolves the site and writes the address back into edited.
    ASSERT_TRUE(SaveSettings(edited, store_.get(), resolver_));
    // Site 1, with no DNS answer, takes list entry 1.
    EXPECT_EQ(edited.proxyAddress, "127.0.0.12") << "the new site is resolved";

    const AppSettings loaded = Load();
    EXPECT_EQ(loaded.siteIndex, 1);
    EXPECT_EQ(loaded.audioDeviceIndex, 2);
    EXPECT_EQ(loaded.proxyPort, 5070);
    EXPECT_EQ(loaded.codecChoice, kCodecG711);
    EXPECT_EQ(loaded.localPort, 5062);
    EXPECT_EQ(loaded.rtpLowPort, 20000);
    EXPECT_EQ(loaded.rtpHighPort, 20100);
    EXPECT_EQ(loaded.audioDevice, "Headset \xC3\xA9");
    EXPECT_EQ(loaded.ringDevice, "Speakers");
    EXPECT_EQ(loaded.vpnActivated, 1);
    EXPECT_EQ(loaded.vpnPort, 7001);
    EXPECT_EQ(loaded.proxyAddress, "127.0.0.12");
}

TEST_F(SettingsTest, WithoutAStoreNothingIsReadAndSavingFails) {
    settings_.localPort = 77;
    AppSettings loaded = settings_;
    // With no store, loading changes nothing, so the 77 set above survives.
    LoadSettings(loaded, nullptr, environment_);
    EXPECT_EQ(loaded.localPort, 77);
    EXPECT_FALSE(SaveSettings(loaded, nullptr, resolver_));
}

TEST_F(SettingsTest, CorruptRegistryFileLoadsAsAnEmptyKey) {
    // The explicit length of 13 keeps the leading NUL, which would otherwise end the literal.
    test::WriteFile(folder_ / "registry", std::string("\x00\xFF garbage\n[[[", 13));
    // Whatever the load prints to stderr is captured and thrown away, keeping the test log clean.
    testing::internal::CaptureStderr();
    const AppSettings loaded = Load();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.localPort, 0);
    EXPECT_TRUE(loaded.userId.empty());
}

}  // namespace
}  // namespace dialer::settings
