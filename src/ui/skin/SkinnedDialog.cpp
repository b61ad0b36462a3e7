/*
 * Turns a skin package and definition file into a working window. LoadSkinWindow checks the
 * package, unpacks it when asked, and calls LoadSkin. LoadSkin reads the definition, loads the
 * window pictures and mask, and fixes the size and outline. CreateControls then builds buttons,
 * labels, sliders and level bars from pieces of those pictures, and passes the remaining entry
 * kinds to virtual handlers for derived windows. Unpacked files are kept in unpacked_ until the
 * destructor removes them.
 */
#include "ui/skin/SkinnedDialog.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cstdio>

#include "language/LanguageFile.h"
#include "language/LanguageTable.h"
#include "platform/qt/MessageBox.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/controls/SkinLevelBar.h"
#include "ui/controls/SkinSlider.h"
#include "ui/skin/SkinMask.h"
#include "ui/skin/SkinPackage.h"

namespace dialer::ui {
namespace {

constexpr const char* kErrorToLoadSkin = "Error to load skin";

std::string Text(const std::string& key, const char* fallback) {
    std::string text = language::LanguageTable::Instance().Get(key);
    return text.empty() ? fallback : text;
}

// A file that will not open or does not decode gives a null image, which callers treat as "no
// picture".
QImage ReadImage(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    QImage image;
    if (file.open(QIODevice::ReadOnly)) {
        image.loadFromData(file.readAll());
    }
    return image;
}

// Starts from the default font and overrides only what the entry sets: an empty face keeps the
// family, a height of 0 keeps the size, and a negative height is used by its absolute value, so
// -12 and 12 both give 12 px.
QFont LabelFont(const skin::LabelEntry& entry) {
    QFont font;  // the application's default font
    if (!entry.fontFace.empty()) {
        font.setFamily(QString::fromStdString(entry.fontFace));
    }
    if (entry.fontHeight != 0) {
        font.setPixelSize(std::abs(entry.fontHeight));
    }
    font.setWeight(entry.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(entry.italic);
    return font;
}

Qt::Alignment LabelAlignment(skin::TextAlignment alignment) {
    switch (alignment) {
        case skin::TextAlignment::Center:
            return Qt::AlignHCenter;
        case skin::TextAlignment::Right:
            return Qt::AlignRight;
        case skin::TextAlignment::Left:
            break;
    }
    return Qt::AlignLeft;
}

QRect ToQRect(const skin::SkinRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

}  // namespace

// Frameless because the skin draws the whole window; opaque painting means paintEvent must cover
// every pixel, which it does with the main picture or the window colour.
SkinnedDialog::SkinnedDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SkinnedDialog::~SkinnedDialog() {
    skin::DeleteUnpackedFiles(unpacked_);
}

// The package must be a regular file even when unpack_ is false. Only an unpacking window writes
// the skin files and then loads the language file, so other windows rely on files already there.
// LoadSkin's result is not checked: a skin without a mask still counts as loaded.
bool SkinnedDialog::LoadSkinWindow() {
    // No parent window, since this one is not usable yet; done(0) ends the dialog with result 0
    // before false is returned.
    const auto fail = [this] {
        platform::ShowMessageBox(nullptr, kErrorToLoadSkin, "", platform::MessageIcon::Error);
        done(0);
        return false;
    };
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(package_, ignored)) {
        return fail();
    }
    if (unpack_) {
        std::string error;
        if (!skin::UnpackSkinPackage(package_, skinsFolder_, unpacked_, &error)) {
            std::fprintf(stderr, "dialer: %s\n", error.c_str());
            return fail();
        }
        language::LoadLanguageFile(skinsFolder_);
    }
    LoadSkin();
    return true;
}

QPixmap SkinnedDialog::LoadPicture(const std::filesystem::path& folder, const std::string& name,
                                   qreal scale) {
    if (name.empty()) {
        return {};
    }
    if (scale > 1.0) {
        const std::filesystem::path plain(name);
        const auto doubled = folder / plain.parent_path() /
                             (plain.stem().string() + "@2x" + plain.extension().string());
        const QImage image = ReadImage(doubled);
        if (!image.isNull()) {
            QPixmap picture = QPixmap::fromImage(image);
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return QPixmap::fromImage(ReadImage(folder / name));
}

// Picture names are relative to the definition file's own folder, not to skinsFolder_. Old
// controls are removed first so a reload does not stack a second set.
bool SkinnedDialog::LoadSkin() {
    RemoveControls();
    const auto file = skinsFolder_ / skinFile_;
    const auto folder = file.parent_path();
    const skin::SkinDefinition skin = skin::ReadSkinDefinition(file);
    const qreal scale = devicePixelRatioF();
    main_ = LoadPicture(folder, skin.screen.main, scale);
    mask_ = skin.screen.mask.empty() ? QImage() : ReadImage(folder / skin.screen.mask);
    over_ = LoadPicture(folder, skin.screen.over, scale);
    down_ = LoadPicture(folder, skin.screen.down, scale);
    disabled_ = LoadPicture(folder, skin.screen.disabled, scale);
    // The mask decides the window size; without one the main picture's device-independent size is
    // used, so a 400x300 @2x picture gives a 200x150 window. With neither, the size stays as it
    // was.
    if (!mask_.isNull()) {
        setFixedSize(mask_.size());
    } else if (!main_.isNull()) {
        setFixedSize(main_.deviceIndependentSize().toSize());
    }
    ApplyMaskRegion(mask_);
    service_ = skin.service;
    CreateControls(skin);
    update();
    return !mask_.isNull();
}

// An empty region would leave no visible window, so the error is shown and the mask cleared,
// keeping the full rectangle visible.
void SkinnedDialog::ApplyMaskRegion(const QImage& mask) {
    const QRegion region = BuildMaskRegion(mask);
    if (region.isEmpty()) {
        ShowSkinError(Text("IDS_SKIN_ERROR_1", "The skin's mask picture holds no window."));
        clearMask();
    } else {
        // Setting a mask cannot fail here, so IDS_SKIN_ERROR_2 has no cause on this system.
        setMask(region);
    }
    update();
}

void SkinnedDialog::ShowSkinError(const std::string& text) {
    platform::ShowMessageBox(this, text, language::LanguageTable::Instance().Get("APP_NAME"),
                             platform::MessageIcon::Error);
}

// The rectangle is in window units and is scaled by the picture's ratio: (10,20,30,40) on a @2x
// picture copies pixels (20,40,60,80), and the piece keeps ratio 2 so it draws at 30x40. A
// rectangle wholly outside gives a null pixmap.
QPixmap SkinnedDialog::Cut(const QPixmap& picture, const skin::SkinRect& rect) const {
    // Only the part inside the picture: a rectangle beyond it (a broken or hostile skin)
    // costs no memory, and the window shows through where the piece is missing.
    const qreal scale = picture.devicePixelRatio();
    const QRect inside =
        QRectF(rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale)
            .toRect()
            .intersected(picture.rect());
    if (inside.isEmpty()) {
        return {};
    }
    QPixmap piece = picture.copy(inside);
    piece.setDevicePixelRatio(scale);
    return piece;
}

// Only direct children of the four skinned control types are deleted; other child widgets stay.
// The lists are cleared because their pointers now dangle.
void SkinnedDialog::RemoveControls() {
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (dynamic_cast<SkinButton*>(control) || dynamic_cast<SkinLabel*>(control) ||
            dynamic_cast<SkinSlider*>(control) || dynamic_cast<SkinLevelBar*>(control)) {
            delete control;
        }
    }
    buttons_.clear();
    labels_.clear();
    sliders_.clear();
    levelBars_.clear();
}

// The four control kinds are built first, so the handlers called afterwards can already reach
// every control through Buttons(), Labels() and the other lists.
void SkinnedDialog::CreateControls(const skin::SkinDefinition& skin) {
    const auto folder = (skinsFolder_ / skinFile_).parent_path();
    const qreal scale = devicePixelRatioF();
    for (const auto& entry : skin.buttons) {
        const QString tooltip =
            entry.tooltipKey.empty()
                ? QString()
                : QString::fromStdString(language::LanguageTable::Instance().Get(entry.tooltipKey));
        auto* button = new SkinButton(this, this, entry.index, entry.name,
                                      {Cut(main_, entry.rect), Cut(over_, entry.rect),
                                       Cut(down_, entry.rect), Cut(disabled_, entry.rect)},
                                      tooltip, entry.toggle);
        button->setGeometry(ToQRect(entry.rect));
        button->show();
        buttons_.push_back(button);
    }
    for (const auto& entry : skin.labels) {
        // Red is the lowest byte, then green, then blue: 0x0000FF gives pure red and 0xFF0000 pure
        // blue; higher bits are ignored.
        const QColor colour(static_cast<int>(entry.colour & 0xFF),
                            static_cast<int>((entry.colour >> 8) & 0xFF),
                            static_cast<int>((entry.colour >> 16) & 0xFF));
        auto* label = new SkinLabel(this, this, entry.index, entry.name, Cut(main_, entry.rect),
                                    LabelFont(entry), colour, LabelAlignment(entry.alignment));
        label->setGeometry(ToQRect(entry.rect));
        label->SetText(QString::fromStdString(entry.initialText));
        label->show();
        labels_.push_back(label);
        OnSkinText(entry.index, entry.name, entry.lastText);
    }
    for (const auto& entry : skin.sliders) {
        auto* slider = new SkinSlider(this, this, entry.index, entry.name, Cut(main_, entry.rect),
                                      LoadPicture(folder, entry.thumbPicture, scale),
                                      LoadPicture(folder, entry.thumbPressedPicture, scale),
                                      entry.horizontal ? Qt::Horizontal : Qt::Vertical);
        slider->setGeometry(ToQRect(entry.rect));
        slider->setValue(entry.position);
        slider->show();
        sliders_.push_back(slider);
    }
    for (const auto& entry : skin.levelBars) {
        auto* bar = new SkinLevelBar(this, this, entry.index, entry.name, Cut(main_, entry.rect),
                                     Cut(down_, entry.rect), QString::fromStdString(entry.tooltip),
                                     entry.alongHeight);
        bar->setGeometry(ToQRect(entry.rect));
        bar->show();
        levelBars_.push_back(bar);
    }
    for (const auto& entry : skin.phoneNumbers) {
        OnSkinPhoneNumber(entry);
    }
    for (const auto& entry : skin.controls) {
        OnSkinControl(entry);
    }
    for (const auto& entry : skin.menus) {
        OnSkinMenuItem(entry);
    }
    for (const auto& entry : skin.checkBoxes) {
        OnSkinCheckBox(entry);
    }
}

void SkinnedDialog::SetLabelText(const std::string& name, const std::string& text) {
    for (SkinLabel* label : labels_) {
        if (label->Name() == name) {
            label->SetText(QString::fromStdString(text));
        }
    }
}

void SkinnedDialog::ShowLabel(const std::string& name, bool show) {
    for (SkinLabel* label : labels_) {
        if (label->Name() == name) {
            label->setVisible(show);
        }
    }
}

void SkinnedDialog::SetSliderPos(const std::string& name, int position) {
    for (SkinSlider* slider : sliders_) {
        if (slider->Name() == name) {
            slider->setValue(position);
        }
    }
}

void SkinnedDialog::OnSkinCheckBox(const skin::CheckBoxEntry&) {}
void SkinnedDialog::OnSkinText(int, const std::string&, const std::string&) {}
void SkinnedDialog::OnSkinPhoneNumber(const skin::FieldEntry&) {}
void SkinnedDialog::OnSkinControl(const skin::FieldEntry&) {}
void SkinnedDialog::OnSkinMenuItem(const skin::MenuEntry&) {}
void SkinnedDialog::OnSkinButtonClicked(const std::string&) {}
void SkinnedDialog::OnSkinCommand(int) {}
void SkinnedDialog::OnSkinSliderChanged(const std::string&, int, int) {}
void SkinnedDialog::OnSkinLabelClicked(const std::string&) {}
void SkinnedDialog::OnSkinMouseOver(const std::string&, Qt::MouseButtons, QPoint) {}

// The pixmap keeps its device pixel ratio, so a @2x main picture fills the window exactly.
void SkinnedDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (main_.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
    } else {
        painter.drawPixmap(0, 0, main_);
    }
}

void SkinnedDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The compositor moves the window where it can (also on Wayland); else we follow the
    // pointer ourselves.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    // Fallback drag keeps the pointer's offset from the frame: pointer (500,300) and frame
    // (400,250) give (100,50), so a pointer at (520,310) moves the window to (420,260).
    draggingWindow_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinnedDialog::mouseMoveEvent(QMouseEvent* event) {
    if (draggingWindow_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
}

void SkinnedDialog::mouseReleaseEvent(QMouseEvent*) {
    draggingWindow_ = false;
}

void SkinnedDialog::contextMenuEvent(QContextMenuEvent* event) {
    // Without a menu the request is ignored; the menu is not owned or deleted here.
    if (contextMenu_ != nullptr) {
        contextMenu_->popup(event->globalPos());
    }
}

}  // namespace dialer::ui
