/*
 * A skinned push button paints one of its four pictures, chosen by ChooseButtonPicture from its
 * toggle, checked, hover, down and enabled state. Hover is tracked here from enter, leave and
 * focus-out events. A click is reported to the host twice: once by skin name, then as the command
 * number index + 1.
 */
#include "ui/controls/SkinButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace dialer::ui {

ButtonPicture ChooseButtonPicture(bool toggle, bool checked, bool hovered, bool down,
                                  bool enabled) {
    if (toggle) {
        return checked ? ButtonPicture::Pressed : ButtonPicture::Normal;
    }
    // For example, a checked non-toggle button shows Pressed until the cursor is over it, then
    // Hover; a disabled button under the cursor also shows Hover.
    if ((checked && !hovered) || down) {
        return ButtonPicture::Pressed;
    }
    if (hovered) {
        return ButtonPicture::Hover;
    }
    return enabled ? ButtonPicture::Normal : ButtonPicture::Disabled;
}

SkinButton::SkinButton(QWidget* parent, SkinControlHost* host, int index, std::string name,
                       std::array<QPixmap, 4> pictures, const QString& tooltip, bool toggle)
    : QAbstractButton(parent),
      SkinControl(*this, host, index, std::move(name)),
      pictures_(std::move(pictures)),
      toggle_(toggle) {
    setAccessibleName(tooltip.isEmpty() ? objectName() : tooltip);
    setToolTip(tooltip);
    setCheckable(toggle);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (host_ != nullptr) {
            host_->OnSkinButtonClicked(name_);
            // Index 0 becomes command 1, matching the skin's 1-based entry numbers.
            host_->OnSkinCommand(index_ + 1);
        }
    });
}

ButtonPicture SkinButton::ShownPicture() const {
    return ChooseButtonPicture(toggle_, isChecked(), hovered_, isDown(), isEnabled());
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pictures_[static_cast<std::size_t>(ShownPicture())]);
}

void SkinButton::enterEvent(QEnterEvent*) {
    // A drag that started elsewhere does not light the button up.
    if (!(QApplication::mouseButtons() & Qt::LeftButton) || isDown()) {
        SetHovered(true);
    }
}

void SkinButton::leaveEvent(QEvent*) {
    SetHovered(false);
}

void SkinButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    // Mouse-over reports go to the host only while the left button is up.
    if (!(event->buttons() & Qt::LeftButton) && host_ != nullptr) {
        host_->OnSkinMouseOver(name_, event->buttons(), event->position().toPoint());
    }
}

void SkinButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    SetHovered(false);
}

void SkinButton::nextCheckState() {
    // A toggle flips on each click; a plain button keeps its check state.
    if (toggle_) {
        setChecked(!isChecked());
    }
}

void SkinButton::SetHovered(bool hovered) {
    if (hovered_ != hovered) {
        hovered_ = hovered;
        update();
    }
}

}  // namespace dialer::ui
