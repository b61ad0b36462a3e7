/*
 * A form-layout login dialog that leaves filling and confirming to LoginFields. The remember box
 * is always allowed, so it shows whenever the settings are in remember mode. OK goes to accept,
 * which keeps the dialog open on a refused field. Cancel and closing go to reject, whose result
 * depends on the mode.
 */
#include "ui/login/PlainLoginDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "ui/WindowTexts.h"
#include "ui/login/LoginFields.h"

namespace dialer::ui {

PlainLoginDialog::PlainLoginDialog(int mode, settings::AppSettings& settings,
                                   settings::RegistryStore* store, QWidget* parent)
    : QDialog(parent),
      mode_(mode),
      settings_(settings),
      store_(store),
      userId_(new QLineEdit(this)),
      pin_(new QLineEdit(this)),
      remember_(new QCheckBox(LanguageText("REMINDME_LABEL", "Remember me"), this)) {
    setWindowTitle(LanguageText("APP_NAME", "Dialer"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // boxAllowed is true: here only the settings' remember mode decides whether the box shows.
    FillLoginFields({userId_, pin_, remember_}, settings_, true);
    auto* layout = new QFormLayout(this);
    layout->addRow(LanguageText("USERID_LABEL", "User ID"), userId_);
    layout->addRow(LanguageText("PIN_LABEL", "PIN"), pin_);
    layout->addRow(remember_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PlainLoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PlainLoginDialog::reject);
    layout->addRow(buttons);
}

void PlainLoginDialog::accept() {
    if (ConfirmLoginFields(this, {userId_, pin_, remember_}, settings_, store_)) {
        // On a refusal the dialog stays open with the focus on the empty field.
        done(1);
    }
}

void PlainLoginDialog::reject() {
    // Mode 0 gives 100; any other mode gives 0.
    done(mode_ == 0 ? 100 : 0);
}

}  // namespace dialer::ui
