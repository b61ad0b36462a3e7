/*
 * A login dialog laid out by login_skin.ini. The constructor creates three child widgets, and the
 * skin callbacks place, size and colour them while the skin loads. Open must run after
 * construction. It sets the skin paths and ends with result 0 when the skin file is missing or
 * fails to load. Only then does it fill the fields, because rememberAllowed_ is set by
 * OnSkinCheckBox during the load. A 500 ms timer repaints the three widgets until accept succeeds
 * or reject runs.
 */
#include "ui/login/SkinnedLoginDialog.h"

#include <filesystem>
#include <optional>

#include <QCheckBox>
#include <QFont>
#include <QLineEdit>
#include <QTimerEvent>

#include "language/LanguageTable.h"
#include "platform/Paths.h"
#include "ui/login/LoginFields.h"

namespace dialer::ui {
namespace {

constexpr const char* kPackageFile = "skin.sk";
constexpr const char* kSkinFile = "login_skin.ini";
constexpr int kRepaintPeriodMs = 500;
constexpr int kCommandConfirm = 1;
constexpr int kCommandCancel = 2;

// A colour of the skin's entries: a decimal 0x00BBGGRR value; nothing when unreadable.
std::optional<QColor> SkinColour(const std::string& text) {
    // Example: 255 is red, 65280 is green and 16711680 is blue, because the low byte is red.
    bool ok = false;
    // Parsed as a trimmed decimal; hexadecimal, negative or empty text gives nothing.
    const unsigned value = QString::fromStdString(text).trimmed().toUInt(&ok);
    if (!ok || value > 0xFFFFFF) {
        return std::nullopt;
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace

SkinnedLoginDialog::SkinnedLoginDialog(int mode, settings::AppSettings& settings,
                                       settings::RegistryStore* store, QWidget* parent)
    : SkinnedDialog(parent),
      mode_(mode),
      settings_(settings),
      store_(store),
      userId_(new QLineEdit(this)),
      pin_(new QLineEdit(this)),
      remember_(new QCheckBox(this)) {
    userId_->setObjectName("USER_ID");
    pin_->setObjectName("PIN");
    remember_->setObjectName("REMEMBER");
    for (QLineEdit* field : {userId_, pin_}) {
        field->setFrame(false);
        // Enter in either field confirms as the skin's confirm command does.
        connect(field, &QLineEdit::returnPressed, this, &SkinnedLoginDialog::accept);
    }
    // The box stays hidden until FillLoginFields decides from the settings and the skin.
    remember_->hide();
}

bool SkinnedLoginDialog::Open() {
    const auto skins = platform::SkinsFolder();
    SetPackagePath(skins / kPackageFile);
    SetSkinsFolder(skins);
    SetSkinFile(kSkinFile);
    std::error_code error;
    // The skin file is looked for in the skins folder itself. The error_code overload turns a
    // filesystem error into "missing" instead of an exception.
    if (!std::filesystem::is_regular_file(skins / kSkinFile, error)) {
        done(0);
        return false;
    }
    // skinLoaded_ is set by the LoadSkin override during LoadSkinWindow; both must succeed.
    if (!LoadSkinWindow() || !skinLoaded_) {
        done(0);
        return false;
    }
    setWindowTitle(QString::fromStdString(language::LanguageTable::Instance().Get("APP_NAME")));
    // Runs after the load, so rememberAllowed_ holds the skin's checkbox setting.
    FillLoginFields({userId_, pin_, remember_}, settings_, rememberAllowed_);
    // The remember box in the entry fields' colours, not the style's white on the skin.
    QPalette box = remember_->palette();
    // Copied after the load, so the box takes the colours OnSkinPhoneNumber gave the PIN field.
    box.setColor(QPalette::Base, pin_->palette().color(QPalette::Base));
    box.setColor(QPalette::Text, pin_->palette().color(QPalette::Text));
    remember_->setPalette(box);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The id is kept so timerEvent can tell this timer apart, and accept and reject can stop it.
    repaintTimer_ = startTimer(kRepaintPeriodMs);
    userId_->setFocus();
    return true;
}

bool SkinnedLoginDialog::LoadSkin() {
    skinLoaded_ = SkinnedDialog::LoadSkin();
    return skinLoaded_;
}

void SkinnedLoginDialog::OnSkinText(int, const std::string& name, const std::string&) {
    // These label names are the language keys themselves; other labels keep the skin's text.
    if (name == "USERID_LABEL" || name == "PIN_LABEL" || name == "REMINDME_LABEL") {
        SetLabelText(name, language::LanguageTable::Instance().Get(name));
    }
}

void SkinnedLoginDialog::OnSkinCheckBox(const skin::CheckBoxEntry& entry) {
    remember_->setGeometry(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
    // Only the exact, case-sensitive "TRUE" allows the box.
    rememberAllowed_ = entry.trailing == "TRUE";
}

void SkinnedLoginDialog::OnSkinPhoneNumber(const skin::FieldEntry& entry) {
    // Entry 1 is the user ID and entry 2 the PIN; other numbers are ignored.
    QLineEdit* field = entry.number == 1 ? userId_ : entry.number == 2 ? pin_ : nullptr;
    if (field == nullptr) {
        return;
    }
    field->setGeometry(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
    // The entry's texts: the typeface, its pixel size, the background colour (fifth),
    // and the text colour (the last).
    QFont font = field->font();
    // An empty typeface text keeps the field's current one.
    if (!entry.texts[1].empty()) {
        font.setFamily(QString::fromStdString(entry.texts[1]));
    }
    // Only sizes from 1 to 199 pixels count; "0", "250" or "abc" keep the current size.
    if (const int pixels = QString::fromStdString(entry.texts[2]).toInt();
        pixels > 0 && pixels < 200) {
        font.setPixelSize(pixels);
    }
    field->setFont(font);
    QPalette colours = field->palette();
    // An unreadable colour leaves that palette role as it was.
    if (const auto background = SkinColour(entry.texts[4])) {
        colours.setColor(QPalette::Base, *background);
    }
    if (const auto text = SkinColour(entry.trailing[1])) {
        colours.setColor(QPalette::Text, *text);
    }
    field->setPalette(colours);
}

void SkinnedLoginDialog::OnSkinCommand(int command) {
    if (command == kCommandConfirm) {
        accept();
    } else if (command == kCommandCancel) {
        reject();
    }
}

void SkinnedLoginDialog::timerEvent(QTimerEvent* event) {
    // Timers other than the repaint timer go to the base class.
    if (event->timerId() != repaintTimer_) {
        SkinnedDialog::timerEvent(event);
        return;
    }
    userId_->update();
    pin_->update();
    remember_->update();
}

void SkinnedLoginDialog::accept() {
    if (ConfirmLoginFields(this, {userId_, pin_, remember_}, settings_, store_)) {
        // The timer stops only on success; after a refusal the repaints go on.
        killTimer(repaintTimer_);
        done(1);
    }
}

void SkinnedLoginDialog::reject() {
    // Cancel always stops the repaint timer before closing.
    killTimer(repaintTimer_);
    done(mode_ == 0 ? 100 : 0);
}

}  // namespace dialer::ui
