/*
 * Delivers posted messages and timer ticks to the two handlers on the adapter's thread. Post wraps
 * the three values in a PostedMessage for Qt's event queue, and customEvent unpacks it. timerEvent
 * maps Qt's timer id back to the caller's id.
 */
#include "platform/qt/QtWindowAdapter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

namespace dialer::platform {
namespace {

class PostedMessage final : public QEvent {
public:
    static QEvent::Type EventType() {
        // A function-local static, so the type is registered only once, even when several threads
        // ask for it first.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    PostedMessage(std::uint32_t message, std::uint64_t first, std::int64_t second)
        : QEvent(EventType()), message_(message), first_(first), second_(second) {}

    std::uint32_t message_;
    std::uint64_t first_;
    std::int64_t second_;
};

}  // namespace

QtWindowAdapter::QtWindowAdapter(MessageHandler onMessage, TimerHandler onTimer, QObject* parent)
    : QObject(parent),
      onMessage_(std::move(onMessage)),
      onTimer_(std::move(onTimer)),
      gate_(std::make_shared<Gate>()) {
    PostedMessage::EventType();  // register before any thread posts
}

QtWindowAdapter::~QtWindowAdapter() {
    // Taking the mutex waits for any Post in progress to finish; posts after this find the gate
    // closed and return false.
    const std::lock_guard lock(gate_->mutex);
    gate_->open = false;
}

bool QtWindowAdapter::Post(std::uint32_t message, std::uint64_t firstParameter,
                           std::int64_t secondParameter) {
    const std::shared_ptr<Gate> gate = gate_;
    const std::lock_guard lock(gate->mutex);
    if (!gate->open) {
        return false;
    }
    QCoreApplication::postEvent(this, new PostedMessage(message, firstParameter, secondParameter));
    return true;
}

void QtWindowAdapter::customEvent(QEvent* event) {
    if (event->type() == PostedMessage::EventType()) {
        const auto* posted = static_cast<PostedMessage*>(event);
        onMessage_(posted->message_, posted->first_, posted->second_);
    }
}

void QtWindowAdapter::StartTimer(int id, std::chrono::milliseconds period) {
    KillTimer(id);
    // Qt returns 0 when it cannot start a timer; the id then stays unrecorded, so TimerRunning
    // gives false.
    const int qtId = startTimer(period);
    if (qtId != 0) {
        timers_[id] = qtId;
    }
}

void QtWindowAdapter::KillTimer(int id) {
    const auto found = timers_.find(id);
    if (found != timers_.end()) {
        killTimer(found->second);
        timers_.erase(found);
    }
}

void QtWindowAdapter::timerEvent(QTimerEvent* event) {
    // A linear search on the Qt id. Returning right after the handler keeps the loop off a map the
    // handler may have changed.
    for (const auto& [id, qtId] : timers_) {
        if (qtId == event->timerId()) {
            const int windowTimer = id;  // the handler may start or kill timers
            onTimer_(windowTimer);
            return;
        }
    }
}

}  // namespace dialer::platform
