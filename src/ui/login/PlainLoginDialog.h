#pragma once

// The login window with standard controls: user ID, PIN and, in remember mode, the
// remember box. Results: 1 confirmed; cancel and close give 100 in mode 0, else 0.

#include <QDialog>

#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"

class QCheckBox;
class QLineEdit;

namespace dialer::ui {

class PlainLoginDialog final : public QDialog {
public:
    PlainLoginDialog(int mode, settings::AppSettings& settings, settings::RegistryStore* store,
                     QWidget* parent = nullptr);

    void accept() override;
    void reject() override;

private:
    int mode_;
    settings::AppSettings& settings_;
    settings::RegistryStore* store_;
    QLineEdit* userId_;
    QLineEdit* pin_;
    QCheckBox* remember_;
};

}  // namespace dialer::ui
