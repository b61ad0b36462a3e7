// Definition files: profile rules, numbered sections, entry layouts and service texts.

#include <gtest/gtest.h>

#include "ui/skin/SkinDefinition.h"

namespace dialer::ui::skin {
namespace {

// Comment lines start with ; or #, keys and values are trimmed, and quotes around a value are
// dropped. Lookups ignore case, the first value of a key wins even across a repeated section, and
// a repeated section still adds the keys it did not have before.
TEST(ProfileFile, SectionsAndKeysIgnoreCaseAndTheFirstOccurrenceWins) {
    const auto profile = ProfileFile::Parse(
        "\xEF\xBB\xBF; comment\r\n[screen]\r\n  main = a.png  \r\nMAIN=b.png\r\n# also a "
        "comment\r\n"
        "Mask=\"m.png\"\r\n[Other]\r\nx=1\r\n[SCREEN]\r\nOver=o.png\r\nMask=late.png\r\n");
    EXPECT_EQ(profile.Value("Screen", "Main"), "a.png");
    EXPECT_EQ(profile.Value("Screen", "Mask"), "m.png");
    EXPECT_EQ(profile.Value("Screen", "Over"), "o.png") << "a repeated section adds its keys";
    // A missing key and a missing section both read as an empty string rather than failing.
    EXPECT_EQ(profile.Value("Screen", "Down"), "");
    EXPECT_EQ(profile.Value("Missing", "x"), "");
    // Main, Mask and Over are the three distinct keys; the later Main and Mask lines add no
    // entries.
    EXPECT_EQ(profile.Entries("Screen").size(), 3u);
}

// BUTTONINFO holds three keys, so keys 1 to 3 are looked up: key 3 is absent and skipped, and key
// 5 lies past the count. Each kept entry records its index as the key minus one, so key 2 becomes
// index 1, and only key 2's TRUE in the seventh field makes a toggle.
TEST(SkinDefinition, NumberedSectionsReadOneToTheKeyCountAndSkipEmptyValues) {
    const auto skin = ReadSkinDefinition(ProfileFile::Parse(
        "[BUTTONINFO]\n1=ONE,1,2,3,4\n2=TWO,5,6,7,8,BUTTON_CALL,TRUE\n5=FIVE,0,0,1,1\n"
        "[MENUINFO2]\nfirst=x\n2=Item,a,b,c\n"));
    ASSERT_EQ(skin.buttons.size(), 2u) << "key 3 is empty, key 5 is never read";
    EXPECT_EQ(skin.buttons[0].name, "ONE");
    EXPECT_EQ(skin.buttons[0].rect, (SkinRect{1, 2, 3, 4}));
    EXPECT_FALSE(skin.buttons[0].toggle);
    EXPECT_EQ(skin.buttons[1].index, 1);
    EXPECT_EQ(skin.buttons[1].tooltipKey, "BUTTON_CALL");
    EXPECT_TRUE(skin.buttons[1].toggle);
    // MENUINFO2 has two keys, so keys 1 and 2 are tried; only key 2 exists, and its menu number 2
    // comes from the digit that ends the section name.
    ASSERT_EQ(skin.menus.size(), 1u);
    EXPECT_EQ(skin.menus[0].menu, 2);
    EXPECT_EQ(skin.menus[0].index, 1);
    EXPECT_EQ(skin.menus[0].texts, (std::array<std::string, 4>{"Item", "a", "b", "c"}));
}

// Every field is trimmed, as the spaced TEXTINFO entry shows. A label's fields run name, font,
// bold, italic, alignment, height, colour, x, y, width, height, initial text and last text; the
// second label stops after its rectangle and is still kept.
TEST(SkinDefinition, EntryLayoutsOfEveryControlSection) {
    const auto skin = ReadSkinDefinition(ProfileFile::Parse(
        "[Screen]\nMain=main.png\nMask=mask.png\nOver=over.png\nDown=down.png\nDisabled=off.png\n"
        "[TEXTINFO]\n1= CALL_TIMER , DejaVu Sans , TRUE , FALSE , RIGHT , -18 , 16777215 , 10 , "
        "20 , 100 , 24 , 00:00 , last\n2=A,F,x,F,MIDDLE,12,255,0,0,5,5\n"
        "[TRACKBARINFO]\n1=TRACKBAR_SP,t.png,tp.png,1,2,100,10,HORZ,150,x\n"
        "[PROGRESSINFO]\n1=LEVEL,Volume level,0,0,50,6,H\n"
        "[PHONENUMBERINFO]\n1=a,b,c,d,e,f,1,2,3,4,g,h\n"
        "[CONTROLSINFO]\n1=\n2=a,b,c,d,e,f,9,8,7,6\n"
        "[CHECKBOXINFO]\n1=REMEMBER,Remember me,4,5,6,7,x\n"));
    EXPECT_EQ(skin.screen.main, "main.png");
    EXPECT_EQ(skin.screen.disabled, "off.png");
    ASSERT_EQ(skin.labels.size(), 2u);
    const auto& timer = skin.labels[0];
    EXPECT_EQ(timer.name, "CALL_TIMER");
    EXPECT_EQ(timer.fontFace, "DejaVu Sans");
    EXPECT_TRUE(timer.bold);
    EXPECT_TRUE(timer.italic) << "italic when the token begins with F";
    EXPECT_EQ(timer.alignment, TextAlignment::Right);
    EXPECT_EQ(timer.fontHeight, -18);
    EXPECT_EQ(timer.colour, 0xFFFFFFu);
    EXPECT_EQ(timer.rect, (SkinRect{10, 20, 100, 24}));
    EXPECT_EQ(timer.initialText, "00:00");
    EXPECT_EQ(timer.lastText, "last");
    EXPECT_FALSE(skin.labels[1].bold);
    EXPECT_EQ(skin.labels[1].alignment, TextAlignment::Left) << "unknown words align left";
    ASSERT_EQ(skin.sliders.size(), 1u);
    EXPECT_TRUE(skin.sliders[0].horizontal);
    // The trackbar asks for position 150 and is expected to hold 100; its HORZ token makes it
    // horizontal, and the PROGRESSINFO token H sets alongHeight.
    EXPECT_EQ(skin.sliders[0].position, 100) << "clamped";
    EXPECT_EQ(skin.sliders[0].thumbPressedPicture, "tp.png");
    ASSERT_EQ(skin.levelBars.size(), 1u);
    EXPECT_TRUE(skin.levelBars[0].alongHeight);
    EXPECT_EQ(skin.levelBars[0].tooltip, "Volume level");
    ASSERT_EQ(skin.phoneNumbers.size(), 1u);
    // A phone number entry has six leading texts, then the rectangle 1,2,3,4, then the two
    // trailing texts g and h.
    EXPECT_EQ(skin.phoneNumbers[0].rect, (SkinRect{1, 2, 3, 4}));
    EXPECT_EQ(skin.phoneNumbers[0].trailing[1], "h");
    ASSERT_EQ(skin.controls.size(), 1u);
    // CONTROLSINFO key 1 is empty, so only key 2 is kept and it keeps its own number.
    EXPECT_EQ(skin.controls[0].number, 2);
    ASSERT_EQ(skin.checkBoxes.size(), 1u);
    EXPECT_EQ(skin.checkBoxes[0].texts[1], "Remember me");
    EXPECT_EQ(skin.checkBoxes[0].rect, (SkinRect{4, 5, 6, 7}));
}

// Each button before key 6 fails one check: too few fields, a non-number, a number too large to
// read, a negative width and a width of 9000. Key 6 keeps index 5, so skipped keys leave gaps
// instead of renumbering. Both labels are dropped, one for colour -1 and one for 99999999.
TEST(SkinDefinition, BrokenEntriesAreSkippedWhole) {
    const auto skin = ReadSkinDefinition(ProfileFile::Parse(
        "[BUTTONINFO]\n1=SHORT,1,2,3\n2=NAN,x,2,3,4\n3=HUGE,99999999999999999999,0,1,1\n"
        "4=NEG,0,0,-5,4\n5=FAR,0,0,9000,4\n6=OK,0,0,1,1\n"
        "[TEXTINFO]\n1=L,F,F,F,LEFT,12,-1,0,0,5,5\n2=L,F,F,F,LEFT,12,99999999,0,0,5,5\n"));
    ASSERT_EQ(skin.buttons.size(), 1u);
    EXPECT_EQ(skin.buttons[0].name, "OK");
    EXPECT_EQ(skin.buttons[0].index, 5);
    EXPECT_TRUE(skin.labels.empty());
}

// The section names 200000 keys, yet reading stops once kMaxSectionEntries entries are kept.
TEST(SkinDefinition, AHugeSectionIsReadUpToTheEntryLimit) {
    std::string text = "[BUTTONINFO]\n";
    for (int n = 1; n <= 200000; ++n) {
        text += std::to_string(n) + "=B,0,0,1,1\n";
    }
    const auto skin = ReadSkinDefinition(ProfileFile::Parse(text));
    EXPECT_EQ(skin.buttons.size(), kMaxSectionEntries);
}

// ReadServiceTexts gathers several sections into one record: the BROWSEINFO keys as text, the
// numeric UrlID and DialerID included, only the first three APPNAMES keys, the agent id, both
// prefixes, and the address list split as in the settings reader.
TEST(SkinDefinition, ServiceTexts) {
    const auto service = ReadServiceTexts(ProfileFile::Parse(
        "[BROWSEINFO]\nurl=http://127.0.0.1/a\nxml_url=x\nbalance_url=b\nrate_url=r\nUrlID=7\n"
        "DialerID=9\n[APPNAMES]\n1=One\n2=Two\n3=Three\n4=Ignored\n[AGENTINFO]\nagentid=42\n"
        "[PREFIXINFO]\nPrefixToAdd=00\nPrefixToRemove=+\n"
        "[IPADDRESSINFO]\nIpVector=127.0.0.11,127.0.0.12\nDomainSuffix=.voip.test\n"));
    EXPECT_EQ(service.url, "http://127.0.0.1/a");
    EXPECT_EQ(service.xmlUrl, "x");
    EXPECT_EQ(service.urlId, "7");
    EXPECT_EQ(service.dialerId, "9");
    EXPECT_EQ(service.appNames, (std::array<std::string, 3>{"One", "Two", "Three"}));
    EXPECT_EQ(service.agentId, "42");
    EXPECT_EQ(service.prefixToAdd, "00");
    EXPECT_EQ(service.prefixToRemove, "+");
    EXPECT_EQ(service.ipList, (std::vector<std::string>{"127.0.0.11", "127.0.0.12"}));
    EXPECT_EQ(service.domainSuffix, ".voip.test");
    EXPECT_TRUE(
        ReadServiceTexts(ProfileFile::Parse("[IPADDRESSINFO]\nIpVector=\n")).ipList.empty());
}

}  // namespace
}  // namespace dialer::ui::skin
