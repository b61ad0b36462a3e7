#pragma once

// The state of the downloader's one transfer, shared between the owner's thread and the
// worker thread. The texts and the message are written before the worker starts and read
// only by the worker; status and cancelled are atomic; doneEvent is a manual-reset event.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/MessagePoster.h"
#include "web/UrlParts.h"

namespace dialer::web {

// Values of TransferRecord::status.
inline constexpr std::int32_t kTransferIdle = -1;  // nothing started since construction
inline constexpr std::int32_t kTransferRunning = 0;
inline constexpr std::int32_t kTransferSucceeded = 1;  // the local file holds the whole body
inline constexpr std::int32_t kTransferFailed = 2;

// An event that stays signalled until it is reset.
class ManualResetEvent {
public:
    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        changed_.notify_all();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    // True when the event is (or becomes) signalled within the timeout.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return signalled_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

struct TransferRecord {
    Scheme scheme = Scheme::kUnknown;
    std::string prefix;  // the URL's scheme prefix, "http://", "https://" or "ftp://"
    std::string host;
    std::string path;
    std::string url;
    std::string localFile;
    platform::MessagePoster* notifyWindow = nullptr;
    std::uint32_t doneMessage = 0;
    std::uint64_t maxBytes = 0;  // the body's bound
    std::chrono::seconds maxTime{0};
    std::atomic<std::int32_t> status{kTransferIdle};
    std::atomic<std::int32_t> cancelled{0};  // non-zero: stop early and post nothing
    ManualResetEvent doneEvent;              // set when a worker has ended
};

}  // namespace dialer::web
