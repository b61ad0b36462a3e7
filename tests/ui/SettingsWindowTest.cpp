// The settings window over the default skin, offscreen: the checks with their messages
// and focus, the fix-ups, the results, the lists read afresh at each opening (devices
// kept by name, ringtones that exist), the tests that hold every command, and the live
// microphone level on the file backend.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "DefaultSkinFolder.h"
#include "language/LanguageTable.h"
#include "platform/audio/FileAudioSystem.h"
#include "settings/SettingsOperations.h"
#include "support/AudioFiles.h"
#include "support/FakeResolver.h"
#include "ui/controls/SkinLabel.h"
#include "ui/incoming/IncomingCallWindow.h"
#include "ui/settings/SettingsWindow.h"

namespace dialer::ui {
namespace {

// Expected messages come from the same language table the window reads, so the test holds whatever
// language it is loaded with.
std::string Text(const char* key) {
    return language::LanguageTable::Instance().Get(key);
}

// A device list the test changes between openings, and what was played on it.
class FakeDevices final : public app::RingtonePlayer {
public:
    // DeviceName reads this list, and tests swap it between openings to act out plugging devices
    // in and out.
    std::vector<std::string> names{"Speakers", "USB Headset"};
    std::vector<std::string> played;
    // Counts RefreshDevices calls, so a test can see the device list is read again at each
    // opening.
    int refreshed = 0;

    void RefreshDevices() override { ++refreshed; }
    int DeviceCount() override { return static_cast<int>(names.size()); }
    std::string DeviceName(int index) override {
        // An index outside the list gives an empty name rather than failing.
        return index >= 0 && index < DeviceCount() ? names[static_cast<std::size_t>(index)] : "";
    }
    int CurrentDevice() override { return 0; }
    // Only the file name and device index are recorded, so expectations do not depend on the skin
    // folder's path.
    bool PlayTestFile(const std::string& path, int device) override {
        played.push_back("test " + std::filesystem::path(path).filename().string() + " " +
                         std::to_string(device));
        return true;
    }
    bool Play(const std::string& path, int device) override {
        played.push_back("play " + std::filesystem::path(path).filename().string() + " " +
                         std::to_string(device));
        return true;
    }
    void Stop() override { played.push_back("stop"); }
};

class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest() {
        // The store's file sits in the skin folder, so a later LoadSettings over the same store
        // reads back what OK saved.
        store = settings::RegistryStore::Open(platform::RegistryFile(skins.Path() / "registry"));
        settings.siteIndex = 1;
        settings.proxyPort = 5060;
        // The local port 6060 lies outside the RTP range 10000 to 20000 and differs from relay
        // port 7000, so these values pass every check.
        settings.localPort = 6060;
        settings.rtpLowPort = 10000;
        settings.rtpHighPort = 20000;
        settings.vpnPort = 7000;
        // The name and index match entry 1 of FakeDevices' default list.
        settings.audioDevice = "USB Headset";
        settings.audioDeviceIndex = 1;
    }

    // Each call builds a new window over the same settings object. Whatever a previous window
    // saved is what the next one shows, and each opening reads the device and ringtone lists
    // again.
    std::unique_ptr<SettingsWindow> Open(int tab = 1) {
        auto window = std::make_unique<SettingsWindow>(
            tab, settings,
            SettingsWindow::Services{store.get(), resolver, &devices, makeRecorder, {}});
        // Messages go to a list instead of a dialog box, so a failed check neither blocks the test
        // nor goes unseen.
        window->SetMessageSink([this](const std::string& text) { messages.push_back(text); });
        EXPECT_TRUE(window->Open());
        // Shown so that isVisible, focus and keyboard events mean what they would for a user.
        window->show();
        return window;
    }

