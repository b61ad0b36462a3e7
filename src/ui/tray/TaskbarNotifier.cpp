/*
 * A frameless, always-on-top card that slides in from the taskbar's edge, waits and slides back.
 * Show picks the edge and a start point just off the work area and starts the show timer. Each
 * OnTimer tick moves the card one step_ nearer its target, then the stay timer runs, then the hide
 * timer moves it back to start_, and Hide returns state_ to kHidden. Timers come through
 * NotifierTimers: given ones, or OwnTimers, whose Qt events timerEvent maps back to the notifier's
 * ids.
 */
#include "ui/tray/TaskbarNotifier.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimerEvent>

namespace dialer::ui {

// The window's own timers: Qt timers keyed by the notifier's ids.
class CTaskbarNotifier::OwnTimers final : public NotifierTimers {
public:
    explicit OwnTimers(QObject& owner) : owner_(owner) {}
    // Starting a running id replaces its Qt timer, so Start also restarts.
    void Start(int id, int periodMs) override {
        Stop(id);
        running_[id] = owner_.startTimer(periodMs, Qt::PreciseTimer);
    }
    void Stop(int id) override {
        if (const auto found = running_.find(id); found != running_.end()) {
            owner_.killTimer(found->second);
            running_.erase(found);
        }
    }
    // A Qt timer this object did not start maps to 0.
    int IdOf(int qtTimer) const {
        for (const auto& [id, timer] : running_) {
            if (timer == qtTimer) {
                return id;
            }
        }
        return 0;
    }

private:
    QObject& owner_;
    std::map<int, int> running_;  // our id -> Qt's timer id
};

// Only colour channels are compared, not alpha. A row with the cut colour at x 0–1, kept pixels at
// 2–5 and the cut colour at 6 adds the rectangle (2, y, 4, 1).
QRegion NotifierRegion(const QImage& picture, QColor transparent) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb cut = transparent.rgb() & RGB_MASK;
    QRegion region;
    // Row by row, each run of kept pixels as one rectangle.
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            while (x < image.width() && (row[x] & RGB_MASK) == cut) {
                ++x;
            }
            const int start = x;
            while (x < image.width() && (row[x] & RGB_MASK) != cut) {
                ++x;
            }
            if (x > start) {
                region += QRect(start, y, x - start, 1);
            }
        }
    }
    return region;
}

CTaskbarNotifier::CTaskbarNotifier(NotifierTimers* timers, std::function<void()> clicked)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ownTimers_(timers == nullptr ? std::make_unique<OwnTimers>(*this) : nullptr),
      timers_(timers == nullptr ? ownTimers_.get() : timers),
      clicked_(std::move(clicked)),
      screenAreas_([] {
          const QScreen* screen = QGuiApplication::primaryScreen();
          // With no primary screen, a 1024x768 screen whose work area is all of it is assumed,
          // which makes Show choose the bottom edge.
          return screen == nullptr ? std::pair{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)}
                                   : std::pair{screen->availableGeometry(), screen->geometry()};
      }) {
    setObjectName("TaskbarNotifier");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::PointingHandCursor);
    // 90 tenths gives 9 pt; normal text is plain, and hover text is underlined (style bit 4).
    SetTextFont("Arial", 90, 0, 4);
}

CTaskbarNotifier::~CTaskbarNotifier() {
    for (const int id : {kShowTimer, kStayTimer, kHideTimer}) {
        timers_->Stop(id);
    }
}

void CTaskbarNotifier::SetSkin(const QImage& picture, std::optional<QColor> transparent,
                               QSize sizeWithoutPicture) {
    // Stored as RGB32, so any alpha is dropped; the size follows the picture, or the given size
    // when the picture is null.
    picture_ = QPixmap::fromImage(picture.convertToFormat(QImage::Format_RGB32));
    const QSize size = picture.isNull() ? sizeWithoutPicture : picture.size();
    setFixedSize(size);
    if (picture.isNull()) {  // the card's rounded outline
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 10, 10);
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    } else if (transparent) {
        setMask(NotifierRegion(picture, *transparent));
    } else {
        clearMask();
    }
}

void CTaskbarNotifier::SetTextFont(const QString& face, int pointSize, int normalStyle,
                                   int hoverStyle) {
    // Style bits: 1 bold, 2 italic, 4 underline; style 5 gives bold, underlined text.
    const auto make = [&](int style) {
        QFont font(face);
        font.setPointSizeF(pointSize / 10.0);  // tenths of a point
        font.setWeight((style & 1) != 0 ? QFont::Bold : QFont::Normal);
        font.setItalic((style & 2) != 0);
        font.setUnderline((style & 4) != 0);
        return font;
    };
    normalFont_ = make(normalStyle);
    hoverFont_ = make(hoverStyle);
}

void CTaskbarNotifier::SetTextColour(QColor normal, QColor hover) {
    normalColour_ = normal;
    hoverColour_ = hover;
}

// The fully shown corner of the work area next to the edge. With work area (0,0,1920,1040) and a
// 260x110 card on the bottom edge it is (1660,930).
QPoint CTaskbarNotifier::ShownPosition() const {
    const QRect& work = workArea_;
    switch (edge_) {
        case Edge::Right:
            return {work.x() + work.width() - width(), work.y() + work.height() - height()};
        case Edge::Left:
            return {work.x(), work.y() + work.height() - height()};
        case Edge::Top:
            return {work.x() + work.width() - width(), work.y()};
        case Edge::Bottom:
            break;
    }
    return {work.x() + work.width() - width(), work.y() + work.height() - height()};
}

