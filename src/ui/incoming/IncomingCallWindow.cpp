/*
 * Builds the skinned incoming-call dialog and maps its skin commands, keys and close box onto the
 * answer and reject callbacks. SetCaller must come before Open, which loads inbound_skin.ini and
 * fills the DID, DISPLAYNAME and ANI labels through CallerTexts. Run adds the modal loop. ended_
 * lets only the first of Answer, reject and CloseFromOutside act, so each callback fires at most
 * once per Open. OnSkinText gives the fixed labels their language texts while the skin loads.
 */
#include "ui/incoming/IncomingCallWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

#include "language/LanguageTable.h"
#include "platform/Paths.h"

namespace dialer::ui {
namespace {

constexpr const char* kSkinFile = "inbound_skin.ini";
// Compared exactly with the caller strings.
constexpr const char* kUnknownName = "Unknown Name";
constexpr const char* kUnknownNumber = "Unknown Number";

// The fixed labels take the language text of their entry's last text: TEXTINFO entries
// 4 to 7 (0-based 3 to 6).
constexpr int kFirstFixedLabel = 3;
constexpr int kLastFixedLabel = 6;

// Looks the key up in the shared language table.
std::string Text(const char* key) {
    return language::LanguageTable::Instance().Get(key);
}

}  // namespace

IncomingCallerTexts CallerTexts(const std::string& callerNumber, const std::string& callerName,
                                const std::string& calledNumber) {
    IncomingCallerTexts texts;
    // An empty called number, or exactly "Unknown Number", shows the language text; any other
    // value is shown as given.
    texts.did = calledNumber.empty() || calledNumber == kUnknownNumber
                    ? Text("UNKNOWN_NUMBER_LABEL")
                    : calledNumber;
    texts.displayName = callerName.empty() || callerName == kUnknownName
                            ? Text("UNKNOWN_DISPLAYNAME_LABEL")
                            : callerName;
    // Only the caller's number also treats "Anonymous" as hidden.
    const bool hidden = callerNumber.empty() || callerNumber == kUnknownNumber ||
                        callerNumber == "Anonymous" || callerNumber == "\"Anonymous\"";
    texts.ani = hidden ? Text("UNKNOWN_CALLERID_LABEL") : callerNumber;
    return texts;
}

IncomingCallWindow::IncomingCallWindow(std::function<void()> answer, std::function<void()> reject,
                                       QWidget* parent)
    : SkinnedDialog(parent), answer_(std::move(answer)), reject_(std::move(reject)) {
    // On top of every window, also when the main window is hidden in the tray.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The title is taken in the current language once, at construction.
    setWindowTitle(QString::fromStdString(Text("CALL_MESSAGE_LABEL")));
    const auto skins = platform::SkinsFolder();
    // Only the paths are set here; the skin is read in Open.
    SetPackagePath(skins / "skin.sk");
    SetSkinsFolder(skins);
    SetSkinFile(kSkinFile);
}

void IncomingCallWindow::SetCaller(const std::string& callerNumber, const std::string& callerName,
                                   const std::string& calledNumber) {
    callerNumber_ = callerNumber;
    callerName_ = callerName;
    calledNumber_ = calledNumber;
}

bool IncomingCallWindow::LoadSkin() {
    // Keeps the base result so Open can require both this flag and LoadSkinWindow's result.
    skinLoaded_ = SkinnedDialog::LoadSkin();
    return skinLoaded_;
}

bool IncomingCallWindow::Open() {
    // Both flags are reset so a window reused for a new call can end again and a previous load's
    // flag does not count.
    ended_ = false;
    skinLoaded_ = false;
    if (!LoadSkinWindow() || !skinLoaded_) {
        reject();  // a call nobody can see is not left ringing
        return false;
    }
    const IncomingCallerTexts texts = CallerTexts(callerNumber_, callerName_, calledNumber_);
    // The label names must match the names of the skin's entries.
    SetLabelText("DID", texts.did);
    SetLabelText("DISPLAYNAME", texts.displayName);
    SetLabelText("ANI", texts.ani);
    return true;
}

int IncomingCallWindow::Run() {
    if (!Open()) {
        // Open has already rejected the call, so the window is never shown.
        return kRejected;
    }
    return exec();
}

void IncomingCallWindow::OnSkinText(int index, const std::string& name,
                                    const std::string& lastText) {
    // Only TEXTINFO indices 3 to 6 with a non-empty last text are replaced. That last text is used
    // as a language key. Other labels keep the skin's text.
    if (index >= kFirstFixedLabel && index <= kLastFixedLabel && !lastText.empty()) {
        SetLabelText(name, language::LanguageTable::Instance().Get(lastText));
    }
}

void IncomingCallWindow::OnSkinCommand(int command) {
    // Command 1 answers, 2 and 3 both reject, and any other command is ignored.
    if (command == 1) {
        Answer();
    } else if (command == 2 || command == 3) {
        reject();
    }
}

void IncomingCallWindow::Answer() {
    // Stops a second answer, e.g. Enter after the answer button, or an answer after a reject or an
    // outside close.
    if (ended_) {
        return;
    }
    ended_ = true;
    // The session is answered before the modal loop returns kAnswered.
    answer_();
    hide();
    done(kAnswered);
}

void IncomingCallWindow::reject() {
    if (ended_) {
        return;
    }
    ended_ = true;
    // done hides the dialog and ends a running exec with kRejected.
    reject_();
    done(kRejected);
}

void IncomingCallWindow::CloseFromOutside() {
    // No reject callback is made here. Setting ended_ makes any later Answer, reject or close a
    // no-op.
    ended_ = true;
    done(kRejected);
}

void IncomingCallWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Returning keeps the base dialog from handling Enter itself.
        Answer();
        return;
    }
    SkinnedDialog::keyPressEvent(event);  // Escape rejects
}

void IncomingCallWindow::closeEvent(QCloseEvent* event) {
    // After an answer or an outside close, reject does nothing, so the close only accepts the
    // event.
    reject();
    event->accept();
}

void IncomingCallWindow::showEvent(QShowEvent* event) {
    SkinnedDialog::showEvent(event);
    // Raising and activating bring the window to the front; the alert flags it in the taskbar or
    // tray.
    raise();
    activateWindow();
    QApplication::alert(this);  // the taskbar or the tray asks for attention
}

}  // namespace dialer::ui
