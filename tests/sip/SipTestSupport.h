/*
 * Provides thread-safe recording doubles and loopback helpers shared by the SIP tests.
 * Recorded<Item> is the common building block: each recording class appends what it is asked into
 * one under a mutex, so the worker thread can write while the test thread takes copies. All
 * handler and media recorders write into one HandlerLog, so a single list of text lines shows the
 * order of dispatch across handlers. FixedNatProbe, FakeClock and LoopbackPeer let a test control
 * NAT results, time and real UDP traffic, and WaitUntil polls for effects that arrive on other
 * threads.
 */
#pragma once

// Recording fakes and loopback helpers for the SIP stack's tests. Every fake may be
// called from the worker thread while the test thread reads it.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/MessagePoster.h"
#include "platform/UdpSocket.h"
#include "sip/CallMedia.h"
#include "sip/NatTypeProbe.h"
#include "sip/SipHandlers.h"
#include "sip/UserAlerts.h"

namespace dialer::sip::testing {

using namespace std::chrono_literals;

// The address every helper here binds to and sends to; LoopbackPeer and the transport options in
// the tests use it.
inline constexpr std::uint32_t kLoopback = 0x7F000001;

// Waits until `done` holds, polling; false after `limit`.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    // The deadline is fixed once, and `done` is checked before the clock, so a condition that
    // already holds returns true even with a zero limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // Polling every 2 ms keeps the wait cheap, so a true result can lag the condition by up to
        // one sleep.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A list that one thread appends to while another reads copies of it.
template <typename Item>
class Recorded {
public:
    void Add(Item item) {
        const std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    // Returns a copy taken under the lock, so a caller can iterate it while other threads keep
    // adding.
    std::vector<Item> Items() const {
        const std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t Size() const {
        const std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    // Mutable so the const readers can lock it as well.
    mutable std::mutex mutex_;
    std::vector<Item> items_;
};

// Records each posted message with its first parameter, drops the second, and reports every post
// as accepted.
class RecordingPoster final : public platform::MessagePoster {
public:
    bool Post(std::uint32_t message, std::uint64_t first, std::int64_t) override {
        posts.Add({message, first});
        return true;
    }
    Recorded<std::pair<std::uint32_t, std::uint64_t>> posts;
};

// Keeps each error's text and caption in order, so a test can check both which message and which
// caption were chosen.
class RecordingAlerts final : public UserAlerts {
public:
    void ShowError(const std::string& text, const std::string& caption) override {
        shown.Add({text, caption});
    }
    Recorded<std::pair<std::string, std::string>> shown;
};

// Every call to the handlers as one line: "invite <Call-ID>", "response 200 <Call-ID>",
// "command 10", "timer 5", ...
class HandlerLog {
public:
    void Add(std::string line) { lines.Add(std::move(line)); }
    Recorded<std::string> lines;
};

// Prefixes every line with "register", "registration-response" or "registration-timer", so a test
// can tell which handler received an event kind both handlers accept.
class RecordingRegistrations final : public RegistrationHandler {
public:
    explicit RecordingRegistrations(HandlerLog& log) : log_(log) {}
    void Register(const StackEvent& command) override { log_.Add("register " + command.text); }
    void UnregisterAll() override { log_.Add("unregister-all"); }
    void OnResponse(int code, const IncomingMessage& response) override {
        log_.Add("registration-response " + std::to_string(code) + " " +
                 response.message.CallIdNumber());
    }
    void OnTimer(const StackEvent& timer) override {
        log_.Add("registration-timer " + std::to_string(timer.kind));
    }

private:
    // Only a reference: the log must outlive the handlers, which the fixtures ensure by declaring
    // the log before the agent that owns them.
    HandlerLog& log_;
};

class RecordingCalls final : public CallHandler {
public:
    explicit RecordingCalls(HandlerLog& log) : log_(log) {}
    void PlaceCall(const StackEvent& command) override { log_.Add("place-call " + command.text); }
    void HangUp() override { log_.Add("hang-up"); }
    void Answer() override { log_.Add("answer"); }
    void Reject() override { log_.Add("reject"); }
    void OnInvite(const IncomingMessage& request) override { Request("invite", request); }
    void OnBye(const IncomingMessage& request) override { Request("bye", request); }
    void OnCancel(const IncomingMessage& request) override { Request("cancel", request); }
    void OnAck(const IncomingMessage& request) override { Request("ack", request); }
    void OnResponse(int code, const IncomingMessage& response) override {
        log_.Add("call-response " + std::to_string(code) + " " + response.message.CallIdNumber());
    }
    void OnTimer(const StackEvent& timer) override {
        log_.Add("call-timer " + std::to_string(timer.kind));
    }

private:
    // Each request line ends with the datagram's source address, so a test also checks where the
    // request came from.
    void Request(const char* name, const IncomingMessage& request) {
        log_.Add(std::string(name) + " " + request.message.CallIdNumber() + " from " +
                 request.datagram.sourceAddress);
    }
    HandlerLog& log_;
};

class RecordingNotifications final : public NotifyHandler {
public:
    explicit RecordingNotifications(HandlerLog& log) : log_(log) {}
    void OnNotify(const IncomingMessage& request) override {
        log_.Add("notify " + request.message.CallIdNumber());
    }

private:
    HandlerLog& log_;
};

// Builds the three handlers the agent dispatches to, all writing into the same log.
inline SipHandlers RecordingHandlers(HandlerLog& log) {
    return {std::make_unique<RecordingRegistrations>(log), std::make_unique<RecordingCalls>(log),
            std::make_unique<RecordingNotifications>(log)};
}

// A media session that works and records what it is asked.
class RecordingMedia final : public CallMedia {
public:
    explicit RecordingMedia(HandlerLog& log) : log_(log) {}
    bool InitChannel(const std::string& deviceName, int deviceIndex) override {
        log_.Add("media-init " + deviceName + " " + std::to_string(deviceIndex));
        initialised_ = true;
        return true;
    }
    bool Initialised() const override { return initialised_; }
    void SendDigit(int digit) override { log_.Add("digit " + std::to_string(digit)); }
    void SetSpeakerLevel(int level) override { log_.Add("speaker " + std::to_string(level)); }
    void SetMicLevel(int level) override { log_.Add("microphone " + std::to_string(level)); }
    // Port preparation and media start always succeed and write no line, so the media lines in a
    // log come only from init, digits and levels.
    bool PrepareLocalPort(int) override { return true; }
    bool StartMedia(const std::string&, int, const std::string&) override { return true; }
    void StopMedia() override {}

private:
    HandlerLog& log_;
    bool initialised_ = false;
};

// A NAT test with a fixed outcome: the full test classifies `natType` with the mapping
// 127.0.0.9 of the source port; the look-up of one port gives `mapping`. Held, the full
// test waits until released or cancelled.
class FixedNatProbe final : public NatTypeProbe {
public:
    explicit FixedNatProbe(int natType) : natType_(natType) {}
    NatProbeResult Run(const std::string& server, int port, int localPort,
                       std::stop_token stop) override {
        calls.Add(server + ":" + std::to_string(port) + " from " + std::to_string(localPort));
        std::unique_lock lock(mutex_);
        // Returns when Release clears held_ or when stop is requested; the wait's result is
        // ignored, so a cancelled run still returns natType_.
        released_.wait(lock, stop, [this] { return !held_; });
        return {true, natType_, "127.0.0.9", localPort, true};
    }
    NatProbeResult MapPort(const std::string& server, int port, int localPort) override {
        calls.Add("map " + server + ":" + std::to_string(port) + " from " +
                  std::to_string(localPort));
        const std::lock_guard lock(mutex_);
        // Read under the lock because a test replaces mapping while an agent thread may be calling
        // this.
        return mapping;
    }
    void PreparePort(const std::string& server, int port, int localPort) override {
        prepared.Add(server + ":" + std::to_string(port) + " from " + std::to_string(localPort));
    }
    // Must be called before the run it should block: Run checks held_ only while waiting.
    void Hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        // Notified after the lock is released so a woken Run can take the mutex at once;
        // notify_all wakes every blocked Run.
        released_.notify_all();
    }

    Recorded<std::string> calls;
    Recorded<std::string> prepared;  // the ports held for the next call; 0 lets go
    NatProbeResult mapping{true, kNatTypeUnknown, "127.0.0.9", 30000, true};  // under mutex_

private:
    int natType_;
    std::mutex mutex_;
    std::condition_variable_any released_;
    bool held_ = false;
};

// A clock of whole seconds that only the test moves.
class FakeClock {
public:
    // The call operator and Function() read the same atomic, so the test thread can Advance while
    // the worker reads the time.
    std::int64_t operator()() const { return now_; }
    void Advance(std::int64_t seconds) { now_ += seconds; }
    std::function<std::int64_t()> Function() {
        // Captures this, so the clock must outlive every holder of the returned function, such as
        // a TimerQueue.
        return [this] { return now_.load(); };
    }

private:
    // A fixed start makes due times predictable: a timer scheduled 4 seconds ahead is due at
    // 1'700'000'004.
    std::atomic<std::int64_t> now_{1'700'000'000};
};

// A UDP socket on 127.0.0.1 that stands for the proxy or any other peer.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::uint16_t port = 0)
        : socket_(platform::UdpSocket::Bind({kLoopback, port})) {}
    bool Bound() const { return socket_.has_value(); }
    // A peer built with port 0 gets a port chosen by the system; this reads the port actually
    // bound.
    int Port() const { return socket_->LocalEndpoint()->port; }
    bool Send(const std::string& text, int port) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        // SendTo returning 0 counts as success; any other value turns into false.
        return socket_->SendTo({bytes, text.size()},
                               {kLoopback, static_cast<std::uint16_t>(port)}) == 0;
    }
    // The next datagram's text, or nothing within `limit`.
    std::optional<std::string> Receive(std::chrono::milliseconds limit = 5000ms) {
        // A fresh buffer for each call; only the received size becomes text, so embedded zero
        // bytes are kept.
        std::array<std::uint8_t, 8192> buffer{};
        const auto got = socket_->ReceiveFrom(buffer, limit);
        if (!got) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(buffer.data()), got->size);
    }

private:
    // Optional so a failed bind is representable; tests move a whole new peer into a variable to
    // close the old socket.
    std::optional<platform::UdpSocket> socket_;
};

}  // namespace dialer::sip::testing
