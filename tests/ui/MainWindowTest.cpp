// The skinned main window on real widgets (offscreen) over the session logic, with the
// default skin package of the build: keys, paste, menus, redial list, sliders, links.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/SessionCodes.h"
#include "language/LanguageTable.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "settings/StringCipher.h"
#include "support/TempFolder.h"
#include "ui/MainWindowRig.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/controls/SkinSlider.h"
#include "ui/main/SkinnedMainWindow.h"

namespace dialer::ui {
namespace {

using Log = std::vector<std::string>;

// Records call, digit, hang-up and level requests as text lines in the shared log, so tests can
// compare what the window sent with a plain list of strings. Every other request does nothing, and
// MakeCall returns 0.
class RecordingSip final : public app::SipStack {
public:
    explicit RecordingSip(Log& log) : log_(log) {}
    bool Init(platform::MessagePoster&, int) override { return true; }
    int Configure(const app::SipConfiguration&) override { return 0; }
    int MakeCall(const std::string& number, int, int) override {
        log_.push_back("call " + number);
        return 0;
    }
    void SendDigit(char key) override { log_.push_back(std::string("digit ") + key); }
    void HangUp() override { log_.push_back("hangup"); }
    void SetSpeakerLevel(int level) override { log_.push_back("speaker " + std::to_string(level)); }
    void SetMicLevel(int level) override { log_.push_back("mic " + std::to_string(level)); }
    void Register(const std::string&) override {}
    void Answer() override {}
    void Reject() override {}
    void UnregisterAll() override {}
    app::CallerInfo GetCaller() const override { return {}; }
    void PrepareForSettings() override {}
    void ApplyAudioDevice(const std::string&, int) override {}

private:
    Log& log_;
};

// Claims a device so the window plays key tones; each tone is logged as "tone N" in the same log
// as the SIP requests, which keeps their relative order visible.
class RecordingSounds final : public app::SoundPlayer {
public:
    explicit RecordingSounds(Log& log) : log_(log) {}
    bool HasDevice() const override { return true; }
    void SetDevice(int) override {}
    void PlayKeyTone(int sound) override { log_.push_back("tone " + std::to_string(sound)); }
    void PlayRing(int) override {}
    void StopRing() override {}

private:
    Log& log_;
};

// Every lookup fails.
class NoDns final : public platform::NameResolver {
    std::optional<std::string> ResolveIpv4(const std::string&) override { return {}; }
};

// The dialer's program folder with the build's skin package, a user with remembered
// credentials (no web login) and the window started: online, idle.
class MainWindow : public testing::Test {
protected:
    // Builds the store before the window that reads it. Pages are recorded instead of opened. The
    // session is started and the window shown, then posted events are pumped and the log is
    // cleared, so each test sees only the entries its own actions produce.
    MainWindow() {
        store = PrepareDialerFolder(folder);
        window = std::make_unique<SkinnedMainWindow>(
            settings, MainWindowServices{std::make_unique<RecordingSip>(log),
                                         sounds,
                                         nullptr,
                                         account,
                                         calls,
                                         store.get(),
                                         resolver,
                                         {},
                                         [this] { return links; }});
        // Each page the window would open is kept with its address, title and frame, so the tests
        // can check where it would appear.
        window->SetPageOpener([this](const QUrl& page, const QString& title, QRect frame) {
            pages.push_back({page, title, frame});
        });
        EXPECT_TRUE(window->Session().Start());
        window->show();
        Pump();
        log.clear();
    }

