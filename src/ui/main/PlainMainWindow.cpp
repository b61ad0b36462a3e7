/*
 * Builds the dialer's main window from standard Qt controls and ties it to the session object that
 * holds the dialer logic. The constructor wires an adapter that delivers posted messages and
 * timers to the session, creates the labels, number box, pad and buttons, and builds the session
 * last from the window and the services. Buttons call the session directly, and the session drives
 * the window back through the view methods, which forward to Qt or the adapter. Run starts the
 * session, waits on a local loop until done() finishes the dialog, then shuts the session down.
 */
#include "ui/main/PlainMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

#include "app/SessionCodes.h"
#include "language/LanguageFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBox.h"
#include "ui/SiteAddresses.h"
#include "ui/WindowTexts.h"
#include "ui/skin/SkinPackage.h"

namespace dialer::ui {
namespace {

// Whole seconds since the Unix epoch by the system clock; the session gets this function as its
// clock.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The adapter forwards every posted message to the session's OnMessage and every timer tick to its
// OnTimer. The ring download queue gets a starter that hands each file to ringDownloader_ and a
// callback that starts the ring queue timer.
PlainMainWindow::PlainMainWindow(settings::AppSettings& settings, MainWindowServices services)
    : adapter_([this](std::uint32_t message, std::uint64_t first,
                      std::int64_t second) { session_->OnMessage(message, first, second); },
               [this](int id) { session_->OnTimer(id); }),
      children_(this, services.store, services.resolver, services.ringtones, services.makeRecorder),
      tray_(this),
      settings_(settings),
      sip_(std::move(services.sip)),
      ringDownloader_(this),
      ringDownloads_(
          platform::DataFolder(),
          [this](const std::string& url, const std::string& file) {
              return ringDownloader_.StartDownload(url, file, app::kRingDownloadDone,
                                                   web::kFileLimits);
          },
          [this] { StartTimer(app::kRingQueueTimer.id, app::kRingQueueTimer.period); }),
      numberBox_(new QLineEdit(this)) {
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    // Built in the body, after every member it is handed exists: the window as view, the child
    // windows, tray, SIP stack, ring downloads and the services.
    session_ = std::make_unique<app::MainDialerWindow>(
        settings, app::MainWindowParts{
                      *this, children_, tray_, *sip_, services.sounds, services.ringtones,
                      services.account, services.history, services.store,
                      settings::SettingsEnvironment{services.resolver, platform::SkinsFolder(),
                                                    platform::DataFolder(), ""},
                      &NowSeconds, &ringDownloads_});
    children_.SetIncomingCallActions([this] { session_->AnswerIncomingCall(); },
                                     [this] { session_->EndIncomingCall(); });

    auto* layout = new QVBoxLayout(this);
    auto* texts = new QFormLayout();
    // These six labels exist before the session writes to them; Element creates any other name on
    // first use.
    for (const char* name : {"Call_STATUS", "CALL_TIMER", "USER_NAME", "USER_BALANCE",
                             "DESTINATION_DESC", "RATE_DESC"}) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);  // user names and balances come from the network
        elements_[name] = label;
        texts->addRow(label);
    }
    layout->addLayout(texts);

    // Typing and pasting are limited to digits, "*" and "#", the same set the pad inserts.
    numberBox_->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9*#]*"), numberBox_));
    layout->addWidget(numberBox_);

    auto* pad = new QGridLayout();
    // Twelve keys, three per row: index 9 ("*") lands at row 3, column 0 and index 11 ("#") at row
    // 3, column 2.
    const char keys[] = "123456789*0#";
    for (int index = 0; index < 12; ++index) {
        const char key = keys[index];
        auto* button = new QPushButton(QString(QChar(key)), this);
        // Without this a focused pad button would become the dialog's default and take Return away
        // from the Call button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, key] { KeyPressed(key); });
        pad->addWidget(button, index / 3, index % 3);
    }
    layout->addLayout(pad);

