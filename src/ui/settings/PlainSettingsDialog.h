#pragma once

// The settings window with standard controls: site, ports, VPN, codec, RTP range, audio
// device with the speaker and microphone tests, and ringtone with play and stop. OK
// validates, saves and ends with 1; cancel ends with 0; both wait while a test runs.

#include <QDialog>

#include <map>

#include "app/RingtonePlayer.h"
#include "media/SoundRecorder.h"
#include "platform/NameResolver.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "ui/settings/AudioTests.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace dialer::ui {

class PlainSettingsDialog final : public QDialog,
                                  private AudioTestsView,
                                  private media::SoundRecorderListener {
public:
    PlainSettingsDialog(int tab, settings::AppSettings& settings, settings::RegistryStore* store,
                        platform::NameResolver& resolver, app::RingtonePlayer* ringtones,
                        QWidget* parent = nullptr, media::MakeSoundRecorder makeRecorder = {});
    ~PlainSettingsDialog() override;

    void accept() override;
    void reject() override;

private:
    QSpinBox* PortBox(int value);
    QWidget* AudioTab();
    QWidget* RingtoneTab();
    int SelectedDevice() const;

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
    settings::RegistryStore* store_;
    platform::NameResolver& resolver_;
    QTabWidget* tabs_;
    QComboBox* audioDevice_;
    QComboBox* codec_;
    QSpinBox* rtpLow_;
    QSpinBox* rtpHigh_;
    QComboBox* site_;
    QSpinBox* proxyPort_;
    QSpinBox* localPort_;
    QSpinBox* vpnPort_;
    QCheckBox* vpn_;
    QComboBox* ringtone_;
    QPushButton* speakerTest_;
    QPushButton* recordTest_;
    QLabel* speakerStatus_;
    QLabel* recordStatus_;
    QPushButton* playRingtone_;
    QPushButton* stopRingtone_;
    std::map<int, QTimer*> timers_;
    bool hasDevice_ = false;
    AudioTests tests_;  // last: its recorder reports to the members above
};

}  // namespace dialer::ui
