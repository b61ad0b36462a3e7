/*
 * Fill and confirm steps shared by the plain and skinned login windows, working on three widgets
 * passed in as LoginFields. FillLoginFields sets the limits and the password echo, and prefills
 * from the settings. ConfirmLoginFields passes the texts to ConfirmLogin. A refusal becomes an
 * error message box and focus on the refused field.
 */
#include "ui/login/LoginFields.h"

#include <QCheckBox>
#include <QLineEdit>

#include "language/LanguageTable.h"
#include "platform/qt/MessageBox.h"
#include "ui/login/LoginConfirmation.h"

namespace dialer::ui {

void FillLoginFields(const LoginFields& fields, const settings::AppSettings& settings,
                     bool boxAllowed) {
    fields.userId->setMaxLength(kMaxCredentialChars);
    fields.pin->setMaxLength(kMaxCredentialChars);
    fields.pin->setEchoMode(QLineEdit::Password);
    // The box is hidden first, so outside remember mode it stays hidden whatever boxAllowed says.
    fields.remember->hide();
    if (settings.rememberMarker != settings::kRememberMarker) {
        return;
    }
    fields.remember->setVisible(boxAllowed);
    // Only rememberMe equal to 1 prefills; otherwise the fields keep their current text and the
    // box its state.
    if (settings.rememberMe == 1) {
        fields.remember->setChecked(true);
        fields.userId->setText(QString::fromStdString(settings.userId));
        fields.pin->setText(QString::fromStdString(settings.pin));
    }
}

bool ConfirmLoginFields(QWidget* window, const LoginFields& fields, settings::AppSettings& settings,
                        settings::RegistryStore* store) {
    // A ticked box counts in remember mode even where the skin does not show it.
    const auto refusal =
        ConfirmLogin(settings, store, fields.userId->text().toStdString(),
                     fields.pin->text().toStdString(), fields.remember->isChecked());
    // The login may go ahead, and the settings already hold the fields.
    if (!refusal) {
        return true;
    }
    auto& texts = language::LanguageTable::Instance();
    // The message and the title come from the language table by key. The focus then goes to the
    // refused field, so the user lands in the empty one.
    platform::ShowMessageBox(window, texts.Get(refusal->messageKey), texts.Get("APP_NAME"),
                             platform::MessageIcon::Error);
    (refusal->focus == LoginField::UserId ? fields.userId : fields.pin)->setFocus();
    return false;
}

}  // namespace dialer::ui