    auto* actions = new QHBoxLayout();
    auto* call = new QPushButton(LanguageText("BUTTON_CALL", "Call"), this);
    auto* hangUp = new QPushButton(LanguageText("BUTTON_HANGUP", "Hang up"), this);
    auto* login = new QPushButton(LanguageText("BUTTON_LOGIN", "Log in"), this);
    auto* tools = new QPushButton(LanguageText("BUTTON_TOOLS", "Settings"), this);
    auto* callLog = new QPushButton(LanguageText("BUTTON_CALL_LOG", "Call log"), this);
    // Named like the skin's controls, so that tests and screen readers find them.
    numberBox_->setObjectName("PHONE_NUMBER");
    call->setObjectName("CALL");
    hangUp->setObjectName("HANGUP");
    callLog->setObjectName("CALL_LOG");
    call->setDefault(true);
    connect(call, &QPushButton::clicked, this,
            [this] { session_->CallButton(numberBox_->text().toStdString()); });
    connect(hangUp, &QPushButton::clicked, this, [this] { session_->HangUpButton(); });
    connect(login, &QPushButton::clicked, this, [this] { session_->LoginButton(); });
    connect(tools, &QPushButton::clicked, this, [this] { session_->SettingsButton(); });
    // The call log hands back a chosen number; an empty one leaves the box as it is.
    connect(callLog, &QPushButton::clicked, this, [this] {
        const std::string number = session_->CallLogButton();
        if (!number.empty()) {
            numberBox_->setText(QString::fromStdString(number));
        }
    });
    // Each edit passes the box's whole text to the session, pad presses included.
    connect(numberBox_, &QLineEdit::textChanged, this,
            [this](const QString& text) { session_->NumberBoxEdited(text.toStdString()); });
    for (auto* button : {call, hangUp, login, tools, callLog}) {
        actions->addWidget(button);
    }
    layout->addLayout(actions);
}

PlainMainWindow::~PlainMainWindow() {
    skin::DeleteUnpackedFiles(unpackedSkin_);
}

int PlainMainWindow::Run() {
    // A loop of its own rather than exec(): a dialog's own loop ends when the dialog is
    // hidden, and the window hides itself while the login window shows (ShowLoginOnly).
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::exit);
    session_->Start();
    show();
    const int result = loop.exec();
    // Runs after the loop has ended with the result given to done(), while the window still
    // exists.
    session_->Shutdown();
    return result;
}

void PlainMainWindow::KeyPressed(char key) {
    // During a call the key is not added to the box, but the session is still sent every key as a
    // kTypedCharacter message.
    if (!session_->State().inCall) {
        numberBox_->insert(QString(QChar(key)));
    }
    Post(app::kTypedCharacter, 0, key);
}

bool PlainMainWindow::Post(std::uint32_t message, std::uint64_t firstParameter,
                           std::int64_t secondParameter) {
    return adapter_.Post(message, firstParameter, secondParameter);
}

bool PlainMainWindow::LoadSkin() {
    // The plain window draws no pictures: it unpacks the skin package, then takes the
    // language texts and the service's site addresses from the skins folder.
    const auto skins = platform::SkinsFolder();
    std::string error;
    // unpackedSkin_ collects the unpacked paths for the destructor; on failure the error goes to
    // standard error, a message box without caption shows, and the skin counts as not loaded.
    if (!skin::UnpackSkinPackage(skins / "skin.sk", skins, unpackedSkin_, &error)) {
        std::fprintf(stderr, "dialer: %s\n", error.c_str());
        platform::ShowMessageBox(nullptr, "Error to load skin", "", platform::MessageIcon::Error);
        return false;
    }
    language::LoadLanguageFile();
    // The site addresses from skin.ini are written into the shared settings.
    ReadSiteAddresses(platform::SkinsFolder() / "skin.ini", settings_);
    return true;
}

void PlainMainWindow::SetTitle(const std::string& title) {
    setWindowTitle(title.empty() ? QString("Dialer") : QString::fromStdString(title));
}

// Known names return their label; an unknown name gets a new plain text label added at the bottom
// of the layout and remembered, so later calls reuse it.
QLabel* PlainMainWindow::Element(const std::string& name) {
    const auto found = elements_.find(name);
    if (found != elements_.end()) {
        return found->second;
    }
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromStdString(name));
    label->setTextFormat(Qt::PlainText);
    layout()->addWidget(label);
    elements_[name] = label;
    return label;
}

void PlainMainWindow::SetElementText(const std::string& element, const std::string& text) {
    Element(element)->setText(QString::fromStdString(text));
}

void PlainMainWindow::SetVisible(bool visible) {
    setVisible(visible);
}

void PlainMainWindow::ShowMessage(const std::string& text, const std::string& caption,
                                  app::MessageIcon icon) {
    platform::ShowMessageBox(this, text, caption, icon);
}

void PlainMainWindow::EndModal(int result) {
    // done() emits finished, which ends the loop in Run with this result.
    done(result);
}

void PlainMainWindow::StartTimer(int id, std::chrono::milliseconds period) {
    adapter_.StartTimer(id, period);
}

void PlainMainWindow::KillTimer(int id) {
    adapter_.KillTimer(id);
}

// Calls the session's OnTimer directly and at once, only when the adapter reports the timer as
// running.
bool PlainMainWindow::FireTimer(int id) {
    if (!adapter_.TimerRunning(id)) {
        return false;
    }
    session_->OnTimer(id);
    return true;
}

void PlainMainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();  // the session logs off first and then closes the window
    Post(app::kCloseMessage, 0, 0);
}

// Escape posts the same close request as the close button instead of letting QDialog end the
// window.
void PlainMainWindow::reject() {
    Post(app::kCloseMessage, 0, 0);
}

}  // namespace dialer::ui
