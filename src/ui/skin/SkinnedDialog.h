#pragma once

// The common base of the dialer's windows: a frameless dialog whose whole look comes
// from a skin. It unpacks the skin package (the main window only), reads the window's
// definition file, loads the five window pictures, cuts the outline from the mask,
// builds the skinned controls, and hands the entries only the window understands to
// the window's own handlers.

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/controls/SkinControlHost.h"
#include "ui/skin/SkinDefinition.h"

class QMenu;

namespace dialer::ui {

class SkinButton;
class SkinLabel;
class SkinSlider;
class SkinLevelBar;

class SkinnedDialog : public QDialog, public SkinControlHost {
public:
    explicit SkinnedDialog(QWidget* parent = nullptr);
    ~SkinnedDialog() override;

    void SetPackagePath(std::filesystem::path package) { package_ = std::move(package); }
    void SetSkinsFolder(std::filesystem::path folder) { skinsFolder_ = std::move(folder); }
    void SetSkinFile(std::string name) { skinFile_ = std::move(name); }
    void SetUnpack(bool unpack) { unpack_ = unpack; }

    // Checks the package, unpacks it (main window) and loads the language file, then
    // LoadSkin. On failure shows "Error to load skin" and ends the dialog with 0.
    bool LoadSkinWindow();
    // Reads the definition file and builds the window; false when it holds no mask.
    virtual bool LoadSkin();
    virtual void ApplyMaskRegion(const QImage& mask);

    // Controls by skin name (case-sensitive; every control of the name is affected).
    void SetLabelText(const std::string& name, const std::string& text);
    void ShowLabel(const std::string& name, bool show);
    void SetSliderPos(const std::string& name, int position);

    // Shown with the context menu request (right click) at the pointer.
    void SetContextMenu(QMenu* menu) { contextMenu_ = menu; }

    const skin::ServiceTexts& Service() const { return service_; }
    const std::vector<std::filesystem::path>& UnpackedFiles() const { return unpacked_; }
    const std::vector<SkinButton*>& Buttons() const { return buttons_; }
    const std::vector<SkinLabel*>& Labels() const { return labels_; }
    const std::vector<SkinSlider*>& Sliders() const { return sliders_; }
    const std::vector<SkinLevelBar*>& LevelBars() const { return levelBars_; }

    // The skin's folder-relative picture at the screen's scale: "name@2x.ext" on a screen
    // whose scale is above 1 when the skin has it. A missing or unreadable file gives a
    // null pixmap.
    static QPixmap LoadPicture(const std::filesystem::path& folder, const std::string& name,
                               qreal scale);

    // Notifications of the controls and handlers of the window's own entries; the base
    // versions do nothing.
    virtual void OnSkinCheckBox(const skin::CheckBoxEntry& entry);
    virtual void OnSkinText(int index, const std::string& name, const std::string& lastText);
    virtual void OnSkinPhoneNumber(const skin::FieldEntry& entry);
    virtual void OnSkinControl(const skin::FieldEntry& entry);
    virtual void OnSkinMenuItem(const skin::MenuEntry& entry);
    void OnSkinButtonClicked(const std::string& name) override;
    void OnSkinCommand(int command) override;
    void OnSkinSliderChanged(const std::string& name, int code, int position) override;
    void OnSkinLabelClicked(const std::string& name) override;
    void OnSkinMouseOver(const std::string& name, Qt::MouseButtons keys, QPoint point) override;

protected:
    // An error message with the application name as caption; windows and tests may route
    // it elsewhere.
    virtual void ShowSkinError(const std::string& text);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RemoveControls();
    void CreateControls(const skin::SkinDefinition& skin);
    QPixmap Cut(const QPixmap& picture, const skin::SkinRect& rect) const;

    std::filesystem::path package_;
    std::filesystem::path skinsFolder_;
    std::string skinFile_;
    bool unpack_ = false;

    QPixmap main_, over_, down_, disabled_;
    QImage mask_;
    skin::ServiceTexts service_;
    std::vector<std::filesystem::path> unpacked_;
    std::vector<SkinButton*> buttons_;
    std::vector<SkinLabel*> labels_;
    std::vector<SkinSlider*> sliders_;
    std::vector<SkinLevelBar*> levelBars_;
    QMenu* contextMenu_ = nullptr;
    QPoint dragOffset_;
    bool draggingWindow_ = false;
};

}  // namespace dialer::ui
