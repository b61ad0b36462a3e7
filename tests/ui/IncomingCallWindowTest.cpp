// The incoming call window over the default skin, offscreen: the caller texts with the
// fallback rules, the fixed labels, and every way the window ends the call.

#include <gtest/gtest.h>

#include <QTest>

#include "DefaultSkinFolder.h"
#include "language/LanguageTable.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/incoming/IncomingCallWindow.h"

namespace dialer::ui {
namespace {

// Returns a marker text instead of failing, so a missing label shows up in the comparison that
// uses it.
std::string Label(const IncomingCallWindow& window, const std::string& name) {
    for (const SkinLabel* label : window.Labels()) {
        if (label->Name() == name) {
            return label->Text().toStdString();
        }
    }
    return "<no label " + name + ">";
}

// Reads the language text that DefaultSkinFolder loaded from the skin's language file.
std::string Text(const char* key) {
    return language::LanguageTable::Instance().Get(key);
}

// Members are built in order: the skin folder, which also sets DIALER_HOME, then the call list,
// then the window. The window's two callbacks record "answer" and "reject", so each test can check
// which one ran and how often.
class IncomingWindowTest : public ::testing::Test {
protected:
    IncomingWindowTest() {
        // The window needs both the package and the unpacked folder before Open can load the skin.
        window.SetPackagePath(test::DefaultSkinFolder::Package());
        window.SetSkinsFolder(skins.Path());
    }

    test::DefaultSkinFolder skins;
    std::vector<std::string> calls;
    IncomingCallWindow window{[this] { calls.push_back("answer"); },
                              [this] { calls.push_back("reject"); }};
};

TEST_F(IncomingWindowTest, ShowsTheCallerWithTheUnknownTextsForHiddenItems) {
    // Each row gives the number, name and called number passed in, then the expected ANI,
    // DISPLAYNAME and DID labels. The hidden forms map to the unknown texts of the language file.
    const struct {
        const char* number;
        const char* name;
        const char* called;
        std::string ani, displayName, did;
    } cases[] = {
        {"5550142", "Jamie Rivera", "1001", "5550142", "Jamie Rivera", "1001"},
        {"Anonymous", "Unknown Name", "Unknown Number", Text("UNKNOWN_CALLERID_LABEL"),
         Text("UNKNOWN_DISPLAYNAME_LABEL"), Text("UNKNOWN_NUMBER_LABEL")},
        {"\"Anonymous\"", "", "1001", Text("UNKNOWN_CALLERID_LABEL"),
         Text("UNKNOWN_DISPLAYNAME_LABEL"), "1001"},
        {"Unknown Number", "Alex", "1002", Text("UNKNOWN_CALLERID_LABEL"), "Alex", "1002"},
        // Only the exact words are hidden.
        {"anonymous", "unknown name", "1001", "anonymous", "unknown name", "1001"},
    };
    // The same window is reopened for every row, so each SetCaller must replace the texts of the
    // row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        window.SetCaller(c.number, c.name, c.called);
        ASSERT_TRUE(window.Open());
        EXPECT_EQ(Label(window, "ANI"), c.ani);
        EXPECT_EQ(Label(window, "DISPLAYNAME"), c.displayName);
        EXPECT_EQ(Label(window, "DID"), c.did);
    }
    // If this text were empty, the rows expecting it could pass with blank labels.
    EXPECT_NE(Text("UNKNOWN_CALLERID_LABEL"), "");
    // The fixed labels take the language texts their skin entries name.
    for (const char* key :
         {"CALL_MESSAGE_LABEL", "NAME_LABEL", "ANI_LABEL", "ANSWER_MESSAGE_LABEL"}) {
        EXPECT_EQ(Label(window, key), Text(key)) << key;
    }
    // Opening and showing the window alone must never answer or reject.
    EXPECT_TRUE(calls.empty());
}

TEST_F(IncomingWindowTest, EachWayOfEndingAnswersOrRejectsOnce) {
    const struct {
        const char* what;
        std::function<void(IncomingCallWindow&)> act;
        const char* call;
        int result;
    } cases[] = {
        {"answer button", [](auto& w) { w.OnSkinCommand(1); }, "answer",
         IncomingCallWindow::kAnswered},
        {"reject button", [](auto& w) { w.OnSkinCommand(2); }, "reject",
         IncomingCallWindow::kRejected},
        {"close button", [](auto& w) { w.OnSkinCommand(3); }, "reject",
         IncomingCallWindow::kRejected},
        {"close box", [](auto& w) { w.close(); }, "reject", IncomingCallWindow::kRejected},
        {"Enter", [](auto& w) { QTest::keyClick(&w, Qt::Key_Return); }, "answer",
         IncomingCallWindow::kAnswered},
        {"Escape", [](auto& w) { QTest::keyClick(&w, Qt::Key_Escape); }, "reject",
         IncomingCallWindow::kRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        window.SetCaller("5550142", "Jamie", "1001");
        ASSERT_TRUE(window.Open());
        // Shown first, so the check of isVisible afterwards proves that the ending hid the window.
        window.show();
        c.act(window);
        window.OnSkinCommand(2);  // a late click after the end changes nothing
        // Exactly one callback, which also shows that the extra click made above added nothing.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_EQ(window.result(), c.result);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(IncomingWindowTest, ClosedFromOutsideRejectsNothingMore) {
    ASSERT_TRUE(window.Open());
    window.show();
    // After CloseFromOutside, the ordinary close that follows must not reject the call a second
    // time.
    window.CloseFromOutside();
    window.close();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(IncomingWindowTest, AMissingSkinRejectsTheCall) {
    // Without its ini file the skin cannot load, so Open fails and rejects the call once.
    std::filesystem::remove(skins.Path() / "inbound_skin.ini");
    EXPECT_FALSE(window.Open());
    EXPECT_EQ(calls, std::vector<std::string>{"reject"});
}

}  // namespace
}  // namespace dialer::ui
