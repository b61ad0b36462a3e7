#pragma once

// The window-system side of a window whose logic is written without Qt: numbered
// messages posted from any thread and delivered on the window's thread in order, and
// window timers addressed by fixed ids.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/MessagePoster.h"

namespace dialer::platform {

class QtWindowAdapter final : public QObject, public MessagePoster {
public:
    using MessageHandler = std::function<void(std::uint32_t, std::uint64_t, std::int64_t)>;
    using TimerHandler = std::function<void(int)>;

    QtWindowAdapter(MessageHandler onMessage, TimerHandler onTimer, QObject* parent = nullptr);
    ~QtWindowAdapter() override;

    // Thread-safe; messages of one thread arrive in the order they were posted. False
    // once the adapter is being destroyed.
    bool Post(std::uint32_t message, std::uint64_t firstParameter,
              std::int64_t secondParameter) override;

    // Starting a running id restarts it with the new period. Window thread only.
    void StartTimer(int id, std::chrono::milliseconds period);
    void KillTimer(int id);
    bool TimerRunning(int id) const { return timers_.contains(id); }

protected:
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Shared with posting threads so that a post racing the destruction is refused
    // instead of reaching a deleted object.
    struct Gate {
        std::mutex mutex;
        bool open = true;
    };

    MessageHandler onMessage_;
    TimerHandler onTimer_;
    std::shared_ptr<Gate> gate_;
    std::map<int, int> timers_;  // window timer id -> Qt timer id
};

}  // namespace dialer::platform
