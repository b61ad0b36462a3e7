// The whole login path with real windows, offscreen, against the testbed: a remembered
// login with a wrong PIN is refused with the service's text in a message box, the skinned
// login window comes back (the main window hidden while it shows, with ShowLoginOnly), and the
// right PIN logs in, provisions, registers and leaves the window online.
// Then, logged in, a counted call to the echo number from the countdown to the call log.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>

#include "app/SessionCodes.h"
#include "language/LanguageTable.h"
#include "platform/UdpSocket.h"
#include "settings/StringCipher.h"
#include "support/TempFolder.h"
#include "support/TestbedProcess.h"
#include "ui/DialerServices.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/login/SkinnedLoginDialog.h"
#include "ui/main/SkinnedMainWindow.h"
#include "ui/skin/SkinPackage.h"

namespace dialer::ui {
namespace {

using namespace std::chrono_literals;

std::uint16_t FreeUdpPort() {
    const auto socket = platform::UdpSocket::Bind(platform::UdpEndpoint{0, 0});
    return socket ? socket->LocalEndpoint()->port : 0;
}

// The numbers the testbed's registrar holds, as its control interface lists them.
std::string Registrations(const std::string& webBase, const std::filesystem::path& folder,
                          const std::string& list = "registrations") {
    class Quiet final : public platform::MessagePoster {
        bool Post(std::uint32_t, std::uint64_t, std::int64_t) override { return true; }
    } quiet;
    web::UrlDownloader downloader(&quiet);
    const std::string file = (folder / (list + ".json")).string();
    if (downloader.StartDownload(webBase + "/control/" + list, file, 0).empty() ||
        !downloader.WaitUntilDone(5s)) {
        return {};
    }
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

// A registry of a remembered user ("user:PIN") who logs in through the web service, with
// the testbed's SIP port and free local ports.
std::unique_ptr<settings::RegistryStore> RememberedWebLogin(const std::filesystem::path& file,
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
    store->WriteDword("MD", settings::kRememberMarker);
    store->WriteDword("ChkBox", 1);
    store->WriteString("UID", settings::StringCipher().Encrypt(credentials));
    store->WriteString("XmlLogin", "1");
    return store;
}

TEST(LoginFlow, WrongPinIsRefusedThenTheRightPinGoesOnline) {
    test::TempFolder folder;
    test::TestbedProcess testbed(
        R"([{"user_id": "1001", "pin": "2468", "dids": ["2001"], "user_name": "Alice"}])",
        folder.Path());
    test::ScopedEnv home("DIALER_HOME", (folder / "home").string());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
    test::ScopedEnv audio("DIALER_AUDIO", "null");
    test::ScopedEnv realBoxes("DIALER_MESSAGES", std::nullopt);
    const std::string base = testbed.WebBase();
    PackSkinFor(base, folder / "unpacked", folder / "home" / "skins");

    const auto store = RememberedWebLogin(folder / "registry", testbed.Port("sip"), "1001:1111");
    store->WriteDword("ShowLoginOnly", 1);

    settings::AppSettings settings;
    DialerServices services(settings, store.get(), folder / "home" / "skins" / "skin.ini");
    SkinnedMainWindow window(settings, services.ForMainWindow());

    std::vector<std::string> messages;
    std::optional<bool> mainVisibleDuringLogin;
    bool registered = false;
    QTimer driver;
    driver.setInterval(50);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(box->text().toStdString());
            EXPECT_EQ(box->textFormat(), Qt::PlainText) << "the service's text is no markup";
            box->accept();
        } else if (auto* login = dynamic_cast<SkinnedLoginDialog*>(modal)) {
            mainVisibleDuringLogin = window.isVisible();
            login->findChild<QLineEdit*>("USER_ID")->setText("1001");
            login->findChild<QLineEdit*>("PIN")->setText("2468");
            login->accept();
        } else if (window.findChild<SkinLabel*>("Call_STATUS")->Text().toStdString() ==
                   language::LanguageTable::Instance().Get("ONLINE_STATUS_LABEL")) {
            registered = Registrations(base, folder.Path()).find("\"2001\"") != std::string::npos;
            if (registered) {
                window.done(0);
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->done(100);  // nothing ever waits behind it
            }
            window.done(0);
        }
    });
    driver.start();
    window.Run();
    driver.stop();

    for (const auto& message : messages) {
        std::fprintf(stderr, "message: %s\n", message.c_str());
    }
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Invalid user ID or PIN") << "the service's own text";
    EXPECT_EQ(mainVisibleDuringLogin, false) << "ShowLoginOnly hides the main window";
    EXPECT_TRUE(registered) << "the right PIN logs in and registers 2001";
    EXPECT_EQ(settings.pin, "2468");
    EXPECT_EQ(window.findChild<SkinLabel*>("USER_NAME")->Text().toStdString(), "Alice");
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "dialer" / "login.xml"));
}