    template <typename T>
    static T* Control(SettingsWindow& window, const char* name) {
        // Controls are found by object name; a missing one fails the test with that name.
        T* control = window.findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // The value is typed as text, so the window's own parsing handles negatives and numbers above
    // the port range.
    static void Enter(SettingsWindow& window, const char* field, int value) {
        Control<QLineEdit>(window, field)->setText(QString::number(value));
    }
    static std::string Label(const SettingsWindow& window, const std::string& name) {
        for (const SkinLabel* label : window.Labels()) {
            if (label->Name() == name) {
                return label->isVisibleTo(&window) ? label->Text().toStdString() : "<hidden>";
            }
        }
        return "<none>";
    }

    test::DefaultSkinFolder skins;
    std::unique_ptr<settings::RegistryStore> store;
    dialer::test::FakeResolver resolver;
    FakeDevices devices;
    // Empty unless a test sets it before opening; only the record test needs a recorder.
    media::MakeSoundRecorder makeRecorder;
    settings::AppSettings settings;
    std::vector<std::string> messages;
};

TEST_F(SettingsWindowTest, ChecksInOrderWithTheirMessageAndFocus) {
    // Each row fills all five port fields and the relay box and expects exactly one message. In
    // the last row the local port -3 is fixed up to 6060, which equals the relay port, so the
    // clash focuses VPN_PORT rather than LOCAL_PORT as in the third row.
    const struct {
        const char* what;
        int proxy, local, low, high, vpnPort;
        bool vpn;
        std::string message;
        const char* focus;  // nullptr: the focus stays where it was
    } cases[] = {
        {"proxy port 0", 0, 0, 0, 0, 0, false, Text("IDS_SIP_PROXY_PORT_ZERO"), "SIP_PORT"},
        {"local port 0", 5060, 0, 0, 0, 0, false, Text("IDS_LOCAL_PORT_ZERO"), "LOCAL_PORT"},
        {"relay on the local port", 5060, 7000, 0, 0, 7000, true, Text("IDS_LOCAL_PORT_VPN"),
         "LOCAL_PORT"},
        {"high port 0", 5060, 6060, 10000, 0, 0, false, Text("IDS_RTP_PORT_HIGH_ZERO"),
         "RTP_HIGH_PORT"},
        {"range upside down", 5060, 6060, 20000, 10000, 0, false, Text("IDS_RTP_PORT_RANGE"),
         "RTP_HIGH_PORT"},
        {"local port in the range", 5060, 5060, 5000, 6000, 0, false, Text("IDS_PORTS_RANGE"),
         "LOCAL_PORT"},
        {"proxy port too high", 70000, 6060, 10000, 20000, 0, false,
         Text("IDS_SIP_PROXY_PORT_ZERO"), nullptr},
        {"relay port 0", 5060, 6060, 10000, 20000, 0, true,
         "Please enter a valid value for VPN Port", "VPN_PORT"},
        {"fixed-up local port meets the relay port", 5060, -3, 10000, 20000, 6060, true,
         Text("IDS_LOCAL_PORT_VPN"), "VPN_PORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // A fresh window for each case stops focus or tab changes from one case carrying into the
        // next.
        auto window = Open(1);
        Enter(*window, "SIP_PORT", c.proxy);
        Enter(*window, "LOCAL_PORT", c.local);
        Enter(*window, "RTP_LOW_PORT", c.low);
        Enter(*window, "RTP_HIGH_PORT", c.high);
        Enter(*window, "VPN_PORT", c.vpnPort);
        Control<QCheckBox>(*window, "VPN")->setChecked(c.vpn);
        // Command 1 is OK; a failed check must leave the window open with the field focused.
        window->OnSkinCommand(1);
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(window->isVisible()) << "stays open";
        if (c.focus != nullptr) {
            ASSERT_NE(window->focusWidget(), nullptr);
            EXPECT_EQ(window->focusWidget()->objectName().toStdString(), c.focus);
            // A visible focus field shows the window switched to the tab that holds it.
            EXPECT_TRUE(window->focusWidget()->isVisibleTo(window.get())) << "its tab is shown";
        }
    }
    // No case passes its checks, so the shared settings are never written.
    EXPECT_EQ(settings.proxyPort, 5060) << "nothing saved";
}

TEST_F(SettingsWindowTest, OkCorrectsTheRtpRangeSavesAndTellsWhatChanged) {
    auto window = Open(2);
    // 65010 lies above the corrected range of 10 to 65000, so it passes the range check once low 8
    // and high 70000 are corrected.
    Enter(*window, "LOCAL_PORT", 65010);  // above the corrected range
    Enter(*window, "RTP_LOW_PORT", 8);
    Enter(*window, "RTP_HIGH_PORT", 70000);
    window->OnSkinCommand(1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->result(), SettingsWindow::kNetworkChanged);
    EXPECT_EQ(settings.rtpLowPort, 10);
    EXPECT_EQ(settings.rtpHighPort, 65000);
    settings::AppSettings loaded;
    // Reloading into a separate object shows the corrected value reached the store, not just
    // memory.
    settings::LoadSettings(loaded, store.get(), {resolver, skins.Path(), skins.Path(), ""});
    EXPECT_EQ(loaded.rtpHighPort, 65000) << "saved";

    // Only the audio device: the media session is rebuilt, the SIP session stays.
    window = Open(1);
    Control<QComboBox>(*window, "AUDIO_DEVICE")->setCurrentText("Speakers");
    Control<QComboBox>(*window, "RING_DEVICE")->setCurrentText("USB Headset");
    window->OnSkinCommand(1);
    // Changing only the devices gives kAudioChanged, not kNetworkChanged. Speakers, entry 0 of the
    // device list, is saved with index 0.
    EXPECT_EQ(window->result(), SettingsWindow::kAudioChanged);
    EXPECT_EQ(settings.audioDevice, "Speakers");
    EXPECT_EQ(settings.audioDeviceIndex, 0);
    EXPECT_EQ(settings.ringDevice, "USB Headset");

    // Cancel, close and Escape change nothing.
    const int localPort = settings.localPort;
    // Each ending runs on a new window whose local port was edited. Command 2, command 7 and
    // Escape must each close it as cancelled without saving.
    for (const auto& end : std::vector<std::function<void(SettingsWindow&)>>{
             [](SettingsWindow& w) { w.OnSkinCommand(2); },
             [](SettingsWindow& w) { w.OnSkinCommand(7); },
             [](SettingsWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }}) {
        window = Open(3);
        Enter(*window, "LOCAL_PORT", 6070);
        end(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), SettingsWindow::kCancelled);
        EXPECT_EQ(settings.localPort, localPort);
    }
}

// The skin's buttons take no focus: Enter in a list or a field is the keyboard's OK.
TEST_F(SettingsWindowTest, EnterConfirmsLikeOk) {
    auto window = Open(1);
    auto* device = Control<QComboBox>(*window, "AUDIO_DEVICE");
    device->setCurrentText("Speakers");
    // Return in a list and keypad Enter in a field each confirm, so both keys are covered.
    QTest::keyClick(device, Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), SettingsWindow::kAudioChanged);
    EXPECT_EQ(settings.audioDevice, "Speakers");

