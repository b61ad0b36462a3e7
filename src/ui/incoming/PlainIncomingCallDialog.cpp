/*
 * A form dialog showing the caller's name, the caller's number and the called number, with answer
 * and reject buttons, all built in the constructor from a CallerInfo. Answer calls the answer
 * callback, then closes with result 1. The reject button, Escape and the close box go through
 * reject. It calls the reject callback and closes with 0 only when the window is still visible.
 */
#include "ui/incoming/PlainIncomingCallDialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/WindowTexts.h"

namespace dialer::ui {
namespace {

// Empty texts show the language text of the key, with the given fallback passed on to
// LanguageText; any other text is shown as given.
QString OrUnknown(const std::string& text, const char* key, const char* fallback) {
    return text.empty() ? LanguageText(key, fallback) : QString::fromStdString(text);
}

}  // namespace

PlainIncomingCallDialog::PlainIncomingCallDialog(const app::CallerInfo& caller,
                                                 std::function<void()> answer,
                                                 std::function<void()> reject, QWidget* parent)
    : QDialog(parent), answer_(std::move(answer)), reject_(std::move(reject)) {
    setWindowTitle(LanguageText("CALL_MESSAGE_LABEL", "Incoming call"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QFormLayout(this);
    // Rows are label text, then value; the labels are parented to the dialog, which owns them.
    layout->addRow(
        LanguageText("NAME_LABEL", "Name"),
        new QLabel(OrUnknown(caller.displayName, "UNKNOWN_DISPLAYNAME_LABEL", "Unknown"), this));
    layout->addRow(
        LanguageText("ANI_LABEL", "Number"),
        new QLabel(OrUnknown(caller.callerNumber, "UNKNOWN_NUMBER_LABEL", "Unknown"), this));
    layout->addRow(LanguageText("ANSWER_MESSAGE_LABEL", "Called"),
                   new QLabel(OrUnknown(caller.calledNumber, "UNKNOWN_CALLERID_LABEL", ""), this));
    auto* answerButton = new QPushButton(LanguageText("INBOUND_BUTTON_OK", "Answer"), this);
    auto* rejectButton = new QPushButton(LanguageText("INBOUND_BUTTON_CANCEL", "Reject"), this);
    layout->addRow(answerButton, rejectButton);
    connect(answerButton, &QPushButton::clicked, this, [this] {
        answer_();
        // The callback runs before done, so the call is answered before a modal run returns 1.
        done(1);
    });
    // The reject button goes through the overridden reject, the same path as Escape and the close
    // box.
    connect(rejectButton, &QPushButton::clicked, this, &PlainIncomingCallDialog::reject);
}

void PlainIncomingCallDialog::reject() {
    reject_();  // ends the call; the main window closes this window
    // The reject callback may already have led the main window to close this dialog; done runs
    // only when it is still shown.
    if (isVisible()) {
        done(0);
    }
}

}  // namespace dialer::ui
