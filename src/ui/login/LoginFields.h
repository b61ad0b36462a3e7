#pragma once

// The controls every login window has, whatever its look: the user ID field, the PIN
// field and the remember box, filled from the settings and confirmed into them.

#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"

class QCheckBox;
class QLineEdit;
class QWidget;

namespace dialer::ui {

struct LoginFields {
    QLineEdit* userId;
    QLineEdit* pin;
    QCheckBox* remember;
};

// Limits the fields to 64 characters and shows the PIN as dots; in remember mode shows
// the box (when `boxAllowed`) and, when the login is remembered, ticks it and fills the
// fields with the stored credentials.
void FillLoginFields(const LoginFields& fields, const settings::AppSettings& settings,
                     bool boxAllowed);

// Confirms the fields into the settings (and the store in remember mode); on an empty
// field shows its message, owned by `window`, puts the focus on it and returns false.
bool ConfirmLoginFields(QWidget* window, const LoginFields& fields, settings::AppSettings& settings,
                        settings::RegistryStore* store);

}  // namespace dialer::ui
