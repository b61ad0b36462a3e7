/*
 * Builds a four-tab settings dialog from AppSettings, stands as the AudioTestsView of the
 * AudioTests object it holds, and on OK checks, stores and saves the edited fields. Button clicks
 * go to `tests_`, which calls back SetLabel, SetTestButtonsEnabled, SetRingtoneButtons, StartTimer
 * and KillTimer. QTimer timeouts, and the recorder's callbacks queued to the dialog's thread,
 * return to `tests_`. While a test or ringtone runs, both OK and Cancel are ignored.
 */
#include "ui/settings/PlainSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "language/LanguageTable.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBox.h"
#include "settings/SettingsOperations.h"
#include "settings/SiteList.h"
#include "ui/WindowTexts.h"
#include "ui/settings/SettingsForm.h"

namespace dialer::ui {

// Called from the member initializers; it needs only the already built QDialog base as the parent,
// which then owns the box.
QSpinBox* PlainSettingsDialog::PortBox(int value) {
    auto* box = new QSpinBox(this);
    box->setRange(-1, 99999);  // out-of-range entries reach the checks and their messages
    box->setValue(value);
    return box;
}

PlainSettingsDialog::PlainSettingsDialog(int tab, settings::AppSettings& settings,
                                         settings::RegistryStore* store,
                                         platform::NameResolver& resolver,
                                         app::RingtonePlayer* ringtones, QWidget* parent,
                                         media::MakeSoundRecorder makeRecorder)
    : QDialog(parent),
      settings_(settings),
      store_(store),
      resolver_(resolver),
      tabs_(new QTabWidget(this)),
      audioDevice_(new QComboBox(this)),
      codec_(new QComboBox(this)),
      rtpLow_(PortBox(settings.rtpLowPort)),
      rtpHigh_(PortBox(settings.rtpHighPort)),
      site_(new QComboBox(this)),
      proxyPort_(PortBox(settings.proxyPort)),
      localPort_(PortBox(settings.localPort)),
      vpnPort_(PortBox(settings.vpnPort)),
      vpn_(new QCheckBox(LanguageText("VPN_CHECK", "Use the relay (VPN)"), this)),
      ringtone_(new QComboBox(this)),
      speakerTest_(new QPushButton(LanguageText("PLAY_SKEAKER_LABEL", "Test speaker"), this)),
      recordTest_(new QPushButton(LanguageText("RECORD_LABEL", "Record"), this)),
      speakerStatus_(new QLabel(this)),
      recordStatus_(new QLabel(this)),
      playRingtone_(new QPushButton(LanguageText("PLAY_RINGTONE_LABEL", "Play"), this)),
      stopRingtone_(new QPushButton(LanguageText("SOTP_PLAY_RINGTONE_LABEL", "Stop"), this)),
      tests_(
          *this, ringtones,
          [this, makeRecorder =
                     std::move(makeRecorder)](int device) -> std::unique_ptr<media::SoundRecorder> {
              // Adapts the two-argument factory to AudioTests' device-only one by passing the
              // dialog itself. With no factory a null recorder comes back, which StartRecording
              // treats as a failed start.
              if (!makeRecorder) {
                  return nullptr;
              }
              return makeRecorder(*this, device);
          },
          (platform::SkinsFolder() / "sptest.wav").string()) {
    setWindowTitle(LanguageText("APP_NAME", "Dialer"));

    // Only devices with a name are listed, each with its player index as item data, so a row
    // number can differ from the device index. For example, device 0 unnamed and device 1
    // "Speakers" give row 0 with data 1; SelectedDevice reads the data.
    const int devices = ringtones != nullptr ? ringtones->DeviceCount() : 0;
    for (int index = 0; index < devices; ++index) {
        const std::string name = ringtones->DeviceName(index);
        if (!name.empty()) {
            audioDevice_->addItem(QString::fromStdString(name), index);
        }
    }
    // A stored name that is not found selects the first row. When no device is listed,
    // `hasDevice_` stays false and keeps both test buttons disabled.
    const int stored = audioDevice_->findText(QString::fromStdString(settings.audioDevice));
    audioDevice_->setCurrentIndex(stored >= 0 ? stored : 0);
    hasDevice_ = audioDevice_->count() > 0;

    // The stored choice indexes these three names; anything outside 0..2 selects G723.
    codec_->addItems({"G723", "G729", "G711"});
    codec_->setCurrentIndex(
        settings.codecChoice >= 0 && settings.codecChoice <= 2 ? settings.codecChoice : 0);
    auto* codec = new QWidget(this);
    auto* codecLayout = new QFormLayout(codec);
    codecLayout->addRow(LanguageText("CODEC_LABEL", "Codec"), codec_);
    codecLayout->addRow(LanguageText("RTP_LOW_PORT_LABEL", "Lowest RTP port"), rtpLow_);
    codecLayout->addRow(LanguageText("RTP_HIGN_PORT_LABEL", "Highest RTP port"), rtpHigh_);

    for (const auto name : settings::kSiteNames) {
        site_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    // A stored site index outside the list falls back to the first site.
    site_->setCurrentIndex(
        settings.siteIndex >= 0 && settings.siteIndex < site_->count() ? settings.siteIndex : 0);
    vpn_->setChecked(settings.vpnActivated != 0);
    auto* proxy = new QWidget(this);
    auto* proxyLayout = new QFormLayout(proxy);
    proxyLayout->addRow(LanguageText("VOID_SITES_LABEL", "Site"), site_);
    proxyLayout->addRow(LanguageText("SIP_PORT_LABEL", "SIP proxy port"), proxyPort_);
    proxyLayout->addRow(LanguageText("LOCAL_PORT_LABEL", "Local port"), localPort_);
    proxyLayout->addRow(LanguageText("VPN_PORT_LABEL", "Relay port"), vpnPort_);
    proxyLayout->addRow(vpn_);

    // The combo shows file names only, and its rows follow `ringtonePaths`, which the play handler
    // and accept rely on. An out-of-range stored index leaves Qt's default selection.
    for (const std::string& path : settings.ringtonePaths) {
        ringtone_->addItem(QFileInfo(QString::fromStdString(path)).fileName());
    }
    if (settings.ringtoneIndex >= 0 && settings.ringtoneIndex < ringtone_->count()) {
        ringtone_->setCurrentIndex(settings.ringtoneIndex);
    }
    // AudioTab and RingtoneTab run here, after all their widgets exist, and set the first labels
    // and button states. A tab of 1..4 selects index 0..3, for example 3 opens Proxy; any other
    // value opens Audio.
    tabs_->addTab(AudioTab(), LanguageText("SETTING_AUDIO_TAB", "Audio"));
    tabs_->addTab(codec, LanguageText("SETTING_BANDWIDTH_TAB", "Codec"));
    tabs_->addTab(proxy, LanguageText("SETTING_PROXY_TAB", "Proxy"));
    tabs_->addTab(RingtoneTab(), LanguageText("SETTING_RINGTONE_TAB", "Ringtone"));
    tabs_->setCurrentIndex(tab >= 1 && tab <= 4 ? tab - 1 : 0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept and reject are this class's overrides, so OK and Cancel go through their test and
    // field checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &PlainSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PlainSettingsDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(480);  // all four tabs and the test texts in view
}

PlainSettingsDialog::~PlainSettingsDialog() = default;

namespace {

// The test status texts in English, while no language file gives them.
const char* StatusFallback(std::string_view key) {
    // Any other key, RECORD_STATUS_LABEL1 included, gets the record test's idle text.
    if (key == "SP_TEST_STATUS_LABEL1") {
        return "Press Test to hear the speaker";
    }
    if (key == "SP_TEST_STATUS_LABEL2") {
        return "Playing the test sound...";
    }
    if (key == "RECORD_STATUS_LABEL2") {
        return "Recording... speak now";
    }
    if (key == "RECORD_STATUS_LABEL3") {
        return "Playing your recording...";
    }
    return "Press Record to test your microphone";
}

}  // namespace

QWidget* PlainSettingsDialog::AudioTab() {
    auto* audio = new QWidget(this);
    auto* layout = new QFormLayout(audio);
    layout->addRow(LanguageText("AUDIO_CARDS_LABEL", "Audio device"), audioDevice_);
    layout->addRow(speakerTest_, speakerStatus_);
    layout->addRow(recordTest_, recordStatus_);
    // Shows both idle texts. With no device, SetTestButtonsEnabled(true) still leaves both buttons
    // disabled.
    SetLabel("SP_STATUS_LABEL", "SP_TEST_STATUS_LABEL1");
    SetLabel("RECORD_STATUS_LABEL", "RECORD_STATUS_LABEL1");
    SetTestButtonsEnabled(true);
    connect(speakerTest_, &QPushButton::clicked, this,
            [this] { tests_.SpeakerTest(SelectedDevice()); });
    connect(recordTest_, &QPushButton::clicked, this,
            [this] { tests_.RecordTest(SelectedDevice()); });
    return audio;
}

QWidget* PlainSettingsDialog::RingtoneTab() {
    auto* ring = new QWidget(this);
    auto* layout = new QFormLayout(ring);
    layout->addRow(LanguageText("RINGTOME_LABEL", "Ringtone"), ringtone_);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(playRingtone_);
    buttons->addWidget(stopRingtone_);
    layout->addRow(buttons);
    // Play is enabled only when a ringtone is listed; Stop stays disabled until a ringtone plays.
    SetRingtoneButtons(ringtone_->count() > 0, false);
    connect(playRingtone_, &QPushButton::clicked, this, [this] {
        const int index = ringtone_->currentIndex();
        // The row is checked against `ringtonePaths`, since the combo gives -1 when it is empty.
        if (index >= 0 && static_cast<std::size_t>(index) < settings_.ringtonePaths.size()) {
            tests_.PlayRingtone(settings_.ringtonePaths[static_cast<std::size_t>(index)],
                                SelectedDevice());
        }
    });
    connect(stopRingtone_, &QPushButton::clicked, this, [this] { tests_.StopRingtone(); });
    connect(ringtone_, &QComboBox::currentIndexChanged, this, [this] {
        // Stop is enabled only while a ringtone plays (PlayRingtone sets play off, stop on), so
        // choosing another row stops the one playing.
        if (stopRingtone_->isEnabled()) {
            tests_.StopRingtone();  // another ringtone was chosen
        }
    });
    return ring;
}

int PlainSettingsDialog::SelectedDevice() const {
    // Returns the player's device index stored as item data, not the row; 0 when no device is
    // listed.
    return audioDevice_->count() > 0 ? audioDevice_->currentData().toInt() : 0;
}

void PlainSettingsDialog::SetTestButtonsEnabled(bool enabled) {
    speakerTest_->setEnabled(enabled && hasDevice_);
    recordTest_->setEnabled(enabled && hasDevice_);
}

void PlainSettingsDialog::SetRingtoneButtons(bool play, bool stop) {
    playRingtone_->setEnabled(play);
    stopRingtone_->setEnabled(stop);
}

void PlainSettingsDialog::SetLabel(const char* label, const char* key) {
    // Any label name other than the speaker one sets the record status.
    QLabel* target = std::string_view(label) == "SP_STATUS_LABEL" ? speakerStatus_ : recordStatus_;
    target->setText(LanguageText(key, StatusFallback(key)));
}

void PlainSettingsDialog::StartTimer(int id, std::chrono::milliseconds period) {
    // One QTimer per id, made on first use and reused. start restarts it with the new period, and
    // it repeats until KillTimer, matching what AudioTests expects.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { tests_.OnTimer(id); });
    }
    timer->start(period);
}

void PlainSettingsDialog::KillTimer(int id) {
    // An id that was never started is ignored.
    if (const auto found = timers_.find(id); found != timers_.end()) {
        found->second->stop();
    }
}

void PlainSettingsDialog::Report(RecorderReport report) {
    // Queued, so a recorder callback reaches `tests_` on the dialog's thread through its event
    // loop.
    QMetaObject::invokeMethod(
        this, [this, report] { tests_.OnRecorderReport(report); }, Qt::QueuedConnection);
}

void PlainSettingsDialog::OnRecordingFailed() {
    Report(RecorderReport::Failed);
}

void PlainSettingsDialog::OnBufferFull() {
    Report(RecorderReport::BufferFull);
}

void PlainSettingsDialog::OnPlaybackDone() {
    Report(RecorderReport::PlaybackDone);
}

void PlainSettingsDialog::ShowError(const std::string& text) {
    // The text is captured by value, so the message box may show after the caller's string is
    // gone.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            platform::ShowMessageBox(this, text,
                                     language::LanguageTable::Instance().Get("APP_NAME"),
                                     platform::MessageIcon::Error);
        },
        Qt::QueuedConnection);
}

