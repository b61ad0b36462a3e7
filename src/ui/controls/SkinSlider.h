#pragma once

// A slider (0..100) drawn on a piece of the window's Main picture with a picture thumb,
// and a second thumb picture while the thumb is held.

#include <QPixmap>
#include <QSlider>
#include <string>

#include "ui/controls/SkinControlHost.h"

namespace dialer::ui {

class SkinSlider : public QSlider, public SkinControl {
public:
    SkinSlider(QWidget* parent, SkinControlHost* host, int index, std::string name,
               QPixmap background, QPixmap thumb, QPixmap thumbPressed,
               Qt::Orientation orientation);

    bool IsThumbPressed() const { return pressed_; }
    // Where the thumb picture is drawn.
    QRect ThumbPictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect ThumbRect() const;
    void Report(int code);

    QPixmap background_;
    QPixmap thumb_;
    QPixmap thumbPressed_;
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace dialer::ui
