/*
 * Shows the skinned settings window, fills its standard controls from the stored settings, and
 * saves them when OK passes the checks. Open loads the skin, places each control at the skin's
 * rectangle or a built-in one, fills the lists and shows a tab. exec then runs until OK or cancel
 * call done. The speaker, record and ringtone tests run through tests_, which calls back into this
 * window to enable buttons, set labels and start timers. Recorder events arrive on other threads
 * and are queued to this window's thread. While a test runs, OK, cancel and the tab commands are
 * ignored.
 */
#include "ui/settings/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <array>

#include "app/AudioDevices.h"
#include "language/LanguageTable.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBox.h"
#include "settings/RingtoneList.h"
#include "settings/SettingsOperations.h"
#include "settings/SiteList.h"
#include "ui/controls/SkinButton.h"

namespace dialer::ui {
namespace {

constexpr const char* kSkinFile = "settings_skin.ini";
constexpr int kTabCount = 4;
// How often the record-level bar polls the recorder while a record test runs.
constexpr std::chrono::milliseconds kLevelPeriod(50);

// The device lists keep each entry's index in the player's list and its name.
constexpr int kSameDevice = -1;    // the ring device entry "same as the audio device"
constexpr int kNotConnected = -2;  // the stored device, not connected now
// Each device entry holds its index under Qt::UserRole and its name under this role. A
// not-connected entry's shown text differs from its name.
constexpr int kDeviceNameRole = Qt::UserRole + 1;

// The text of IDS_VPN_PORT_ZERO, which the language file does not carry.
constexpr const char* kVpnPortMessage = "Please enter a valid value for VPN Port";

// Where the window puts its controls unless the skin's CONTROLSINFO places them, and
// on which tab each one shows.
struct ControlPlace {
    const char* name;
    int tab;
    QRect rect;
};
// Tabs are numbered 1 to 4. Open and ShowTab find each control as a direct child by this name, so
// each name must match an object name set in CreateControls or PortField.
constexpr std::array<ControlPlace, 16> kPlaces = {{
    {"AUDIO_DEVICE", 1, {190, 124, 230, 28}},
    {"RING_DEVICE", 1, {190, 168, 230, 28}},
    {"SPEAKER_TEST", 1, {40, 212, 140, 32}},
    {"RECORD_TEST", 1, {40, 258, 140, 32}},
    {"RECORD_LEVEL", 1, {190, 292, 230, 8}},
    {"CODEC", 2, {190, 124, 230, 28}},
    {"RTP_LOW_PORT", 2, {190, 168, 120, 28}},
    {"RTP_HIGH_PORT", 2, {190, 212, 120, 28}},
    {"SITE", 3, {190, 124, 230, 28}},
    {"SIP_PORT", 3, {190, 168, 120, 28}},
    {"LOCAL_PORT", 3, {190, 212, 120, 28}},
    {"VPN_PORT", 3, {190, 256, 120, 28}},
    {"VPN", 3, {190, 302, 24, 24}},
    {"RINGTONE", 4, {190, 124, 230, 28}},
    {"PLAY_RINGTONE", 4, {190, 168, 112, 32}},
    {"STOP_RINGTONE", 4, {308, 168, 112, 32}},
}};

// The skin's labels of each tab.
struct TabLabel {
    const char* name;
    int tab;
};
// ShowTab shows only the labels of the current tab; the names are used as the skin spells them.
constexpr std::array<TabLabel, 13> kTabLabels = {{
    {"AUDIO_CARDS_LABEL", 1},
    {"RING_DEVICE_LABEL", 1},
    {"SP_STATUS_LABEL", 1},
    {"RECORD_STATUS_LABEL", 1},
    {"CODEC_LABEL", 2},
    {"RTP_LOW_PORT_LABEL", 2},
    {"RTP_HIGN_PORT_LABEL", 2},
    {"VOID_SITES_LABEL", 3},
    {"SIP_PORT_LABEL", 3},
    {"LOCAL_PORT_LABEL", 3},
    {"VPN_PORT_LABEL", 3},
    {"VPN_CHECK", 3},
    {"RINGTOME_LABEL", 4},
}};

// The standard controls drawn in the skin's palette.
constexpr const char* kStyle = R"(
QComboBox, QLineEdit {
    background: #141821; color: #F2F4F8; border: 1px solid #3A4458; border-radius: 6px;
    padding: 0 8px; font-family: "DejaVu Sans"; font-size: 13px;
    selection-background-color: #4C8DFF;
}
QComboBox:focus, QLineEdit:focus { border-color: #4C8DFF; }
QComboBox:disabled { color: #6B7382; }
QComboBox QAbstractItemView {
    background: #2A3242; color: #F2F4F8; border: 1px solid #3A4458;
    selection-background-color: #4C8DFF;
}
QPushButton {
    background: #323B4E; color: #F2F4F8; border: 1px solid #3A4458; border-radius: 8px;
    font-family: "DejaVu Sans"; font-size: 13px; padding: 0 10px;
}
QPushButton:hover { background: #3A4458; }
QPushButton:pressed { background: #232A38; }
QPushButton:disabled { color: #6B7382; background: #2A3242; }
QCheckBox::indicator {
    width: 18px; height: 18px; border: 1px solid #3A4458; border-radius: 4px;
    background: #141821;
}
QCheckBox::indicator:checked { background: #4C8DFF; border-color: #4C8DFF; }
QProgressBar { background: #141821; border: none; border-radius: 4px; }
QProgressBar::chunk { background: #2EB872; border-radius: 4px; }
)";

// Looks the key up in the shared language table; the result can be empty, as Ok allows for.
std::string Text(const std::string& key) {
    return language::LanguageTable::Instance().Get(key);
}

QString LanguageText(const char* key) {
    return QString::fromStdString(Text(key));
}

// Text that does not parse as a number, such as an empty field or a lone minus sign, reads as 0.
// The checks then report it as a zero port.
int FieldNumber(const QLineEdit* field) {
    bool ok = false;
    const int value = field->text().toInt(&ok);
    return ok ? value : 0;
}

// Compares only the site, port, VPN and codec fields. A change to the ringtone or audio device
// alone makes Ok end with kAudioChanged, not kNetworkChanged.
bool NetworkDiffers(const SettingsFields& a, const SettingsFields& b) {
    return a.siteIndex != b.siteIndex || a.proxyPort != b.proxyPort || a.localPort != b.localPort ||
           a.vpnPort != b.vpnPort || a.vpnActivated != b.vpnActivated ||
           a.codecChoice != b.codecChoice || a.rtpLowPort != b.rtpLowPort ||
           a.rtpHighPort != b.rtpHighPort;
}

}  // namespace

// A tab outside 1..kTabCount opens tab 1; for example, 7 becomes 1. The record-test factory passed
// to tests_ defers to services_.makeRecorder when one was given.
SettingsWindow::SettingsWindow(int tab, settings::AppSettings& settings, Services services,
                               QWidget* parent)
    : SkinnedDialog(parent),
      settings_(settings),
      services_(std::move(services)),
      tab_(tab >= 1 && tab <= kTabCount ? tab : 1),
      audioDevice_(new QComboBox(this)),
      ringDevice_(new QComboBox(this)),
      speakerTest_(new QPushButton(LanguageText("PLAY_SKEAKER_LABEL"), this)),
      recordTest_(new QPushButton(LanguageText("RECORD_LABEL"), this)),
      recordLevel_(new QProgressBar(this)),
      codec_(new QComboBox(this)),
      rtpLow_(PortField("RTP_LOW_PORT", settings.rtpLowPort)),
      rtpHigh_(PortField("RTP_HIGH_PORT", settings.rtpHighPort)),
      site_(new QComboBox(this)),
      proxyPort_(PortField("SIP_PORT", settings.proxyPort)),
      localPort_(PortField("LOCAL_PORT", settings.localPort)),
      vpnPort_(PortField("VPN_PORT", settings.vpnPort)),
      vpn_(new QCheckBox(this)),
      ringtone_(new QComboBox(this)),
      playRingtone_(new QPushButton(LanguageText("PLAY_RINGTONE_LABEL"), this)),
      stopRingtone_(new QPushButton(LanguageText("SOTP_PLAY_RINGTONE_LABEL"), this)),
      levelTimer_(new QTimer(this)),
      tests_(
          *this, services_.ringtones,
          [this](int device) -> std::unique_ptr<media::SoundRecorder> {
              // Without a factory, the tests are handed no recorder.
              if (!services_.makeRecorder) {
                  return nullptr;
              }
              return services_.makeRecorder(*this, device);
          },
          (platform::SkinsFolder() / "sptest.wav").string()) {
    setWindowTitle(LanguageText("APP_NAME"));
    setStyleSheet(kStyle);
    const auto skins = platform::SkinsFolder();
    SetPackagePath(skins / "skin.sk");
    SetSkinsFolder(skins);
    SetSkinFile(kSkinFile);
    CreateControls();
}

SettingsWindow::~SettingsWindow() = default;

// The object name lets Open and ShowTab find the field through kPlaces.
QLineEdit* SettingsWindow::PortField(const char* name, int value) {
    auto* field = new QLineEdit(QString::number(value), this);
    field->setObjectName(name);
    // Signed numbers of up to six digits: out-of-range entries reach the checks and their
    // messages.
    field->setValidator(new QIntValidator(-99999, 999999, field));
    return field;
}

// Gives each control its kPlaces name and wires the test buttons and ringtone list to tests_.
void SettingsWindow::CreateControls() {
    const std::pair<QWidget*, const char*> named[] = {{audioDevice_, "AUDIO_DEVICE"},
                                                      {ringDevice_, "RING_DEVICE"},
                                                      {speakerTest_, "SPEAKER_TEST"},
                                                      {recordTest_, "RECORD_TEST"},
                                                      {recordLevel_, "RECORD_LEVEL"},
                                                      {codec_, "CODEC"},
                                                      {site_, "SITE"},
                                                      {vpn_, "VPN"},
                                                      {ringtone_, "RINGTONE"},
                                                      {playRingtone_, "PLAY_RINGTONE"},
                                                      {stopRingtone_, "STOP_RINGTONE"}};
    for (const auto& [control, name] : named) {
        control->setObjectName(name);
    }
    // Without auto-default, none of these becomes the dialog's default button, so Enter reaches
    // keyPressEvent unless one has focus.
    for (QPushButton* button : {speakerTest_, recordTest_, playRingtone_, stopRingtone_}) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
    }
    recordLevel_->setRange(0, 100);
    recordLevel_->setValue(0);
    recordLevel_->setTextVisible(false);
    recordLevel_->setAccessibleName(LanguageText("RECORD_LABEL"));
    vpn_->setAccessibleName(LanguageText("VPN_CHECK"));

    connect(speakerTest_, &QPushButton::clicked, this,
            [this] { tests_.SpeakerTest(SelectedDevice()); });
    connect(recordTest_, &QPushButton::clicked, this, [this] {
        tests_.RecordTest(SelectedDevice());
        // The level timer runs until SetLabel shows the idle record status, or until Cancel or Ok
        // stops it.
        levelTimer_->start(kLevelPeriod);
    });
    connect(levelTimer_, &QTimer::timeout, this, &SettingsWindow::UpdateLevel);
    connect(playRingtone_, &QPushButton::clicked, this, [this] {
        const int index = ringtone_->currentIndex();
        // FillLists fills ringtonePaths and the list in the same order, so the list row indexes
        // the path.
        if (index >= 0 && static_cast<std::size_t>(index) < settings_.ringtonePaths.size()) {
            tests_.PlayRingtone(settings_.ringtonePaths[static_cast<std::size_t>(index)],
                                SelectedRingDevice());
        }
    });
    connect(stopRingtone_, &QPushButton::clicked, this, [this] { tests_.StopRingtone(); });
    // FillLists adds its items under a signal blocker, so only a user's choice reaches this
    // handler.
    connect(ringtone_, &QComboBox::currentIndexChanged, this, [this] {
        if (stopRingtone_->isEnabled()) {
            tests_.StopRingtone();  // another ringtone was chosen
        }
    });
}

// Clearing the two members first means a reopened window starts from the skin's current
// placements. skinLoaded_ is set only by the LoadSkin override, so a load that never reaches it
// counts as a failure and ends the window as cancelled.
bool SettingsWindow::Open() {
    placedBySkin_.clear();
    skinLoaded_ = false;
    if (!LoadSkinWindow() || !skinLoaded_) {
        done(kCancelled);
        return false;
    }
    for (const ControlPlace& place : kPlaces) {
        QWidget* control = findChild<QWidget*>(place.name, Qt::FindDirectChildrenOnly);
        const auto bySkin = placedBySkin_.find(place.name);
        // A rectangle from the skin's CONTROLSINFO wins over the built-in one.
        control->setGeometry(bySkin != placedBySkin_.end() ? bySkin->second : place.rect);
        control->raise();
    }
    FillLists();
    ShowTab(tab_);
    return true;
}

// Returns kCancelled without showing anything if the skin fails. Otherwise it returns the code
// passed to done: kCancelled, kNetworkChanged or kAudioChanged.
int SettingsWindow::Run() {
    if (!Open()) {
        return kCancelled;
    }
    return exec();
}

bool SettingsWindow::LoadSkin() {
    skinLoaded_ = SkinnedDialog::LoadSkin();
    return skinLoaded_;
}

// The entry's first text names the control, as kPlaces does.
void SettingsWindow::OnSkinControl(const skin::FieldEntry& entry) {
    const skin::SkinRect& r = entry.rect;
    placedBySkin_[entry.texts[0]] = QRect(r.x, r.y, r.width, r.height);
}

// The skin's last text is used as a language key. When it is empty, the label keeps its skin text.
void SettingsWindow::OnSkinText(int, const std::string& name, const std::string& lastText) {
    if (!lastText.empty()) {
        SetLabelText(name, Text(lastText));
    }
}

// A stored site or codec index outside its list selects the first entry.
void SettingsWindow::FillLists() {
    for (const auto name : settings::kSiteNames) {
        site_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    site_->setCurrentIndex(
        settings_.siteIndex >= 0 && settings_.siteIndex < site_->count() ? settings_.siteIndex : 0);

    // The devices as they are now: a headset plugged in since the last opening is there,
    // one unplugged is not. Each entry keeps its index in the player's list.
    std::vector<std::string> names;
    // Without a player, both device lists hold no devices; the ring list still has its "same"
    // entry.
    if (services_.ringtones != nullptr) {
        services_.ringtones->RefreshDevices();
        names = app::DeviceNames(*services_.ringtones);
    }
    // The ring list's first entry carries -1, which SelectedRingDevice maps to the audio device.
    ringDevice_->addItem(LanguageText("RING_DEVICE_SAME_LABEL"), kSameDevice);
    for (std::size_t index = 0; index < names.size(); ++index) {
        // Unnamed devices are skipped but keep their index, so an entry's data still points into
        // the player's list. Names {"A", "", "B"} give entries with data 0 and 2.
        if (!names[index].empty()) {
            AddDevice(audioDevice_, names[index], static_cast<int>(index));
            AddDevice(ringDevice_, names[index], static_cast<int>(index));
        }
    }
    // SelectedDevice falls back to firstDevice_ when the chosen entry is not connected or the list
    // is empty.
    firstDevice_ = audioDevice_->count() > 0 ? audioDevice_->itemData(0).toInt() : 0;
    hasDevice_ = audioDevice_->count() > 0;
    SelectStored(audioDevice_, settings_.audioDevice);
    SelectStored(ringDevice_, settings_.ringDevice);
    // The test buttons enable only if at least one device was listed.
    SetTestButtonsEnabled(true);

    // The row is what codecChoice stores, so this order must not change.
    codec_->addItems({"G723", "G729", "G711"});
    codec_->setCurrentIndex(settings_.codecChoice >= 0 && settings_.codecChoice < codec_->count()
                                ? settings_.codecChoice
                                : 0);
    vpn_->setChecked(settings_.vpnActivated != 0);

    // The ringtone list is rebuilt at each opening and kept in settings_, so that a stored
    // ringtoneIndex refers to this order.
    settings_.ringtonePaths = settings::BuildRingtoneList(
        platform::SkinsFolder(), platform::DataFolder(), services_.ringListName);
    {
        const QSignalBlocker quiet(ringtone_);
        for (const std::string& path : settings_.ringtonePaths) {
            ringtone_->addItem(QFileInfo(QString::fromStdString(path)).fileName());
        }
        if (ringtone_->count() > 0) {
            ringtone_->setCurrentIndex(0);
        }
        // A stored index outside the list leaves the first ringtone chosen.
        if (settings_.ringtoneIndex >= 0 && settings_.ringtoneIndex < ringtone_->count()) {
            ringtone_->setCurrentIndex(settings_.ringtoneIndex);
        }
    }
    // Nothing plays yet, so stop starts disabled.
    SetRingtoneButtons(ringtone_->count() > 0, false);
    SetLabel("SP_STATUS_LABEL", "SP_TEST_STATUS_LABEL1");
    SetLabel("RECORD_STATUS_LABEL", "RECORD_STATUS_LABEL1");
}

// Skin buttons with Index 2 to 5 carry commands 3 to 6, which are tabs 1 to 4. For example, Index
// 3 gives command 4, tab 2.
void SettingsWindow::ShowTab(int tab) {
    tab_ = tab;
    for (const TabLabel& label : kTabLabels) {
        ShowLabel(label.name, label.tab == tab);
    }
    for (const ControlPlace& place : kPlaces) {
        if (QWidget* control = findChild<QWidget*>(place.name, Qt::FindDirectChildrenOnly)) {
            control->setVisible(place.tab == tab);
        }
    }
    // The tab buttons are toggles: the current one stays pressed.
    for (SkinButton* button : Buttons()) {
        const int command = button->Index() + 1;
        if (command >= 3 && command <= 6) {
            button->setChecked(command - 2 == tab);
        }
    }
}

// Command 1 is OK, 2 and 7 cancel, and 3 to 6 select tabs 1 to 4. All of them wait while a test
// runs.
void SettingsWindow::OnSkinCommand(int command) {
    if (tests_.Running()) {
        return;
    }
    if (command == 1) {
        Ok();
    } else if (command == 2 || command == 7) {
        Cancel();
    } else if (command >= 3 && command <= 6) {
        ShowTab(command - 2);
    }
}

void SettingsWindow::OnSkinLabelClicked(const std::string& name) {
    if (name == "VPN_CHECK") {
        vpn_->toggle();
    }
}

// Escape and closing the window are ignored while a test runs.
void SettingsWindow::reject() {
    if (!tests_.Running()) {
        Cancel();
    }
}

// Enter confirms the window as its OK button does: the skin's buttons take no focus, so
// the keyboard reaches OK no other way. A focused push button (a test) takes Enter itself.
void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Ok();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

// Leaves settings_ as it was.
void SettingsWindow::Cancel() {
    levelTimer_->stop();
    done(kCancelled);
}

// The index goes under Qt::UserRole and the name under kDeviceNameRole.
void SettingsWindow::AddDevice(QComboBox* list, const std::string& name, int index) {
    list->addItem(QString::fromStdString(name), index);
    list->setItemData(list->count() - 1, QString::fromStdString(name), kDeviceNameRole);
}

// The stored device is selected; one that is not connected now stays listed and chosen,
// so that saving other settings does not forget it.
void SettingsWindow::SelectStored(QComboBox* list, const std::string& name) {
    if (name.empty()) {
        list->setCurrentIndex(0);
        return;
    }
    // The search uses the name role, not the shown text, because a not-connected entry's text has
    // a suffix.
    const int row = list->findData(QString::fromStdString(name), kDeviceNameRole);
    if (row >= 0) {
        list->setCurrentIndex(row);
        return;
    }
    // The data -2 sends the tests to firstDevice_, while the name role still carries the stored
    // name, so Ok saves it again.
    list->addItem(QString::fromStdString(name + " (" + Text("DEVICE_NOT_CONNECTED_LABEL") + ")"),
                  kNotConnected);
    list->setItemData(list->count() - 1, QString::fromStdString(name), kDeviceNameRole);
    list->setCurrentIndex(list->count() - 1);
}

// An empty list gives invalid data, which reads as 0. That case and a not-connected entry (-2)
// both return firstDevice_.
int SettingsWindow::SelectedDevice() const {
    const int device = audioDevice_->currentData().toInt();
    return audioDevice_->count() > 0 && device >= 0 ? device : firstDevice_;
}

// "Same as the audio device" (-1) and a not-connected ring device (-2) both use the audio device.
int SettingsWindow::SelectedRingDevice() const {
    const int ring = ringDevice_->currentData().toInt();
    return ring >= 0 ? ring : SelectedDevice();
}

// Every field is then overwritten from the controls.
SettingsFields SettingsWindow::ReadFields() const {
    SettingsFields fields = FieldsFrom(settings_);
    fields.codecChoice = codec_->currentIndex();
    fields.localPort = FieldNumber(localPort_);
    fields.rtpLowPort = FieldNumber(rtpLow_);
    fields.rtpHighPort = FieldNumber(rtpHigh_);
    fields.proxyPort = FieldNumber(proxyPort_);
    fields.vpnPort = FieldNumber(vpnPort_);
    fields.siteIndex = site_->currentIndex();
    fields.vpnActivated = vpn_->isChecked();
    fields.ringtoneIndex = ringtone_->currentIndex();
    // For a not-connected entry this is the stored name, so saving other settings keeps it.
    fields.audioDevice = audioDevice_->currentData(kDeviceNameRole).toString().toStdString();
    fields.audioDeviceIndex = SelectedDevice();
    return fields;
}

// SettingsField::None gives no target, so Ok shows the message without changing tab or focus.
QWidget* SettingsWindow::FocusTarget(SettingsField field) const {
    switch (field) {
        case SettingsField::ProxyPort:
            return proxyPort_;
        case SettingsField::LocalPort:
            return localPort_;
        case SettingsField::RtpLowPort:
            return rtpLow_;
        case SettingsField::RtpHighPort:
            return rtpHigh_;
        case SettingsField::VpnPort:
            return vpnPort_;
        case SettingsField::None:
            break;
    }
    return nullptr;
}

// A set sink_ takes the text instead of a message box.
void SettingsWindow::ShowMessage(const std::string& text) {
    if (sink_) {
        sink_(text);
        return;
    }
    platform::ShowMessageBox(this, text, Text("APP_NAME"), platform::MessageIcon::Error);
}

// On a failed check, the message shows, the corrected RTP numbers go back into their fields, and
// the failing field's tab opens with focus on that field. The port fields are on tab 3 and the RTP
// fields on tab 2.
void SettingsWindow::Ok() {
    if (tests_.Running()) {
        return;
    }
    SettingsFields fields = ReadFields();
    if (const auto problem = CheckSettingsFields(fields)) {
        const std::string key = problem->messageKey;
        std::string text = Text(key);
        if (text.empty() && key == "IDS_VPN_PORT_ZERO") {
            text = kVpnPortMessage;
        }
        ShowMessage(text);
        // The corrected numbers stay in their fields.
        rtpLow_->setText(QString::number(fields.rtpLowPort));
        rtpHigh_->setText(QString::number(fields.rtpHighPort));
        if (QWidget* focus = FocusTarget(problem->focus)) {
            ShowTab(focus == proxyPort_ || focus == localPort_ || focus == vpnPort_ ? 3 : 2);
            focus->setFocus();
        }
        return;
    }
    // The snapshot is taken before StoreFields overwrites settings_, so NetworkDiffers compares
    // the old values with the new.
    const SettingsFields before = FieldsFrom(settings_);
    StoreFields(fields, settings_);
    // The ring device is not among the checked fields and is saved from its list's name role.
    settings_.ringDevice = ringDevice_->currentData(kDeviceNameRole).toString().toStdString();
    settings::SaveSettings(settings_, services_.store, services_.resolver);
    levelTimer_->stop();
    done(NetworkDiffers(before, fields) ? kNetworkChanged : kAudioChanged);
}

// The bar shows 0 when there is no recorder or it is not recording.
void SettingsWindow::UpdateLevel() {
    const media::SoundRecorder* recorder = tests_.Recorder();
    recordLevel_->setValue(recorder != nullptr && recorder->Recording() ? recorder->InputLevel()
                                                                        : 0);
}

// Without a listed device, the tests stay disabled even when tests_ enables them.
void SettingsWindow::SetTestButtonsEnabled(bool enabled) {
    speakerTest_->setEnabled(enabled && hasDevice_);
    recordTest_->setEnabled(enabled && hasDevice_);
}

void SettingsWindow::SetRingtoneButtons(bool play, bool stop) {
    playRingtone_->setEnabled(play);
    stopRingtone_->setEnabled(stop);
}

// Showing the idle record status also stops the level polling and clears the bar.
void SettingsWindow::SetLabel(const char* label, const char* key) {
    SetLabelText(label, Text(key));
    if (std::string_view(key) == "RECORD_STATUS_LABEL1") {  // no record test runs
        levelTimer_->stop();
        recordLevel_->setValue(0);
    }
}

// Each id gets one QTimer, created on first use and kept. A second start restarts it with the new
// period, and each timeout hands the id to tests_.OnTimer.
void SettingsWindow::StartTimer(int id, std::chrono::milliseconds period) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { tests_.OnTimer(id); });
    }
    timer->start(period);
}

// An unknown id is ignored; a stopped timer stays in timers_ for the next StartTimer.
void SettingsWindow::KillTimer(int id) {
    if (const auto found = timers_.find(id); found != timers_.end()) {
        found->second->stop();
    }
}

// The queued call runs tests_.OnRecorderReport later, in the event loop of the thread that owns
// this window.
void SettingsWindow::Report(RecorderReport report) {
    QMetaObject::invokeMethod(
        this, [this, report] { tests_.OnRecorderReport(report); }, Qt::QueuedConnection);
}

void SettingsWindow::OnRecordingFailed() {
    Report(RecorderReport::Failed);
}

void SettingsWindow::OnBufferFull() {
    Report(RecorderReport::BufferFull);
}

void SettingsWindow::OnPlaybackDone() {
    Report(RecorderReport::PlaybackDone);
}

// The text is copied into the queued call, so the message box opens on the window's thread.
void SettingsWindow::ShowError(const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { ShowMessage(text); }, Qt::QueuedConnection);
}

}  // namespace dialer::ui