    window = Open(3);
    Enter(*window, "LOCAL_PORT", 6070);
    QTest::keyClick(Control<QLineEdit>(*window, "LOCAL_PORT"), Qt::Key_Enter);
    EXPECT_EQ(window->result(), SettingsWindow::kNetworkChanged);
    EXPECT_EQ(settings.localPort, 6070);
}

TEST_F(SettingsWindowTest, TabsShowTheirOwnControlsAndLabels) {
    auto window = Open(3);
    EXPECT_EQ(window->CurrentTab(), 3);
    EXPECT_TRUE(Control<QLineEdit>(*window, "LOCAL_PORT")->isVisibleTo(window.get()));
    EXPECT_FALSE(Control<QComboBox>(*window, "AUDIO_DEVICE")->isVisibleTo(window.get()));
    EXPECT_EQ(Label(*window, "LOCAL_PORT_LABEL"), Text("LOCAL_PORT_LABEL"));
    EXPECT_EQ(Label(*window, "AUDIO_CARDS_LABEL"), "<hidden>");
    // The skin's command numbers are not the tab numbers: command 3 leads to tab 1.
    window->OnSkinCommand(3);  // the audio tab
    EXPECT_EQ(window->CurrentTab(), 1);
    EXPECT_TRUE(Control<QComboBox>(*window, "AUDIO_DEVICE")->isVisibleTo(window.get()));
    EXPECT_EQ(Label(*window, "SP_STATUS_LABEL"), Text("SP_TEST_STATUS_LABEL1"));
    EXPECT_EQ(Label(*window, "LOCAL_PORT_LABEL"), "<hidden>");
    // The relay box also answers a click on its label.
    window->OnSkinCommand(5);
    const bool before = Control<QCheckBox>(*window, "VPN")->isChecked();
    // Compared with the state before, so the label click is shown to toggle the box whichever way
    // it started.
    window->OnSkinLabelClicked("VPN_CHECK");
    EXPECT_NE(Control<QCheckBox>(*window, "VPN")->isChecked(), before);
}

TEST_F(SettingsWindowTest, DevicesAreListedAfreshAndFoundAgainByName) {
    const auto listed = [](SettingsWindow& window) {
        std::vector<std::string> names;
        auto* box = Control<QComboBox>(window, "AUDIO_DEVICE");
        for (int n = 0; n < box->count(); ++n) {
            names.push_back(box->itemText(n).toStdString());
        }
        return names;
    };
    auto window = Open();
    // One opening makes one refresh.
    EXPECT_EQ(devices.refreshed, 1);
    EXPECT_EQ(listed(*window), (std::vector<std::string>{"Speakers", "USB Headset"}));
    // The saved name, not the saved index, picks the entry.
    EXPECT_EQ(Control<QComboBox>(*window, "AUDIO_DEVICE")->currentText(), "USB Headset");

    devices.names = {"Speakers"};  // the headset was unplugged
    window = Open();
    // An unplugged saved device stays in the list after the present ones, marked as not connected,
    // and stays selected at index 1.
    EXPECT_EQ(listed(*window),
              (std::vector<std::string>{"Speakers", "USB Headset (not connected)"}));
    EXPECT_EQ(Control<QComboBox>(*window, "AUDIO_DEVICE")->currentIndex(), 1);
    Enter(*window, "LOCAL_PORT", 6062);
    window->OnSkinCommand(1);
    EXPECT_EQ(settings.audioDevice, "USB Headset") << "saving other settings forgets nothing";
    // The name is kept for when the device returns, while the index falls back to 0 until then.
    EXPECT_EQ(settings.audioDeviceIndex, 0) << "meanwhile the default device";

    devices.names = {"HDMI", "", "Speakers", "USB Headset"};  // back, at another index
    window = Open();
    // The empty name is left out of the list. The saved index 3 is still the device's position in
    // the full device list, while the combo shows it at 2.
    EXPECT_EQ(listed(*window), (std::vector<std::string>{"HDMI", "Speakers", "USB Headset"}));
    EXPECT_EQ(Control<QComboBox>(*window, "AUDIO_DEVICE")->currentText(), "USB Headset");
    window->OnSkinCommand(1);
    EXPECT_EQ(settings.audioDevice, "USB Headset");
    EXPECT_EQ(settings.audioDeviceIndex, 3);

    devices.names.clear();
    window = Open();
    // With no devices, both tests are switched off.
    EXPECT_FALSE(Control<QPushButton>(*window, "SPEAKER_TEST")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(*window, "RECORD_TEST")->isEnabled());
}

TEST_F(SettingsWindowTest, RingtonesListOnlyFilesThatExistAndATestHoldsEveryCommand) {
    // The file has CRLF lines, a blank line and missing.wav; only the two files that exist are
    // listed.
    dialer::test::WriteFile(skins.Path() / "ringtones.txt",
                            "Classic.wav\r\nmissing.wav\r\n\r\nChime.wav\r\n");
    settings.ringtoneIndex = 1;
    settings.ringDevice = "Speakers";
    auto window = Open(4);
    auto* list = Control<QComboBox>(*window, "RINGTONE");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "Classic.wav");
    EXPECT_EQ(list->itemText(1), "Chime.wav");
    // ringtoneIndex 1 counts the listed files, so it selects Chime.wav, although that is the
    // fourth line of the file.
    EXPECT_EQ(list->currentIndex(), 1);

