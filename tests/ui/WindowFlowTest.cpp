// The dialer's real windows, offscreen, against the testbed, driven through the object
// names of their controls: the login path with its failures, and a whole session from the
// login window at start to the log-off.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <thread>

#include "app/SessionCodes.h"
#include "language/LanguageTable.h"
#include "platform/Paths.h"
#include "platform/UdpSocket.h"
#include "settings/StringCipher.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"
#include "support/TestbedProcess.h"
#include "ui/DialerServices.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/login/SkinnedLoginDialog.h"
#include "ui/main/SkinnedMainWindow.h"
#include "ui/skin/SkinPackage.h"
#include "ui/tray/TaskbarNotifier.h"

namespace dialer::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint16_t FreeUdpPort() {
    const auto socket = platform::UdpSocket::Bind(platform::UdpEndpoint{0, 0});
    return socket ? socket->LocalEndpoint()->port : 0;
}

bool Registered(const test::TestbedProcess& testbed, const std::string& number) {
    return testbed.Control("registrations").find("\"" + number + "\"") != std::string::npos;
}

std::string Text(const char* key) {
    return language::LanguageTable::Instance().Get(key);
}

std::string LabelText(const QWidget& window, const char* element) {
    return window.findChild<SkinLabel*>(element)->Text().toStdString();
}

void Click(const QWidget& window, const char* button) {
    QTest::mouseClick(window.findChild<SkinButton*>(button), Qt::LeftButton);
}

