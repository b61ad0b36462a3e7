/*
 * Builds the upgrade offer as a modal dialog: Yes and No end it through done with one of the web
 * upgrade codes, while What's new? only hands the stored address to the page opener and leaves the
 * dialog open.
 */
#include "ui/upgrade/UpgradeDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "ui/WindowTexts.h"
#include "web/UpgradeCheck.h"

namespace dialer::ui {

UpgradeDialog::UpgradeDialog(QWidget* owner, bool optional, const std::string& whatsNew,
                             std::function<void(const std::string&)> openPage)
    : QDialog(owner), whatsNew_(whatsNew), openPage_(std::move(openPage)) {
    setWindowTitle(LanguageText("AUTO_UPGRADE__TITLE_TEXT", "New version"));
    auto* message =
        new QLabel(LanguageText("AUTO_UPGRADE_TEXT", "A new version is available."), this);
    message->setObjectName("AUTO_UPGRADE_TEXT");
    // Plain text, so markup inside a translated text is shown as written.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);

    auto* yes = new QPushButton(LanguageText("AUTO_UPGRADE_BUTTON_YES", "Yes"), this);
    yes->setObjectName("AUTO_UPGRADE_BUTTON_YES");
    // Enter presses Yes.
    yes->setDefault(true);
    auto* no = new QPushButton(LanguageText("AUTO_UPGRADE_NO", "No"), this);
    no->setObjectName("AUTO_UPGRADE_NO");
    // A required offer can only be accepted or the window closed.
    no->setEnabled(optional);
    auto* whatsNewButton =
        new QPushButton(LanguageText("AUTO_UPGRADE_WHATS_NEW", "What's new?"), this);
    whatsNewButton->setObjectName("AUTO_UPGRADE_WHATS_NEW");
    whatsNewButton->setVisible(!whatsNew_.empty());
    whatsNewButton->setEnabled(!whatsNew_.empty());

    connect(yes, &QPushButton::clicked, this, [this] { done(web::kUpgradeYes); });
    connect(no, &QPushButton::clicked, this, [this] { done(web::kUpgradeNo); });
    // An empty opener makes the button do nothing.
    connect(whatsNewButton, &QPushButton::clicked, this, [this] {
        if (openPage_) {
            openPage_(whatsNew_);
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(whatsNewButton);
    buttons->addStretch();
    buttons->addWidget(yes);
    buttons->addWidget(no);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

// QDialog routes Escape and the title bar's close through reject, so both end with the
// window-closed code instead of the default rejected result.
void UpgradeDialog::reject() {
    done(web::kUpgradeWindowClosed);
}

}  // namespace dialer::ui
