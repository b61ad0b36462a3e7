#pragma once

// A push button drawn from four pictures cut from the window's Main, Over, Down and
// Disabled pictures. A toggle button stays pressed while it is checked.

#include <QAbstractButton>
#include <QPixmap>
#include <array>
#include <string>

#include "ui/controls/SkinControlHost.h"

namespace dialer::ui {

enum class ButtonPicture { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

// The picture a button shows, first match wins: a toggle shows pressed exactly while
// checked; a checked button that is not hovered, and a button being pressed, show pressed;
// then hover, then disabled, then normal.
ButtonPicture ChooseButtonPicture(bool toggle, bool checked, bool hovered, bool down, bool enabled);

class SkinButton : public QAbstractButton, public SkinControl {
public:
    // pictures: normal, hover, pressed, disabled.
    SkinButton(QWidget* parent, SkinControlHost* host, int index, std::string name,
               std::array<QPixmap, 4> pictures, const QString& tooltip, bool toggle);

    bool IsHovered() const { return hovered_; }
    ButtonPicture ShownPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override;

private:
    void SetHovered(bool hovered);

    std::array<QPixmap, 4> pictures_;
    bool toggle_;
    bool hovered_ = false;
};

}  // namespace dialer::ui