// Types into a login window's field as a user would, over what it holds.
void TypeInto(const QWidget& window, const char* field, const QString& text) {
    auto* edit = window.findChild<QLineEdit*>(field);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Seconds of a recording in which the ring's chime (G5, E5, C6) carries most of an audible
// 100 ms window: the dial pad's key tones lie elsewhere.
double ChimeSeconds(const std::vector<std::int16_t>& samples, int rate) {
    double seconds = 0;
    const double length = static_cast<double>(samples.size()) / rate;
    for (double at = 0; at + 0.1 <= length; at += 0.1) {
        const auto window = test::Slice(samples, at, at + 0.1, rate);
        double share = 0;
        for (const double note : {783.99, 659.26, 1046.50}) {
            share += test::ToneShare(window, note, rate);
        }
        if (test::Rms(window) > 300 && share > 0.5) {
            seconds += 0.1;
        }
    }
    return seconds;
}

// The built skin package with its web service addresses pointing at `webBase`, as the
// program folder's skins/skin.sk.
void PackSkinFor(const std::string& webBase, const std::filesystem::path& work,
                 const std::filesystem::path& skins) {
    std::vector<std::filesystem::path> unpacked;
    ASSERT_TRUE(skin::UnpackSkinPackage(DIALER_SKIN_PACKAGE, work, unpacked));
    std::vector<skin::PackedFile> files;
    for (const auto& path : unpacked) {
        files.push_back({std::filesystem::relative(path, work).generic_string(), path});
    }
    const auto skinFile = work / "skin.ini";
    std::string text;
    {
        std::ifstream in(skinFile, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string demoBase = "http://127.0.0.1:8080";
    ASSERT_NE(text.find(demoBase), std::string::npos);
    for (auto at = text.find(demoBase); at != std::string::npos; at = text.find(demoBase, at)) {
        text.replace(at, demoBase.size(), webBase);
    }
    std::ofstream(skinFile, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::create_directories(skins);
    ASSERT_TRUE(skin::WriteSkinPackage(skins / "skin.sk", files));
}

// A registry of a user who logs in through the web service, with the testbed's SIP port
// and free local ports; remembered as "user:PIN" unless `credentials` is empty.
std::unique_ptr<settings::RegistryStore> WebLoginRegistry(const std::filesystem::path& file,
                                                          std::uint16_t sipPort,
                                                          const std::string& credentials) {
    auto store = settings::RegistryStore::Open(platform::RegistryFile(file));
    const std::uint16_t rtp = static_cast<std::uint16_t>(FreeUdpPort() & ~1u);
    store->WriteDword("SIPProxy", 0);
    store->WriteDword("SIPProxyPort", sipPort);
    store->WriteDword("LocalPort", FreeUdpPort());
    store->WriteDword("RTPPortLow", rtp);
    store->WriteDword("RTPPortHigh", rtp + 20u);
    store->WriteDword("Bandwidth", 2);
    store->WriteString("XmlLogin", "1");
    if (!credentials.empty()) {
        store->WriteDword("MD", settings::kRememberMarker);
        store->WriteDword("ChkBox", 1);
        store->WriteString("UID", settings::StringCipher().Encrypt(credentials));
    }
    return store;
}

// A remembered login that the web service does not answer, then one that it refuses, each
// end in their message box and the skinned login window (the main window hidden while it
// shows, with ShowLoginOnly); the right PIN then logs in, provisions, registers and leaves
// the window online.
TEST(LoginFlow, NoAnswerAndAWrongPinEndInTheirMessagesThenTheRightPinGoesOnline) {
    test::TempFolder folder;
    test::TestbedProcess testbed(
        R"([{"user_id": "1001", "pin": "2468", "dids": ["2001"], "user_name": "Alice"}])",
        folder.Path());
    test::ScopedEnv home("DIALER_HOME", (folder / "home").string());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
    test::ScopedEnv audio("DIALER_AUDIO", "null");
    test::ScopedEnv realBoxes("DIALER_MESSAGES", std::nullopt);
    PackSkinFor(testbed.WebBase(), folder / "unpacked", folder / "home" / "skins");
    // The first login's connection is closed without an answer.
    ASSERT_NE(testbed.Control("faults", R"({"web": {"fail_next": 1}})").find(R"("fail_next": 1)"),
              std::string::npos);

    const auto store = WebLoginRegistry(folder / "registry", testbed.Port("sip"), "1001:1111");
    store->WriteDword("ShowLoginOnly", 1);

    settings::AppSettings settings;
    DialerServices services(settings, store.get(), folder / "home" / "skins" / "skin.ini");
    SkinnedMainWindow window(settings, services.ForMainWindow());

    std::vector<std::string> messages;
    int loginWindows = 0;
    std::optional<bool> mainVisibleDuringLogin;
    bool registered = false;
    QTimer driver;
    driver.setInterval(50);
    const auto deadline = Clock::now() + 60s;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(box->text().toStdString());
            EXPECT_EQ(box->textFormat(), Qt::PlainText) << "the service's text is no markup";
            box->accept();
        } else if (auto* login = dynamic_cast<SkinnedLoginDialog*>(modal)) {
            mainVisibleDuringLogin = window.isVisible();
            // The wrong PIN once more after the unanswered login, then the right one.
            TypeInto(*login, "USER_ID", "1001");
            TypeInto(*login, "PIN", ++loginWindows == 1 ? "1111" : "2468");
            Click(*login, "LOGIN_OK");
        } else if (LabelText(window, "Call_STATUS") == Text("ONLINE_STATUS_LABEL")) {
            registered = Registered(testbed, "2001");
            if (registered) {
                window.done(0);
            }
        }
        if (Clock::now() > deadline) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->done(100);  // nothing ever waits behind it
            }
            window.done(0);
        }
    });
    driver.start();
    window.Run();
    driver.stop();

    EXPECT_EQ(messages,
              (std::vector<std::string>{Text("IDSLOGIN_ERROR"), "Invalid user ID or PIN"}))
        << "the unanswered login, then the service's own text";
    EXPECT_EQ(loginWindows, 2);
    EXPECT_EQ(mainVisibleDuringLogin, false) << "ShowLoginOnly hides the main window";
    EXPECT_TRUE(registered) << "the right PIN logs in and registers 2001";
    EXPECT_EQ(settings.pin, "2468");
    EXPECT_EQ(LabelText(window, "USER_NAME"), "Alice");
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "dialer" / "login.xml"));
}