    // Posted events are sent five times over, so events posted while others are being handled are
    // also delivered before a test checks the result.
    void Pump() {
        for (int n = 0; n < 5; ++n) {
            QCoreApplication::sendPostedEvents();
        }
    }
    // The check is EXPECT rather than ASSERT, so a missing widget fails the test but still returns
    // null to the caller.
    template <typename Widget>
    Widget* Find(const char* name) {
        auto* widget = window->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Click(const char* button) {
        QTest::mouseClick(Find<SkinButton>(button), Qt::LeftButton);
        Pump();
    }
    void Type(const QString& keys) {
        QTest::keyClicks(window->NumberField(), keys);
        Pump();
    }
    std::string Box() const { return window->NumberField()->text().toStdString(); }
    std::string Label(const char* name) { return Find<SkinLabel>(name)->Text().toStdString(); }
    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    struct Page {
        QUrl url;
        QString title;
        QRect frame;
    };

    test::TempFolder folder;
    test::ScopedEnv home{"DIALER_HOME", folder.Path().string()};
    test::ScopedEnv data{"XDG_DATA_HOME", (folder / "xdg").string()};
    Log log;
    RecordingSounds sounds{log};
    NoAccount account;
    NoCallLog calls;
    NoDns resolver;
    std::unique_ptr<settings::RegistryStore> store;
    settings::AppSettings settings;
    // The lambda passed to the window returns this table by value, so entries a test adds later
    // are seen the next time the window asks.
    web::LinkTable links;  // as the last login answer placed them
    std::unique_ptr<SkinnedMainWindow> window;
    std::vector<Page> pages;
};

TEST_F(MainWindow, IdleKeysGoIntoTheBoxWithTheirTonesAndALetterChangesNothing) {
    EXPECT_EQ(Label("Call_STATUS"), language::LanguageTable::Instance().Get("ONLINE_STATUS_LABEL"));
    Click("KEY_1");
    Click("KEY_2");
    // The letter is dropped: the box gets "12#" and the log holds three tones, one each for 1, 2
    // and #.
    Type("#a");
    EXPECT_EQ(Box(), "12#");
    EXPECT_EQ(log, (Log{"tone 143", "tone 144", "tone 167"}));
    // A typed backspace character and a Backspace key each remove one character, taking "12#" to
    // "1".
    Type(QString(QChar('\b')));
    QTest::keyClick(window->NumberField(), Qt::Key_Backspace);
    Pump();
    EXPECT_EQ(Box(), "1");
}

TEST_F(MainWindow, KeyboardDigitsAnywhereEnterCallsEscapeHangsUpThenClears) {
    QTest::keyClicks(window.get(), "600");  // the window, not the number box, has the keys
    Pump();
    EXPECT_EQ(Box(), "600");
    // Return pressed on the window itself calls the number in the box.
    QTest::keyClick(window.get(), Qt::Key_Return);
    Pump();
    EXPECT_TRUE(Logged("call 600"));
    EXPECT_TRUE(window->Session().State().inCall);

    log.clear();
    // In a call, keys from both the buttons and the box go out only as digits: there are no tones,
    // and the box keeps "600".
    Click("KEY_5");
    QTest::keyClicks(window->NumberField(), "9#");
    Pump();
    EXPECT_EQ(log, (Log{"digit 5", "digit 9", "digit #"})) << "tones go out as DTMF only";
    EXPECT_EQ(Box(), "600");
    QTest::keyClick(window->NumberField(), Qt::Key_Return);
    Pump();
    EXPECT_FALSE(Logged("call 600")) << "Enter places no second call";

    // The first Escape only hangs up; the second one clears the box.
    QTest::keyClick(window->NumberField(), Qt::Key_Escape);
    Pump();
    EXPECT_TRUE(Logged("hangup"));
    EXPECT_FALSE(window->Session().State().inCall);
    EXPECT_EQ(Box(), "600") << "the first Escape only hangs up";
    QTest::keyClick(window->NumberField(), Qt::Key_Escape);
    EXPECT_EQ(Box(), "");
}

TEST_F(MainWindow, PastedNumbersAreCleaned) {
    struct Case {
        const char* pasted;
        const char* prefixToAdd;
        const char* prefixToRemove;
        const char* box;
    };
    // A leading "+" equal to the prefix to add is swapped for the prefix to remove, so "+44 20
    // 7946 0018" with "+" and "00" gives "00442079460018"; with nothing to remove, it is dropped,
    // so "+44 20" gives "4420". Reading stops at the first letter, so "1-800-FLOWERS +" gives
    // "1800", and text with no dial characters gives an empty box.
    const Case cases[] = {
        {"+1 (555) 123-4567", "", "", "+15551234567"},
        {"0044 20 7946 0018", "", "", "00442079460018"},
        {"+44 20 7946 0018", "+", "00", "00442079460018"},
        {"+44 20", "+", "", "4420"},
        {"call *72# now", "", "", "*72#"},
        {"1-800-FLOWERS +", "", "", "1800"},
        {"no number", "", "", ""},
    };
    for (const Case& c : cases) {
        settings.prefixToAdd = c.prefixToAdd;
        settings.prefixToRemove = c.prefixToRemove;
        // Each case starts from an empty box, so the expected text is only what the paste
        // produced.
        window->NumberField()->clear();
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(window->NumberField(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Box(), c.box) << c.pasted;
    }
}

TEST_F(MainWindow, PrefixesTestCallAndRefusals) {
    settings.prefixToRemove = "00";
    settings.prefixToAdd = "+";
    // On calling, the leading "00" is removed and "+" is added, so "0044123" goes out as "+44123".
    Type("0044123");
    log.clear();
    Click("CALL");
    EXPECT_EQ(log, Log{"call +44123"});
    // While in a call, both Call and Test call are refused, so the log keeps its single entry.
    Click("CALL");
    Click("TEST_CALL");
    EXPECT_EQ(log, Log{"call +44123"}) << "refused while in call";
    Click("HANGUP");
    log.clear();
    // Without a provisioned test number, Test call sends nothing.
    Click("TEST_CALL");
    EXPECT_TRUE(log.empty()) << "no test number provisioned";
}

TEST_F(MainWindow, ReachedNumbersFillTheRedialMenuAndItsFile) {
    for (int n = 1; n <= 11; ++n) {
        window->NumberField()->setText(QString("555%1").arg(n));
        Click("CALL");
        // RecordingSip never answers, so the connected event is posted by hand; the number is
        // reached only then.
        window->Session().OnMessage(app::kSessionEvent, app::kEventConnected, 0);
        Click("HANGUP");
    }
    window->NumberField()->setText("5553");
    Click("CALL");
    window->Session().OnMessage(app::kSessionEvent, app::kEventConnected, 0);
    Click("HANGUP");
    // Eleven reached numbers leave ten entries, with 5551, the oldest, dropped. Reaching 5553
    // again adds no second entry and, as the front check shows, doesn't move it ahead of 55511.
    const auto entries = window->RedialMenu()->actions();
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries.front()->text(), "55511");
    EXPECT_EQ(entries.back()->text(), "5552");

    window->NumberField()->clear();
    window->RunMenuCommand(32793 + 9);
    EXPECT_EQ(Box(), "5552");

    window->Session().OnMessage(app::kCloseMessage, 0, 0);  // log off saves the list
    // Loads the list saved under the data folder for user 1001 and checks that it matches the
    // menu.
    app::RedialList saved(folder / "data");
    ASSERT_TRUE(saved.Load("1001"));
    EXPECT_EQ(saved.Numbers().size(), 10u);
    EXPECT_EQ(saved.Numbers().front(), "55511");
}

TEST_F(MainWindow, SlidersAndMuteButtonsSendScaledLevels) {
    auto* speaker = Find<SkinSlider>("TRACKBAR_SP");
    // The value is set in code first; only the key press counts as the user's move, taking the
    // slider to 50, which is logged as speaker level 127.
    speaker->setValue(49);
    QTest::keyClick(speaker, Qt::Key_Right);  // the user moves it: position 50
    auto* microphone = Find<SkinSlider>("TRACKBAR_MIC");
    // End moves the microphone slider to its top, which is logged as 255.
    QTest::keyClick(microphone, Qt::Key_End);
    Pump();
    EXPECT_TRUE(Logged("speaker 127"));
    EXPECT_TRUE(Logged("mic 255"));
    // The mute button sends level 0 and moves the slider back to 0.
    Click("SPEAKER_OFF");
    EXPECT_TRUE(Logged("speaker 0"));
    EXPECT_EQ(speaker->value(), 0);
}

TEST_F(MainWindow, SkinMenusRunTheirEntryTypes) {
    // The default skin: menu 3 holds a link, the test call and the About box.
    ASSERT_EQ(window->SkinMenu(1)->actions().size(), 3);
    // The entry placed here reaches the window through the link lambda, centred at 400 by 300.
    links[1] = web::LinkEntry{1, web::kPlacementCenter, {0, 0, 400, 300}};
    window->RunMenuCommand(32803);  // menu 1, entry 1: link 1
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].frame.size(), QSize(400, 300)) << "placed as the login answer says";
    EXPECT_EQ(pages[0].title, window->SkinMenu(1)->actions()[0]->text());
    // The query is "d=" followed by cipher text; decrypted, it gives the user, PIN, an empty
    // dialer id and the link number.
    const std::string query = pages[0].url.query().toStdString();
    ASSERT_TRUE(query.starts_with("d="));
    EXPECT_EQ(settings::StringCipher().Decrypt(query.substr(2)),
              "uid=1001;pin=2468;dialerid=;urlid=1");

