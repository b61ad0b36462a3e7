#pragma once

// The skinned login window (login_skin.ini): the user ID and PIN fields and the remember
// box placed over the skin's picture. Results: 1 confirmed; cancel and close give 100 in
// mode 0 (the program closes), else 0.

#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "ui/skin/SkinnedDialog.h"

class QCheckBox;
class QLineEdit;

namespace dialer::ui {

class SkinnedLoginDialog final : public SkinnedDialog {
public:
    SkinnedLoginDialog(int mode, settings::AppSettings& settings, settings::RegistryStore* store,
                       QWidget* parent = nullptr);

    // Loads the skin and fills the window; false when the skin could not be loaded (the
    // window has then ended itself).
    bool Open();

    void accept() override;
    void reject() override;

protected:
    bool LoadSkin() override;
    void OnSkinText(int index, const std::string& name, const std::string& lastText) override;
    void OnSkinCheckBox(const skin::CheckBoxEntry& entry) override;
    void OnSkinPhoneNumber(const skin::FieldEntry& entry) override;
    void OnSkinCommand(int command) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int mode_;
    settings::AppSettings& settings_;
    settings::RegistryStore* store_;
    QLineEdit* userId_;
    QLineEdit* pin_;
    QCheckBox* remember_;
    bool skinLoaded_ = false;
    bool rememberAllowed_ = false;  // the skin's check box entry says "TRUE"
    int repaintTimer_ = 0;
};

}  // namespace dialer::ui
