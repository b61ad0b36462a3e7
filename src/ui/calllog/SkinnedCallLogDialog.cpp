/*
 * Builds the call log window from calllog_skin.ini on top of SkinnedDialog. OnSkinControl creates
 * the list for the control entry numbered 1, and OnSkinCommand maps the skin's button commands to
 * close, delete and minimise. LoadSkinFrom fails unless the list exists after LoadSkin, so the
 * caller can fall back to the plain window. done saves the list before the dialog closes.
 */
#include "ui/calllog/SkinnedCallLogDialog.h"

#include <QColor>

#include <charconv>
#include <optional>
#include <system_error>

#include "ui/WindowTexts.h"

namespace dialer::ui {
namespace {

constexpr const char* kDefinitionFile = "calllog_skin.ini";
constexpr int kCommandClose = 1;
constexpr int kCommandDeleteAll = 2;
constexpr int kCommandDeleteOne = 3;
constexpr int kCommandMinimise = 4;

// A decimal colour value of the skin: red in the low byte, then green, then blue. Nothing
// for a text that is not such a value.
std::optional<QColor> SkinColour(const std::string& text) {
    // For example, 255 gives pure red and 65280 pure green; a sign, trailing text or a value above
    // 0xFFFFFF gives nothing.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFFFF) {
        return std::nullopt;
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace

SkinnedCallLogDialog::SkinnedCallLogDialog(std::filesystem::path file,
                                           const settings::DialerFlags& flags, QWidget* parent)
    : SkinnedDialog(parent), file_(std::move(file)), flags_(flags) {}

bool SkinnedCallLogDialog::LoadSkinFrom(const std::filesystem::path& skinsFolder) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(skinsFolder / kDefinitionFile, error)) {
        return false;
    }
    SetSkinsFolder(skinsFolder);
    SetSkinFile(kDefinitionFile);
    if (!LoadSkin() || list_ == nullptr) {
        return false;  // no outline or no list: the plain window serves instead
    }
    setWindowTitle(LanguageText("CALL_LOG_TITLE", "Call log"));
    return true;
}

void SkinnedCallLogDialog::OnSkinControl(const skin::FieldEntry& entry) {
    // Only the first entry numbered 1 creates the list; later entries with that number are
    // ignored.
    if (entry.number != 1 || list_ != nullptr) {
        return;
    }
    list_ = new CallLogList(
        file_, flags_,
        [this](const std::string& number) {
            chosen_ = number;
            done(QDialog::Accepted);
        },
        this);
    list_->setGeometry(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
    // The entry's sixth text holds the background colour and its second trailing value the text
    // colour; only the colours that parse change the palette.
    const auto background = SkinColour(entry.texts[5]);
    const auto text = SkinColour(entry.trailing[1]);
    QPalette palette = list_->palette();
    if (background) {
        palette.setColor(QPalette::Base, *background);
        palette.setColor(QPalette::AlternateBase, *background);
    }
    if (text) {
        palette.setColor(QPalette::Text, *text);
    }
    list_->setPalette(palette);
    if (background && text) {
        // The headings in the list's colours, set off by a thin line.
        list_->setStyleSheet(QString("QTreeView { border: none; }"
                                     "QHeaderView::section { background: %1; color: %2;"
                                     " border: none; border-bottom: 1px solid %3;"
                                     " padding: 3px 4px; font-weight: bold; }")
                                 .arg(background->name(), text->name(), text->darker(160).name()));
        // Refitted after the style sheet, because the bold headings can need wider columns.
        list_->FitColumns();
    }
    list_->show();
}

void SkinnedCallLogDialog::OnSkinCommand(int command) {
    // Delete commands do nothing while there is no list; close and minimise work regardless.
    if (command == kCommandClose) {
        done(QDialog::Accepted);
    } else if (command == kCommandDeleteAll && list_ != nullptr) {
        list_->DeleteAll();
    } else if (command == kCommandDeleteOne && list_ != nullptr) {
        list_->DeleteSelected();
    } else if (command == kCommandMinimise) {
        showMinimized();
    }
}

void SkinnedCallLogDialog::done(int result) {
    // list_ is null when the skin placed no list.
    if (list_ != nullptr) {
        list_->SaveOnce();  // every way of closing writes the list back
    }
    SkinnedDialog::done(result);
}

}  // namespace dialer::ui
