#pragma once

// A text on a piece of the window's Main picture. A text longer than the label holds
// scrolls one character every 150 ms, followed by " ** " and the text again.

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QWidget>
#include <string>

#include "ui/controls/SkinControlHost.h"

namespace dialer::ui {

class SkinLabel : public QWidget, public SkinControl {
public:
    static constexpr int kScrollPeriodMs = 150;

    SkinLabel(QWidget* parent, SkinControlHost* host, int index, std::string name,
              QPixmap background, const QFont& font, QColor colour, Qt::Alignment alignment);

    void SetText(const QString& text);
    const QString& Text() const { return text_; }
    void SetLabelFont(const QFont& font);

    // How many characters fit: twice the width over the width of a "W".
    int Capacity() const { return capacity_; }
    bool IsScrolling() const { return scrolling_; }
    // The text as it is drawn now: from the scroll offset on, and while scrolling
    // continued with " ** " and the text until it fills the capacity.
    QString ShownText() const;
    // One step of the scroll timer.
    void Tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Recompute();

    QPixmap background_;
    QColor colour_;
    Qt::Alignment alignment_;
    QString text_;
    int capacity_ = 0;
    int offset_ = 0;
    bool scrolling_ = false;
    QBasicTimer timer_;
};

}  // namespace dialer::ui