    auto* play = Control<QPushButton>(*window, "PLAY_RINGTONE");
    auto* stop = Control<QPushButton>(*window, "STOP_RINGTONE");
    EXPECT_TRUE(play->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    QTest::mouseClick(play, Qt::LeftButton);
    // The ring device Speakers is entry 0 of the device list.
    EXPECT_EQ(devices.played, std::vector<std::string>{"play Chime.wav 0"}) << "on the ring device";
    EXPECT_TRUE(window->TestRunning());
    window->OnSkinCommand(1);
    window->OnSkinCommand(2);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // OK, Cancel and Escape are all ignored while a test plays.
    EXPECT_TRUE(window->isVisible()) << "commands wait for the test";
    // Choosing another ringtone stops playback, after which OK is accepted again.
    list->setCurrentIndex(0);  // another ringtone stops the one playing
    EXPECT_EQ(devices.played.back(), "stop");
    EXPECT_FALSE(window->TestRunning());
    window->OnSkinCommand(1);
    EXPECT_EQ(window->result(), SettingsWindow::kAudioChanged);
    EXPECT_EQ(settings.ringtoneIndex, 0);
}

TEST_F(SettingsWindowTest, TheRecordTestShowsTheMicrophoneLevelWhileItRecords) {
    dialer::test::TempFolder folder;
    // The tone is at half scale, which is what the level check below expects.
    dialer::test::WriteWav(folder / "mic.wav", dialer::test::Tone(440, 4.0, 16000, 8000), 8000);
    platform::audio::FileAudioSystem audio({folder / "mic.wav", {}, true});
    // Set before Open, so the window's record test records from the file backend instead of a real
    // microphone.
    makeRecorder = [&audio](media::SoundRecorderListener& listener, int device) {
        return std::make_unique<media::SoundRecorder>(audio, listener, device);
    };
    // The file backend's device is the only one, so the record button is enabled.
    devices.names = {platform::audio::FileAudioSystem::kDeviceName};
    auto window = Open(1);
    auto* level = Control<QProgressBar>(*window, "RECORD_LEVEL");
    QTest::mouseClick(Control<QPushButton>(*window, "RECORD_TEST"), Qt::LeftButton);
    EXPECT_EQ(Label(*window, "RECORD_STATUS_LABEL"), Text("RECORD_STATUS_LABEL2"));
    QElapsedTimer clock;
    clock.start();
    // The recorder runs in real time, so the test polls the event loop every 20 ms for up to 5
    // seconds until the level reaches 30.
    while (level->value() < 30 && clock.elapsed() < 5000) {
        QTest::qWait(20);
    }
    EXPECT_GE(level->value(), 30) << "a tone at half scale shows about half; "
                                  << Label(*window, "RECORD_STATUS_LABEL");
    // The band of 30 to 60 allows for a tone at half scale showing roughly half.
    EXPECT_LE(level->value(), 60);
    EXPECT_TRUE(window->TestRunning());
}

}  // namespace
}  // namespace dialer::ui

