#pragma once

// The slide-in notifier: a small frameless window that slides out of the taskbar's edge,
// shows one line of text for a while and slides back. Its three timers (sliding out,
// staying, sliding back) run on a timer set that tests replace with a clock of their own.

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

namespace dialer::ui {

// Timers by id with a period in milliseconds; starting a running id restarts it.
class NotifierTimers {
public:
    virtual ~NotifierTimers() = default;
    virtual void Start(int id, int periodMs) = 0;
    virtual void Stop(int id) = 0;
};

class CTaskbarNotifier final : public QWidget {
public:
    enum State { kHidden = 0, kAppearing = 1, kWaiting = 2, kDisappearing = 3 };
    enum Timer { kShowTimer = 1, kStayTimer = 2, kHideTimer = 3 };

    // `timers` null: the widget's own Qt timers. `clicked` runs on a click on the window.
    CTaskbarNotifier(NotifierTimers* timers, std::function<void()> clicked);
    ~CTaskbarNotifier() override;

    // The picture, whose pixels of the transparent colour (if any) are cut out of the
    // window's outline; without a picture a plain card of the given size is drawn.
    void SetSkin(const QImage& picture, std::optional<QColor> transparent,
                 QSize sizeWithoutPicture);
    void SetTextFont(const QString& face, int pointSize, int normalStyle, int hoverStyle);
    void SetTextColour(QColor normal, QColor hover);
    void SetTextRect(const QRect& rect) { textRect_ = rect; }
    // The icon and name the plain card shows above the text.
    void SetHeading(const QIcon& icon, const QString& title) {
        headingIcon_ = icon;
        headingTitle_ = title;
    }

    // The area the window slides in from: the screen's available area and its whole
    // size; by default those of the primary screen.
    void SetScreenAreas(std::function<std::pair<QRect, QRect>()> areas) {
        screenAreas_ = std::move(areas);
    }

    void Show(const QString& text, int showMs, int stayMs, int hideMs, int step);
    void Hide();
    void OnTimer(int id);

    State CurrentState() const { return state_; }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    enum class Edge { Bottom, Top, Left, Right };
    class OwnTimers;

    QPoint ShownPosition() const;
    int Period(int totalMs) const;
    bool StepTowards(const QPoint& target);

    std::unique_ptr<OwnTimers> ownTimers_;
    NotifierTimers* timers_;
    std::function<void()> clicked_;
    std::function<std::pair<QRect, QRect>()> screenAreas_;
    QPixmap picture_;
    QIcon headingIcon_;
    QString headingTitle_;
    QFont normalFont_, hoverFont_;
    QColor normalColour_ = Qt::black;
    QColor hoverColour_ = QColor(0, 0, 200);
    QRect textRect_;
    QString text_;
    bool hovered_ = false;
    State state_ = kHidden;
    Edge edge_ = Edge::Bottom;
    QRect workArea_;
    QPoint start_;
    int step_ = 1;
    int stayMs_ = 0;
    int hidePeriod_ = 1;
};

// The picture's outline: every pixel but those of the transparent colour.
QRegion NotifierRegion(const QImage& picture, QColor transparent);

}  // namespace dialer::ui