// Milliseconds per tick so a slide takes about totalMs. The card's width (side edges) or height is
// cut into step_-pixel steps: 110 pixels, step 1 and 500 ms give 4 ms ticks by integer division,
// never below 1. A card smaller than one step moves in a single tick of totalMs.
int CTaskbarNotifier::Period(int totalMs) const {
    const int size = edge_ == Edge::Left || edge_ == Edge::Right ? width() : height();
    const int steps = size / std::max(1, step_);
    return std::max(1, steps == 0 ? totalMs : totalMs / steps);
}

void CTaskbarNotifier::Show(const QString& text, int showMs, int stayMs, int hideMs, int step) {
    text_ = text;
    stayMs_ = stayMs;
    switch (state_) {
        case kHidden: {
            const auto [work, screen] = screenAreas_();
            workArea_ = work;
            step_ = std::max(1, step);
            // A narrower work area means a side taskbar, on the right when the work area starts at
            // the screen's left. A shorter one not starting at the screen's top means a top
            // taskbar; anything else, including no taskbar, means the bottom.
            if (work.width() < screen.width()) {
                edge_ = work.x() == screen.x() ? Edge::Right : Edge::Left;
            } else if (work.height() < screen.height() && work.y() != screen.y()) {
                edge_ = Edge::Top;
            } else {
                edge_ = Edge::Bottom;
            }
            // start_ lies just outside the work area beside the edge, in line with the shown
            // position, so the slide is straight.
            switch (edge_) {
                case Edge::Right:
                    start_ = {work.x() + work.width(), work.y() + work.height() - height()};
                    break;
                case Edge::Left:
                    start_ = {work.x() - width(), work.y() + work.height() - height()};
                    break;
                case Edge::Top:
                    start_ = {work.x() + work.width() - width(), work.y() - height()};
                    break;
                case Edge::Bottom:
                    start_ = {work.x() + work.width() - width(), work.y() + work.height()};
                    break;
            }
            // The hide speed is fixed from this call's hideMs; Show calls while visible change
            // neither it nor the show speed.
            hidePeriod_ = Period(hideMs);
            move(start_);
            show();
            timers_->Start(kShowTimer, Period(showMs));
            state_ = kAppearing;
            break;
        }
        // While visible, Show only updates text and stay time: appearing keeps sliding, waiting
        // restarts the full stay, disappearing jumps back to the shown place and waits again.
        case kAppearing:
            update();
            break;
        case kWaiting:
            update();
            timers_->Start(kStayTimer, stayMs_);
            break;
        case kDisappearing:
            timers_->Stop(kHideTimer);
            timers_->Start(kStayTimer, stayMs_);
            move(ShownPosition());
            state_ = kWaiting;
            update();
            break;
    }
}

void CTaskbarNotifier::Hide() {
    for (const int id : {kShowTimer, kStayTimer, kHideTimer}) {
        timers_->Stop(id);
    }
    hide();
    state_ = kHidden;
}

// One step from the current position towards `target`; true once it is reached.
bool CTaskbarNotifier::StepTowards(const QPoint& target) {
    // Each axis moves at most step_ pixels without overshooting: from (1660,1040) towards
    // (1660,930) with step 1 the card goes to (1660,1039).
    QPoint at = pos();
    const auto approach = [this](int from, int to) {
        return from < to ? std::min(from + step_, to) : std::max(from - step_, to);
    };
    at.setX(approach(at.x(), target.x()));
    at.setY(approach(at.y(), target.y()));
    move(at);
    return at == target;
}

void CTaskbarNotifier::OnTimer(int id) {
    switch (id) {
        case kShowTimer:
            if (StepTowards(ShownPosition())) {
                timers_->Stop(kShowTimer);
                timers_->Start(kStayTimer, stayMs_);
                state_ = kWaiting;
            }
            break;
        case kStayTimer:
            // Qt timers repeat, so the stay timer is stopped at its first tick.
            timers_->Stop(kStayTimer);
            timers_->Start(kHideTimer, hidePeriod_);
            state_ = kDisappearing;
            break;
        case kHideTimer:
            if (StepTowards(start_)) {
                Hide();
            }
            break;
        default:
            break;
    }
}

void CTaskbarNotifier::timerEvent(QTimerEvent* event) {
    // With given timers, Qt timer events are ignored here.
    if (ownTimers_) {
        OnTimer(ownTimers_->IdOf(event->timerId()));
    }
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a picture, the card, heading icon and bold, non-underlined title are drawn by hand;
    // the message is drawn over either.
    if (picture_.isNull()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(200, 205, 215));
        painter.setBrush(QColor(250, 251, 253));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        headingIcon_.paint(&painter, QRect(12, 10, 20, 20));
        QFont heading = normalFont_;
        heading.setWeight(QFont::Bold);
        heading.setUnderline(false);
        painter.setFont(heading);
        painter.setPen(QColor(60, 64, 72));
        painter.drawText(QRect(40, 10, width() - 52, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         headingTitle_);
    } else {
        painter.drawPixmap(0, 0, picture_);
    }
    painter.setFont(hovered_ ? hoverFont_ : normalFont_);
    painter.setPen(hovered_ ? hoverColour_ : normalColour_);
    painter.drawText(textRect_, Qt::AlignCenter | Qt::TextWordWrap, text_);
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event) {
    // The click runs the action but neither hides the card nor touches its timers.
    if (event->button() == Qt::LeftButton && clicked_) {
        clicked_();
    }
}

void CTaskbarNotifier::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void CTaskbarNotifier::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace dialer::ui