    Type("777");
    log.clear();
    window->SkinMenu(3)->actions()[1]->trigger();  // type 7: test call, refused (no number)
    EXPECT_TRUE(log.empty()) << "no call of the number box either";
    // LINK2 has no entry in the table, so its page opens wider than any placed frame.
    Click("LINK2");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1].url.toString().contains("?d="));
    EXPECT_GT(pages[1].frame.width(), 400) << "a link without a placement opens screen-wide";
}

// The promotion opens at the answer's place and size, kept inside the screen; the
// upgrade's "What's new?" page where the link table places link 0.
TEST_F(MainWindow, PromotionAndWhatsNewPagesOpenWhereTheServiceSays) {
    window->ShowPromotion(web::Promotion{"http://127.0.0.1:8080/promo", "Offer", 10, 20, 300, 200});
    // Far-off coordinates are pulled inside the available screen, and the size is kept.
    window->ShowPromotion(
        web::Promotion{"http://127.0.0.1:8080/promo", "Far", 100000, 100000, 300, 200});
    // Link 0's entry sets the size and centred place of the "What's new?" page.
    links[0] = web::LinkEntry{0, web::kPlacementCenter, {0, 0, 320, 240}};
    window->OpenWhatsNew("http://127.0.0.1:8080/new");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].title, "Offer");
    EXPECT_EQ(pages[0].frame, QRect(10, 20, 300, 200));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(pages[1].frame)) << "pulled inside the screen";
    EXPECT_EQ(pages[1].frame.size(), QSize(300, 200));
    EXPECT_EQ(pages[2].url.toString(), "http://127.0.0.1:8080/new");
    EXPECT_EQ(pages[2].frame.size(), QSize(320, 240));
    EXPECT_EQ(pages[2].frame.center(), screen.center());
}

