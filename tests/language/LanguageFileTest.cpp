/*
 * Tests the language key list and the loading of a language file into the shared text table. The
 * first test checks the list's shape by comparing it with a set of its keys and by fixed
 * positions. The second uses the table singleton, which keeps values between loads, so it plants a
 * stale text first to show that a load blanks every listed key the file lacks.
 */
#include <gtest/gtest.h>

#include <set>

#include "language/LanguageFile.h"
#include "language/LanguageKeys.h"
#include "language/LanguageTable.h"
#include "support/TempFolder.h"

namespace dialer::language {
namespace {

TEST(LanguageKeys, ListHoldsTheDuplicatedBlocksInOrder) {
    const std::set<std::string_view> unique(kLanguageKeys.begin(), kLanguageKeys.end());
    // A set keeps one copy of each key, so 31 keys standing twice make the list 31 longer than the
    // set.
    EXPECT_EQ(unique.size() + 31, kLanguageKeys.size())
        << "the 30 menu keys and IN_CALL_STATUS_LABEL stand twice";
    EXPECT_EQ(kLanguageKeys.front(), "AUDIO_CARDS_LABEL");
    EXPECT_EQ(kLanguageKeys[23], "MENU1_1");
    // Positions 23 and 53 are 30 apart, the length of the repeated menu block.
    EXPECT_EQ(kLanguageKeys[53], "MENU1_1");
    EXPECT_EQ(kLanguageKeys[210], "CALL_LOG_FIELD8");
    EXPECT_EQ(kLanguageKeys[211], "DISCONNECTED_STATUS_LABEL") << "the first key added after";
    // Each of these keys must be present with exactly this spelling.
    for (const auto key : {"TIMER_CALCUKTE_MESS", "IDS_NOTIFICAITON_ENGINE_WAVE_IN",
                           "CONECT_STATUS_LABEL", "BUTTON_#", "AUTO_UPGRADE__TITLE_TEXT"}) {
        EXPECT_TRUE(unique.contains(key)) << key;
    }
}

TEST(LanguageFile, FillsListedKeysOnlyAndBlanksTheRest) {
    test::TempFolder folder;
    LanguageTable& table = LanguageTable::Instance();
    table.Set("IDS_PIN_EMPTY", "stale text from before");
    // The file starts with the UTF-8 byte-order mark and uses CRLF line ends.
    test::WriteFile(folder / "skins" / "language.leg",
                    "\xEF\xBB\xBF[PARAMETERS]\r\n"
                    "APP_NAME=Orbit Phone\r\n"
                    "MENU1_1=Redial\r\n"
                    "NOT_A_LISTED_KEY=ignored\r\n");
    // The count is per listed occurrence: APP_NAME gives 1 and MENU1_1 gives 2, while
    // NOT_A_LISTED_KEY adds nothing.
    EXPECT_EQ(LoadLanguageFile(folder / "skins"), 3) << "MENU1_1 is listed twice";
    EXPECT_EQ(table.Get("APP_NAME"), "Orbit Phone");
    EXPECT_EQ(table.Get("MENU1_1"), "Redial");
    EXPECT_EQ(table.Get("IDS_PIN_EMPTY"), "") << "listed but not in the file";
    EXPECT_EQ(table.Get("NOT_A_LISTED_KEY"), "");
    // Look-ups match keys case-sensitively.
    EXPECT_EQ(table.Get("app_name"), "");

    // A folder without the file returns 0 and still clears every text loaded before.
    EXPECT_EQ(LoadLanguageFile(folder / "missing"), 0);
    EXPECT_EQ(table.Get("APP_NAME"), "") << "a missing file leaves every text empty";
}

}  // namespace
}  // namespace dialer::language
