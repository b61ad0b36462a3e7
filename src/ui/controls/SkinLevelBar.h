#pragma once

// A bar filled in proportion to a percentage, from the window's Down picture over a piece
// of its Main picture; a click or drag sets the value from the pointer's position.

#include <QPixmap>
#include <QWidget>
#include <string>

#include "ui/controls/SkinControlHost.h"

namespace dialer::ui {

class SkinLevelBar : public QWidget, public SkinControl {
public:
    SkinLevelBar(QWidget* parent, SkinControlHost* host, int index, std::string name,
                 QPixmap background, QPixmap fill, const QString& tooltip, bool alongHeight);

    int Value() const { return value_; }
    void SetValue(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetFromPoint(QPoint point);

    QPixmap background_;
    QPixmap fill_;
    bool alongHeight_;
    int value_ = 0;
    bool dragging_ = false;
};

}  // namespace dialer::ui
