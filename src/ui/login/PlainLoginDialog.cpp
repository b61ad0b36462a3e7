#include "ui/login/PlainLoginDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "language/LanguageTable.h"
#include "platform/qt/MessageBox.h"
#include "ui/WindowTexts.h"
#include "ui/login/LoginConfirmation.h"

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
    userId_->setMaxLength(kMaxCredentialChars);
    pin_->setMaxLength(kMaxCredentialChars);
    pin_->setEchoMode(QLineEdit::Password);
    remember_->hide();
    if (settings_.rememberMarker == settings::kRememberMarker) {
        remember_->show();
        if (settings_.rememberMe == 1) {
            remember_->setChecked(true);
            userId_->setText(QString::fromStdString(settings_.userId));
            pin_->setText(QString::fromStdString(settings_.pin));
        }
    }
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
    const auto refusal =
        ConfirmLogin(settings_, store_, userId_->text().toStdString(), pin_->text().toStdString(),
                     !remember_->isHidden() && remember_->isChecked());
    if (refusal) {
        auto& texts = language::LanguageTable::Instance();
        platform::ShowMessageBox(this, texts.Get(refusal->messageKey), texts.Get("APP_NAME"),
                                 platform::MessageIcon::Error);
        (refusal->focus == LoginField::UserId ? userId_ : pin_)->setFocus();
        return;
    }
    done(1);
}

void PlainLoginDialog::reject() {
    done(mode_ == 0 ? 100 : 0);
}

}  // namespace dialer::ui
