#pragma once

// The upgrade offer's dialog: the offer's text, Yes, No (an optional offer only) and
// What's new? (only with a page). Yes ends it with 1, No with 2, closing the window in any
// other way (title bar, Escape) with 100.

#include <QDialog>

#include <functional>
#include <string>

class QPushButton;

namespace dialer::ui {

class UpgradeDialog final : public QDialog {
public:
    // `openPage` is called with the what's-new address when its button is pressed.
    UpgradeDialog(QWidget* owner, bool optional, const std::string& whatsNew,
                  std::function<void(const std::string&)> openPage);

    void reject() override;

private:
    std::string whatsNew_;
    std::function<void(const std::string&)> openPage_;
};

}  // namespace dialer::ui
