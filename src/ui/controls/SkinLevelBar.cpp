/*
 * Shows a percentage as part of a fill pixmap drawn over a background pixmap, and lets the pointer
 * set it. A left press sets the value from the press position and starts a drag. Moves inside the
 * widget keep setting it until the left button is released. Moves outside a drag go to the host as
 * hover reports instead. Every change passes through SetValue, which clamps the value and
 * schedules paintEvent.
 */
#include "ui/controls/SkinLevelBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace dialer::ui {

SkinLevelBar::SkinLevelBar(QWidget* parent, SkinControlHost* host, int index, std::string name,
                           QPixmap background, QPixmap fill, const QString& tooltip,
                           bool alongHeight)
    : QWidget(parent),
      SkinControl(*this, host, index, std::move(name)),
      background_(std::move(background)),
      fill_(std::move(fill)),
      alongHeight_(alongHeight) {
    setAccessibleName(tooltip.isEmpty() ? objectName() : tooltip);
    setToolTip(tooltip);
    setMouseTracking(true);
}

void SkinLevelBar::SetValue(int percent) {
    // Out-of-range input is clamped, e.g. 130 gives 100 and -5 gives 0.
    value_ = std::clamp(percent, 0, 100);
    update();
}

void SkinLevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
    // The fill grows from the top or left edge: with a height of 40 and a value of 25 it covers
    // the top 10 pixels.
    const QRect filled = alongHeight_ ? QRect(0, 0, width(), height() * value_ / 100)
                                      : QRect(0, 0, width() * value_ / 100, height());
    // The source rectangle is in device pixels, so the same region of the fill picture is copied
    // unstretched. At scale 2 a 50x20 fill reads 100x40 source pixels.
    const qreal scale = fill_.devicePixelRatio();
    painter.drawPixmap(filled, fill_,
                       QRectF(filled.x() * scale, filled.y() * scale, filled.width() * scale,
                              filled.height() * scale));
}

void SkinLevelBar::SetFromPoint(QPoint point) {
    // A zero size skips the division. A press at x 50 on a 200-wide bar gives 50 * 100 / 200 = 25.
    const int size = alongHeight_ ? height() : width();
    if (size > 0) {
        SetValue((alongHeight_ ? point.y() : point.x()) * 100 / size);
    }
}

void SkinLevelBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetFromPoint(event->position().toPoint());
        dragging_ = true;
    }
}

void SkinLevelBar::mouseMoveEvent(QMouseEvent* event) {
    // During a drag, points outside the widget are ignored, so the value stays at the last inside
    // position; drag moves are not reported to the host.
    if (dragging_ && rect().contains(event->position().toPoint())) {
        SetFromPoint(event->position().toPoint());
    } else if (!dragging_ && host_ != nullptr) {
        host_->OnSkinMouseOver(name_, event->buttons(), event->position().toPoint());
    }
}

void SkinLevelBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A left release ends the drag wherever the pointer is.
        dragging_ = false;
    }
}

}  // namespace dialer::ui