// A first session, end to end: the login window at start; a counted call to the echo number
// dialled on the dial pad, ringing with the ringback until the answer, the countdown, the
// hang-up, the started minute charged, the balance asked for again after the call and the
// call in the call log window; a voice-mail notification from the service, shown by the
// notifier and the tray's mail icon; and the Close button, whose log-off removes the
// registration at the registrar at once and closes the window two seconds later.
TEST(DialerFlow, LoginCountedEchoCallVoiceMailAndLogOff) {
    test::TempFolder folder;
    test::TestbedProcess testbed(
        R"([{"user_id": "1001", "pin": "2468", "dids": ["2001"], "user_name": "Alice",
             "balance": 10.0, "currency": "USD", "dialer_settings": [2, 2, 0, 0, 1],
             "rates": [{"prefix": "600", "rate": 0.5, "grace": 0,
                        "description": "Echo test"}]}])",
        folder.Path(), R"("echo": {"answer_delay": 1.0},)");
    test::ScopedEnv home("DIALER_HOME", (folder / "home").string());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
    // The sounds (key tones, ringback) and the call's voice go to WAV files.
    test::ScopedEnv audio("DIALER_AUDIO", "file");
    test::ScopedEnv microphone("DIALER_AUDIO_IN", std::nullopt);
    test::ScopedEnv speaker("DIALER_AUDIO_OUT", (folder / "voice.wav").string());
    test::ScopedEnv sounds("DIALER_AUDIO_SOUNDS", (folder / "sounds.wav").string());
    test::ScopedEnv quietBoxes("DIALER_MESSAGES", "stderr");
    PackSkinFor(testbed.WebBase(), folder / "unpacked", folder / "home" / "skins");

    const auto store = WebLoginRegistry(folder / "registry", testbed.Port("sip"), "");
    store->WriteString("AudioDevice", "WAV file");

    enum class Step {
        kLogin,
        kOnline,
        kRinging,
        kCounting,
        kHungUp,
        kCharged,
        kCallLog,
        kLogged,
        kMail,
        kLoggingOff,
        kClosed
    };
    Step step = Step::kLogin;
    bool loginWindowAtStart = false;
    std::string countdown, balanceBefore, loggedRow, numberAfterLog, notified, trayTip;
    std::string statusWhileLoggingOff;
    bool mailIconShown = false;
    Clock::time_point ringingFrom{}, ringingUntil{}, closeClicked{};
    std::optional<Clock::duration> bindingGoneAfter;
    {
        settings::AppSettings settings;
        DialerServices services(settings, store.get(), folder / "home" / "skins" / "skin.ini");
        SkinnedMainWindow window(settings, services.ForMainWindow());
        QTimer driver;
        driver.setInterval(50);
        const auto deadline = Clock::now() + 60s;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            const std::string status = LabelText(window, "Call_STATUS");
            if (step == Step::kLogin) {
                if (auto* login = dynamic_cast<SkinnedLoginDialog*>(modal)) {
                    loginWindowAtStart = testbed.Control("requests?channel=web&kind=login") == "[]";
                    TypeInto(*login, "USER_ID", "1001");
                    TypeInto(*login, "PIN", "2468");
                    Click(*login, "LOGIN_OK");
                    step = Step::kOnline;
                }
            } else if (step == Step::kOnline && modal == nullptr &&
                       status == Text("ONLINE_STATUS_LABEL") && Registered(testbed, "2001")) {
                balanceBefore = LabelText(window, "USER_BALANCE");
                for (const char* button : {"KEY_6", "KEY_0", "KEY_0", "CALL"}) {
                    Click(window, button);
                }
                step = Step::kRinging;
            } else if (step == Step::kRinging && status == Text("RING_STATUS_LABEL")) {
                ringingFrom = Clock::now();
                step = Step::kCounting;
            } else if (step == Step::kCounting && status == Text("IN_CALL_STATUS_LABEL")) {
                if (ringingUntil == Clock::time_point{}) {
                    ringingUntil = Clock::now();
                }
                const std::string timer = LabelText(window, "CALL_TIMER");
                if (timer != "00:00:00" && timer != Text("TIMER_CALCUKTE_MESS") && !timer.empty()) {
                    countdown = timer;
                    Click(window, "HANGUP");
                    step = Step::kHungUp;
                }
            } else if (step == Step::kHungUp &&
                       testbed.Control("calls").find("\"ended\"") != std::string::npos) {
                // The balance is asked for again 5 s after the call: not waited for here.
                EXPECT_TRUE(window.FireTimer(app::kBalanceRefreshTimer.id));
                step = Step::kCharged;
            } else if (step == Step::kCharged && LabelText(window, "USER_BALANCE") == "USD 9.50") {
                // The call log runs modally: opened from outside the driver, which goes on.
                QTimer::singleShot(0, &window, [&window] { Click(window, "CALL_LOG"); });
                step = Step::kCallLog;
            } else if (step == Step::kCallLog) {
                if (auto* list = modal == nullptr ? nullptr : modal->findChild<QTreeWidget*>()) {
                    QTreeWidgetItem* row = list->topLevelItem(0);
                    for (int column = 0; row != nullptr && column < list->columnCount(); ++column) {
                        if (!list->isColumnHidden(column)) {
                            loggedRow += row->text(column).toStdString() + "|";
                        }
                    }
                    if (row != nullptr) {
                        emit list->itemDoubleClicked(row, 0);
                    } else {
                        qobject_cast<QDialog*>(modal)->reject();
                    }
                    step = Step::kLogged;
                }
            } else if (step == Step::kLogged && modal == nullptr) {
                numberAfterLog = window.NumberField()->text().toStdString();
                EXPECT_NE(
                    testbed.Control("notify", R"({"user": "2001", "event": "message-summary",)"
                                              R"( "waiting": true})"),
                    "");
                step = Step::kMail;
            } else if (step == Step::kMail) {
                const CTaskbarNotifier* notifier = window.Tray().Notifier();
                const QSystemTrayIcon* tray = window.Tray().Icon();
                if (notifier != nullptr && notifier->CurrentState() != CTaskbarNotifier::kHidden &&
                    tray != nullptr && tray->toolTip().contains("Voice Mail")) {
                    notified = notifier->Text().toStdString();
                    trayTip = tray->toolTip().toStdString();
                    const auto picture = [](const QIcon& icon) {
                        return icon.pixmap(32).toImage();
                    };
                    const QIcon mail(QString::fromStdString(
                        (platform::SkinsFolder() / "mailicon.ico").string()));
                    mailIconShown = !mail.isNull() && picture(tray->icon()) == picture(mail) &&
                                    picture(tray->icon()) != picture(window.windowIcon());
                    Click(window, "CLOSE");
                    closeClicked = Clock::now();
                    step = Step::kLoggingOff;
                }
            } else if (step == Step::kLoggingOff) {
                if (statusWhileLoggingOff.empty()) {
                    statusWhileLoggingOff = status;
                }
                if (!bindingGoneAfter && !Registered(testbed, "2001")) {
                    bindingGoneAfter = Clock::now() - closeClicked;
                }
            }
            if (Clock::now() > deadline) {
                if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                    dialog->done(0);
                }
                window.done(0);
            }
        });
        driver.start();
        window.Run();
        driver.stop();
        if (step == Step::kLoggingOff && Clock::now() < deadline) {
            step = Step::kClosed;  // the log-off closed the window by itself
        }

        EXPECT_EQ(step, Step::kClosed)
            << "stopped at step " << static_cast<int>(step) << ", status "
            << LabelText(window, "Call_STATUS") << ", countdown " << countdown << ", balance "
            << LabelText(window, "USER_BALANCE");
        EXPECT_TRUE(loginWindowAtStart) << "nothing remembered: the login window before a login";
        EXPECT_EQ(LabelText(window, "USER_NAME"), "Alice");
        EXPECT_EQ(balanceBefore, "USD 10.00");
        // 10.00 at 0.50 a minute buys 1200 s; the minutes format counts a started minute.
        EXPECT_TRUE(countdown == "00:21" || countdown == "00:20") << countdown;
        EXPECT_EQ(LabelText(window, "USER_BALANCE"), "USD 9.50") << "one started minute charged";
        EXPECT_NE(loggedRow.find("|600|"), std::string::npos) << loggedRow;
        EXPECT_NE(loggedRow.find("|Outbound|"), std::string::npos) << loggedRow;
        EXPECT_EQ(numberAfterLog, "600") << "the double-clicked call's number";
        EXPECT_EQ(notified, Text("IDS_NOTIFICATION_MAIL"));
        EXPECT_EQ(trayTip, Text("APP_NAME") + " - You have a new Voice Mail");
        EXPECT_TRUE(mailIconShown) << "the tray shows the skin's mail icon";
        EXPECT_EQ(statusWhileLoggingOff, Text("LOGINGOFF_STATUS_LABEL"));
    }
    // Polled from the click on: the registrar may have dropped it just after the window.
    while (!bindingGoneAfter && Clock::now() - closeClicked < 5s) {
        if (!Registered(testbed, "2001")) {
            bindingGoneAfter = Clock::now() - closeClicked;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(bindingGoneAfter.has_value()) << "2001 is still registered after the log-off";
    EXPECT_LT(*bindingGoneAfter, 2s) << "un-registered within two seconds of the click";
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "dialer" / "rate.xml"));
    EXPECT_NE(testbed.Control("notifications").find(R"("status": 200)"), std::string::npos)
        << "the NOTIFY is answered";

    // The ringback played while the echo number rang, and stopped at its answer.
    int rate = 0;
    const std::vector<std::int16_t> played = test::ReadWav(folder / "sounds.wav", &rate);
    const double ringing = std::chrono::duration<double>(ringingUntil - ringingFrom).count();
    const double chime = ChimeSeconds(played, rate);
    EXPECT_GE(chime, 0.5) << "ringing for " << ringing << " s";
    EXPECT_LE(chime, ringing + 0.6) << "the ringback went on after the answer";
}

}  // namespace
}  // namespace dialer::ui