TEST_F(MainWindow, TrayMenuTipAndTheWindowButtons) {
    NotificationArea& tray = window->Tray();
    ASSERT_NE(tray.Menu(), nullptr) << "created with the stack";
    QStringList texts;
    for (const QAction* action : tray.Menu()->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    const auto text = [](const char* key) {
        return QString::fromStdString(language::LanguageTable::Instance().Get(key));
    };
    EXPECT_EQ(texts, (QStringList{text("TRAY_MENU_OPEN"), text("TRAY_MENU_ABOUT"),
                                  text("TRAY_MENU_CLOSE")}));
    // A 300-character tip is cut down to kMaxTrayTip.
    tray.SetIcon(app::TrayIconKind::Application, std::string(300, '7'));
    EXPECT_EQ(tray.Icon()->toolTip().size(), kMaxTrayTip);

    // Minimise hides the window to the tray, and the notifier shows the already-running text.
    Click("MINIMISE");
    EXPECT_FALSE(window->isVisible()) << "hidden to the tray";
    EXPECT_EQ(tray.Notifier()->Text(), text("IDS_NOTIFICATION_ALERADY_RUNNING"));
    // The tray menu's first entry, Open, shows the window again.
    tray.Menu()->actions().front()->trigger();  // open
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace dialer::ui
