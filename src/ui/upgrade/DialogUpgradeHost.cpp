/*
 * Answers the upgrade check from the window side: texts come from the process-wide language table,
 * the offer runs as a modal UpgradeDialog over the owner, and a missing program gets an error box.
 */
#include "ui/upgrade/DialogUpgradeHost.h"

#include <utility>

#include "language/LanguageTable.h"
#include "platform/ProgramStart.h"
#include "platform/qt/MessageBox.h"
#include "ui/upgrade/UpgradeDialog.h"

namespace dialer::ui {

DialogUpgradeHost::DialogUpgradeHost(QWidget* owner,
                                     std::function<void(const std::string&)> openPage)
    : owner_(owner), openPage_(std::move(openPage)) {}

std::string DialogUpgradeHost::LanguageText(const char* key) {
    return language::LanguageTable::Instance().Get(key);
}

int DialogUpgradeHost::ShowUpgradeDialog(bool optional, const std::string& whatsNew) {
    UpgradeDialog dialog(owner_, optional, whatsNew, openPage_);
    // Blocks until the dialog ends and returns its done code.
    return dialog.exec();
}

bool DialogUpgradeHost::StartProgram(const std::filesystem::path& program) {
    // Only whether a value came back counts; its contents are dropped.
    return platform::StartProgram(program).has_value();
}

void DialogUpgradeHost::ShowProgramMissing(const std::filesystem::path& program) {
    platform::ShowMessageBox(owner_,
                             LanguageText("IDS_UPGRADE_PROGRAM_MISSING") + "\n" + program.string(),
                             LanguageText("APP_NAME"), platform::MessageIcon::Error);
}

}  // namespace dialer::ui