void PlainSettingsDialog::reject() {
    // While a test or ringtone runs, Cancel and Escape leave the dialog open.
    if (!tests_.Running()) {
        QDialog::reject();
    }
}

void PlainSettingsDialog::accept() {
    if (tests_.Running()) {
        return;
    }
    // Starting from the current settings keeps the fields this dialog does not show unchanged.
    SettingsFields fields = FieldsFrom(settings_);
    fields.codecChoice = codec_->currentIndex();
    fields.localPort = localPort_->value();
    fields.rtpLowPort = rtpLow_->value();
    fields.rtpHighPort = rtpHigh_->value();
    fields.proxyPort = proxyPort_->value();
    fields.vpnPort = vpnPort_->value();
    fields.siteIndex = site_->currentIndex();
    fields.vpnActivated = vpn_->isChecked();
    fields.ringtoneIndex = ringtone_->currentIndex();
    fields.audioDevice = audioDevice_->currentText().toStdString();
    // The device index is the item data, as in SelectedDevice; 0 with no device.
    fields.audioDeviceIndex = audioDevice_->count() > 0 ? audioDevice_->currentData().toInt() : 0;
    // On a failed check the message is shown, the offending port box gets focus, and the dialog
    // stays open with nothing stored.
    if (const auto problem = CheckSettingsFields(fields)) {
        auto& texts = language::LanguageTable::Instance();
        platform::ShowMessageBox(this, texts.Get(problem->messageKey), texts.Get("APP_NAME"),
                                 platform::MessageIcon::Error);
        QSpinBox* focus = nullptr;
        switch (problem->focus) {
            case SettingsField::ProxyPort:
                focus = proxyPort_;
                break;
            case SettingsField::LocalPort:
                focus = localPort_;
                break;
            case SettingsField::RtpLowPort:
                focus = rtpLow_;
                break;
            case SettingsField::RtpHighPort:
                focus = rtpHigh_;
                break;
            case SettingsField::VpnPort:
                focus = vpnPort_;
                break;
            case SettingsField::None:
                break;
        }
        if (focus != nullptr) {
            focus->setFocus();
        }
        return;
    }
    // The fields go into `settings_` before SaveSettings writes them; done(1) closes with the same
    // result as QDialog::Accepted.
    StoreFields(fields, settings_);
    settings::SaveSettings(settings_, store_, resolver_);
    done(1);
}

}  // namespace dialer::ui
