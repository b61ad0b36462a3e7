/*
 * A QSlider whose groove is a background pixmap and whose handle is a thumb pixmap; it reports
 * moves to the host with scroll codes. Keyboard and page actions map to a code and are reported
 * through a queued call. Mouse drags report kSliderThumbPosition on every move and kSliderEndTrack
 * once on release. The thumb picture is centred on the style's handle rectangle and kept inside
 * the widget. pressed_ selects the second picture while a press that began on the thumb is held.
 */
#include "ui/controls/SkinSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace dialer::ui {

SkinSlider::SkinSlider(QWidget* parent, SkinControlHost* host, int index, std::string name,
                       QPixmap background, QPixmap thumb, QPixmap thumbPressed,
                       Qt::Orientation orientation)
    : QSlider(orientation, parent),
      SkinControl(*this, host, index, std::move(name)),
      background_(std::move(background)),
      thumb_(std::move(thumb)),
      thumbPressed_(std::move(thumbPressed)) {
    // With this range, a page action moves the value by 10 out of 100.
    setRange(0, 100);
    setPageStep(10);
    setMouseTracking(true);
    // Keyboard and page moves reach the window with their scroll codes.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        int code = -1;
        switch (action) {
            case SliderSingleStepAdd:
                code = kSliderLineDown;
                break;
            case SliderSingleStepSub:
                code = kSliderLineUp;
                break;
            case SliderPageStepAdd:
                code = kSliderPageDown;
                break;
            case SliderPageStepSub:
                code = kSliderPageUp;
                break;
            case SliderToMinimum:
                code = kSliderTop;
                break;
            case SliderToMaximum:
                code = kSliderBottom;
                break;
            default:
                // Other actions, including the SliderMove of a mouse drag, are not reported here;
                // mouseMoveEvent reports drags.
                return;
        }
        // The action is triggered before the value moves: report once it has.
        QMetaObject::invokeMethod(
            this, [this, code] { Report(code); }, Qt::QueuedConnection);
    });
}

QRect SkinSlider::ThumbRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The style computes the handle rectangle from the current value and geometry, so the thumb
    // picture follows the value.
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

QRect SkinSlider::ThumbPictureRect() const {
    const QRect thumb = ThumbRect();
    // The logical size is used, so a high-DPI thumb picture is placed by its on-screen size.
    const QSize picture = thumb_.deviceIndependentSize().toSize();
    if (orientation() == Qt::Horizontal) {
        const int left = thumb.center().x() - picture.width() / 2;
        // Example: widget 100 wide, picture 20 wide, handle centre at x 95 gives left 85, clamped
        // to 80. The max with 0 keeps the upper bound valid when the picture is wider than the
        // widget.
        return {std::clamp(left, 0, std::max(0, width() - picture.width())),
                (height() - picture.height()) / 2, picture.width(), picture.height()};
    }
    const int top = thumb.center().y() - picture.height() / 2;
    return {(width() - picture.width()) / 2,
            std::clamp(top, 0, std::max(0, height() - picture.height())), picture.width(),
            picture.height()};
}

void SkinSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
    // Without a pressed picture the normal thumb is drawn even while pressed.
    const QPixmap& thumb = pressed_ && !thumbPressed_.isNull() ? thumbPressed_ : thumb_;
    painter.drawPixmap(ThumbPictureRect().topLeft(), thumb);
}

void SkinSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press on the groove still starts a drag but keeps the normal thumb. Only a press on
        // the thumb picture or the style's handle shows the pressed one.
        pressed_ = ThumbPictureRect().contains(event->position().toPoint()) ||
                   ThumbRect().contains(event->position().toPoint());
        dragging_ = true;
    }
    // The base class still handles the press, e.g. a groove click moves the value; the update
    // redraws the thumb.
    QSlider::mousePressEvent(event);
    update();
}

void SkinSlider::mouseMoveEvent(QMouseEvent* event) {
    // The base class moves the value first, so Report sends the new value. The report is sent on
    // every move during a drag, even when the value is unchanged.
    QSlider::mouseMoveEvent(event);
    if (dragging_) {
        update();
        Report(kSliderThumbPosition);
    } else if (host_ != nullptr) {
        host_->OnSkinMouseOver(name_, event->buttons(), event->position().toPoint());
    }
}

void SkinSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release that ends this widget's drag reports kSliderEndTrack, and only once.
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        pressed_ = false;
        Report(kSliderEndTrack);
        update();
    }
}

void SkinSlider::Report(int code) {
    if (host_ != nullptr) {
        // Without a host nothing is reported. The value sent is the slider's current position.
        host_->OnSkinSliderChanged(name_, code, value());
    }
}

}  // namespace dialer::ui
