#pragma once

// The upgrade check's window side: the language texts, the modal upgrade dialog, the
// upgrade program's start and its message when it is missing.

#include <functional>
#include <string>

#include "web/UpgradeCheck.h"

class QWidget;

namespace dialer::ui {

class DialogUpgradeHost final : public web::UpgradeHost {
public:
    // `openPage` opens the what's-new page (the main window's browser window).
    DialogUpgradeHost(QWidget* owner, std::function<void(const std::string&)> openPage);

    std::string LanguageText(const char* key) override;
    int ShowUpgradeDialog(bool optional, const std::string& whatsNew) override;
    bool StartProgram(const std::filesystem::path& program) override;
    void ShowProgramMissing(const std::filesystem::path& program) override;

private:
    QWidget* owner_;
    std::function<void(const std::string&)> openPage_;
};

}  // namespace dialer::ui
