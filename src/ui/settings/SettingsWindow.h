#pragma once

// The settings window (settings_skin.ini): four tabs (audio, codec, network, ringtone)
// with standard lists, fields and buttons placed over the skin. The skin's buttons are
// 1 OK, 2 and 7 cancel and close, 3 to 6 the tabs. OK reads the fields, corrects and
// checks them (the first failed check names its message and the field that gets the
// focus), saves, and ends with 1 when a network setting changed (the SIP session starts
// again) or 2 when only audio settings did (the media session is rebuilt on the chosen
// device); cancel ends with 0. While a speaker, microphone or ringtone test runs every
// command waits. Devices are listed afresh at each opening and kept by name.

#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "app/RingtonePlayer.h"
#include "media/SoundRecorder.h"
#include "platform/NameResolver.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "ui/settings/AudioTests.h"
#include "ui/settings/SettingsForm.h"
#include "ui/skin/SkinnedDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace dialer::ui {

class SettingsWindow final : public SkinnedDialog,
                             private AudioTestsView,
                             private media::SoundRecorderListener {
public:
    static constexpr int kCancelled = 0;
    static constexpr int kNetworkChanged = 1;
    static constexpr int kAudioChanged = 2;

    // What the window works with besides the settings record.
    struct Services {
        settings::RegistryStore* store;
        platform::NameResolver& resolver;
        app::RingtonePlayer* ringtones;  // lists the devices, plays the tests
        media::MakeSoundRecorder makeRecorder;
        std::string ringListName;  // the account part of the downloaded ring list's name
    };

    SettingsWindow(int tab, settings::AppSettings& settings, Services services,
                   QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Loads the skin and fills the lists; false when the skin cannot be loaded (the
    // window then ends with 0).
    bool Open();
    // Open, then modal; the result.
    int Run();

    // Where validation messages go; a message box by default.
    void SetMessageSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

    int CurrentTab() const { return tab_; }
    void ShowTab(int tab);
    void Ok();
    void Cancel();
    bool TestRunning() const { return tests_.Running(); }

    // The standard controls by name (tests, screen readers): AUDIO_DEVICE, RING_DEVICE,
    // SPEAKER_TEST, RECORD_TEST, RECORD_LEVEL, CODEC, RTP_LOW_PORT, RTP_HIGH_PORT, SITE,
    // SIP_PORT, LOCAL_PORT, VPN_PORT, VPN, RINGTONE, PLAY_RINGTONE, STOP_RINGTONE.

    void reject() override;                         // Escape
    void keyPressEvent(QKeyEvent* event) override;  // Enter is OK
    bool LoadSkin() override;
    void OnSkinCommand(int command) override;
    void OnSkinText(int index, const std::string& name, const std::string& lastText) override;
    void OnSkinControl(const skin::FieldEntry& entry) override;
    void OnSkinLabelClicked(const std::string& name) override;

private:
    void CreateControls();
    void Place(QWidget* control, const char* name);
    void FillLists();
    QLineEdit* PortField(const char* name, int value);
    void AddDevice(QComboBox* list, const std::string& name, int index);
    void SelectStored(QComboBox* list, const std::string& name);
    int SelectedDevice() const;
    int SelectedRingDevice() const;
    SettingsFields ReadFields() const;
    QWidget* FocusTarget(SettingsField field) const;
    void ShowMessage(const std::string& text);
    void UpdateLevel();

    // AudioTestsView
    void SetTestButtonsEnabled(bool enabled) override;
    void SetRingtoneButtons(bool play, bool stop) override;
    void SetLabel(const char* label, const char* key) override;
    void StartTimer(int id, std::chrono::milliseconds period) override;
    void KillTimer(int id) override;
    // media::SoundRecorderListener: from the recorder's threads, posted to this window's.
    void OnRecordingFailed() override;
    void OnBufferFull() override;
    void OnPlaybackDone() override;
    void ShowError(const std::string& text) override;
    void Report(RecorderReport report);

    settings::AppSettings& settings_;
    Services services_;
    int tab_;
    bool skinLoaded_ = false;
    std::map<std::string, QRect> placedBySkin_;
    std::function<void(const std::string&)> sink_;

    QComboBox* audioDevice_;
    QComboBox* ringDevice_;
    QPushButton* speakerTest_;
    QPushButton* recordTest_;
    QProgressBar* recordLevel_;
    QComboBox* codec_;
    QLineEdit* rtpLow_;
    QLineEdit* rtpHigh_;
    QComboBox* site_;
    QLineEdit* proxyPort_;
    QLineEdit* localPort_;
    QLineEdit* vpnPort_;
    QCheckBox* vpn_;
    QComboBox* ringtone_;
    QPushButton* playRingtone_;
    QPushButton* stopRingtone_;
    QTimer* levelTimer_;
    std::map<int, QTimer*> timers_;
    bool hasDevice_ = false;
    int firstDevice_ = 0;  // the default while the chosen device is not connected
    AudioTests tests_;     // last: its recorder reports to the members above
};

}  // namespace dialer::ui