namespace dialer::ui {
namespace {

// With DIALER_SCREENSHOTS=<folder> (scripts/screenshots) the real windows are saved as
// pictures there: each settings tab and the incoming call window.
TEST_F(SettingsWindowTest, Screenshots) {
    // Skipped unless the variable names a folder; the pictures are written there.
    const char* folder = std::getenv("DIALER_SCREENSHOTS");
    if (folder == nullptr) {
        GTEST_SKIP() << "DIALER_SCREENSHOTS not set";
    }
    dialer::test::WriteFile(skins.Path() / "ringtones.txt", "Classic.wav\r\nChime.wav\r\n");
    // Turns the relay on so the pictures show the relay controls in that state.
    settings.vpnActivated = 1;
    auto window = Open(1);
    const qreal scale = window->devicePixelRatioF();
    // The @2x suffix marks pictures taken on a high-density screen.
    const QString suffix = scale > 1.0 ? "@2x.png" : ".png";
    for (int tab = 1; tab <= 4; ++tab) {
        window->ShowTab(tab);
        // The short wait lets the switched tab paint before it is grabbed.
        QTest::qWait(50);
        EXPECT_TRUE(window->grab().save(
            QString("%1/settings-window-tab%2%3").arg(folder).arg(tab).arg(suffix)));
    }
    // Both callbacks do nothing, since only the window's picture is wanted.
    IncomingCallWindow incoming([] {}, [] {});
    incoming.SetCaller("+1 555 0142", "Jamie Rivera", "1001");
    ASSERT_TRUE(incoming.Open());
    incoming.show();
    QTest::qWait(50);
    EXPECT_TRUE(incoming.grab().save(QString("%1/incoming-window%2").arg(folder).arg(suffix)));
}

}  // namespace
}  // namespace dialer::ui
