// The upgrade dialog driven offscreen: its buttons for an optional and a mandatory offer,
// and its results.

#include <gtest/gtest.h>

#include <QPushButton>

#include "ui/upgrade/UpgradeDialog.h"
#include "web/UpgradeCheck.h"

namespace dialer::ui {
namespace {

// Finds a push button among the dialog's children by object name; findChild gives null when no
// child has that name, so each lookup below relies on the dialog having created the button.
QPushButton* Button(const QDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(name);
}

// The `open` callback records each page it is handed, so the test can tell exactly which What's
// New clicks reached it.
TEST(UpgradeDialog, NoOnlyForAnOptionalOfferWhatsNewOnlyWithAPageAndTheResults) {
    std::vector<std::string> opened;
    const auto open = [&opened](const std::string& page) { opened.push_back(page); };

    // With true and a page, No is enabled and What's New shown; clicking No then sets the result.
    UpgradeDialog optional(nullptr, true, "http://127.0.0.1/new", open);
    EXPECT_TRUE(Button(optional, "AUTO_UPGRADE_NO")->isEnabled());
    EXPECT_FALSE(Button(optional, "AUTO_UPGRADE_WHATS_NEW")->isHidden());
    Button(optional, "AUTO_UPGRADE_WHATS_NEW")->click();
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1/new"});
    Button(optional, "AUTO_UPGRADE_NO")->click();
    EXPECT_EQ(optional.result(), web::kUpgradeNo);

    // With false and an empty page, No is disabled and What's New hidden, so closing or Yes must
    // end it.
    UpgradeDialog mandatory(nullptr, false, "", open);
    EXPECT_FALSE(Button(mandatory, "AUTO_UPGRADE_NO")->isEnabled());
    EXPECT_TRUE(Button(mandatory, "AUTO_UPGRADE_WHATS_NEW")->isHidden());
    mandatory.reject();  // the title bar's close, or Escape
    EXPECT_EQ(mandatory.result(), web::kUpgradeWindowClosed);
    // A later click replaces the result that reject() left, so result() reports only the last way
    // out.
    Button(mandatory, "AUTO_UPGRADE_BUTTON_YES")->click();
    EXPECT_EQ(mandatory.result(), web::kUpgradeYes);
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace dialer::ui
