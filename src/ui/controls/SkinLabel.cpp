/*
 * Draws a text over a background pixmap and scrolls it when it does not fit. Recompute derives the
 * capacity from the width and the font, resets the scroll, and starts or stops the timer. It runs
 * on construction, on new text, on a new font and on every resize. Each timer tick moves the
 * offset by one, and paintEvent draws ShownText, left-aligned while scrolling. A left click
 * reports the label's name to the host.
 */
#include "ui/controls/SkinLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace dialer::ui {

SkinLabel::SkinLabel(QWidget* parent, SkinControlHost* host, int index, std::string name,
                     QPixmap background, const QFont& font, QColor colour, Qt::Alignment alignment)
    : QWidget(parent),
      SkinControl(*this, host, index, std::move(name)),
      background_(std::move(background)),
      colour_(colour),
      alignment_(alignment) {
    QWidget::setFont(font);
    Recompute();
}

void SkinLabel::SetText(const QString& text) {
    text_ = text;
    setAccessibleName(text.isEmpty() ? objectName() : text);
    Recompute();
}

void SkinLabel::SetLabelFont(const QFont& font) {
    QWidget::setFont(font);
    Recompute();
}

void SkinLabel::Recompute() {
    // Capacity is twice the width over a "W": a 100-pixel label with a 10-pixel "W" holds 2 * 100
    // / 10 = 20 characters. A zero advance gives capacity 0, so any non-empty text scrolls.
    const int letter = QFontMetrics(font()).horizontalAdvance(QLatin1Char('W'));
    capacity_ = letter > 0 ? 2 * width() / letter : 0;
    offset_ = 0;
    // Empty text never scrolls. A text exactly as long as the capacity stands still.
    scrolling_ = capacity_ < text_.size();
    if (scrolling_) {
        timer_.start(kScrollPeriodMs, this);
    } else {
        timer_.stop();
    }
    update();
}

QString SkinLabel::ShownText() const {
    QString shown = text_.mid(offset_);
    if (scrolling_) {
        // Each pass adds at least the four-character separator, so the loop ends. For "ABC" at
        // offset 3 the shown text is empty and grows to " ** ABC".
        while (shown.size() < capacity_) {
            shown += QStringLiteral(" ** ") + text_;
        }
    }
    return shown;
}

void SkinLabel::Tick() {
    // The offset runs from 0 to the text's length inclusive, so "ABC" shows offsets 0, 1, 2 and 3
    // before wrapping to 0. The last step starts the view on the separator.
    if (++offset_ > text_.size()) {
        offset_ = 0;
    }
    update();
}

void SkinLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
    painter.setFont(font());
    painter.setPen(colour_);
    // The stored alignment gives only its horizontal bits, and only when not scrolling; the text
    // is always centred vertically.
    const Qt::Alignment alignment =
        (scrolling_ ? Qt::AlignLeft : alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    painter.drawText(rect(), static_cast<int>(alignment | Qt::TextSingleLine), ShownText());
}

void SkinLabel::timerEvent(QTimerEvent* event) {
    // Other timers' events are ignored here.
    if (event->timerId() == timer_.timerId()) {
        Tick();
    }
}

void SkinLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && host_ != nullptr) {
        host_->OnSkinLabelClicked(name_);
    }
}

void SkinLabel::resizeEvent(QResizeEvent*) {
    Recompute();
}

}  // namespace dialer::ui