// A counted call to the echo number, end to end: the rate answer starts the countdown, the
// hang-up writes the call into the log, the testbed charges a started minute, and the
// balance refresh after the call shows it; the call log window lists the call and gives
// its number back to the number box.
TEST(CallCostFlow, CountedEchoCallIsLoggedChargedAndTheBalanceRefreshed) {
    test::TempFolder folder;
    test::TestbedProcess testbed(
        R"([{"user_id": "1001", "pin": "2468", "dids": ["2001"], "user_name": "Alice",
             "balance": 10.0, "currency": "USD", "dialer_settings": [2, 2, 0, 0, 1],
             "rates": [{"prefix": "600", "rate": 0.5, "grace": 0,
                        "description": "Echo test"}]}])",
        folder.Path());
    test::ScopedEnv home("DIALER_HOME", (folder / "home").string());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
    test::ScopedEnv audio("DIALER_AUDIO", "null");
    test::ScopedEnv quietBoxes("DIALER_MESSAGES", "stderr");
    PackSkinFor(testbed.WebBase(), folder / "unpacked", folder / "home" / "skins");

    const auto store = RememberedWebLogin(folder / "registry", testbed.Port("sip"), "1001:2468");

    settings::AppSettings settings;
    DialerServices services(settings, store.get(), folder / "home" / "skins" / "skin.ini");
    SkinnedMainWindow window(settings, services.ForMainWindow());
    const auto text = [&window](const char* element) {
        return window.findChild<SkinLabel*>(element)->Text().toStdString();
    };
    const auto click = [&window](const char* button) {
        window.findChild<SkinButton*>(button)->click();
    };
    auto* numberBox = window.NumberField();
    language::LanguageTable& language = language::LanguageTable::Instance();

    enum class Step { kOnline, kCounting, kHungUp, kCharged, kLogged, kDone };
    Step step = Step::kOnline;
    std::string countdown, balanceBefore, loggedRow;
    QTimer driver;
    driver.setInterval(50);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (step == Step::kOnline && modal == nullptr &&
            text("Call_STATUS") == language.Get("ONLINE_STATUS_LABEL") &&
            Registrations(testbed.WebBase(), folder.Path()).find("\"2001\"") != std::string::npos) {
            balanceBefore = text("USER_BALANCE");
            numberBox->setText("600");
            click("CALL");
            step = Step::kCounting;
        } else if (step == Step::kCounting && text("CALL_TIMER") != "00:00:00" &&
                   text("CALL_TIMER") != language.Get("TIMER_CALCUKTE_MESS") &&
                   !text("CALL_TIMER").empty()) {
            countdown = text("CALL_TIMER");
            click("HANGUP");
            step = Step::kHungUp;
        } else if (step == Step::kHungUp &&
                   Registrations(testbed.WebBase(), folder.Path(), "calls").find("\"ended\"") !=
                       std::string::npos) {
            // The balance is asked for again 5 s after the call: not waited for here.
            EXPECT_TRUE(window.FireTimer(app::kBalanceRefreshTimer.id));
            step = Step::kCharged;
        } else if (step == Step::kCharged && text("USER_BALANCE") == "USD 9.50") {
            // The call log runs modally: opened from outside the driver, which goes on.
            QTimer::singleShot(0, &window, [&click] { click("CALL_LOG"); });
            step = Step::kDone;
        } else if (step == Step::kDone) {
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
            window.done(0);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->done(0);
            }
            window.done(0);
        }
    });
    driver.start();
    window.Run();
    driver.stop();

    EXPECT_EQ(step, Step::kLogged)
        << "countdown " << countdown << ", balance " << text("USER_BALANCE");
    EXPECT_EQ(balanceBefore, "USD 10.00");
    // 10.00 at 0.50 a minute buys 1200 s; the minutes format counts a started minute.
    EXPECT_TRUE(countdown == "00:21" || countdown == "00:20") << countdown;
    EXPECT_EQ(text("USER_BALANCE"), "USD 9.50") << "one started minute charged";
    EXPECT_NE(loggedRow.find("|600|"), std::string::npos) << loggedRow;
    EXPECT_NE(loggedRow.find("|Outbound|"), std::string::npos) << loggedRow;
    EXPECT_EQ(numberBox->text().toStdString(), "600") << "the double-clicked call's number";
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "dialer" / "rate.xml"));
}

}  // namespace
}  // namespace dialer::ui
