#pragma once

// The UDP socket of the SIP stack: binds a local port, runs a receive thread that turns
// datagrams into stack events for the worker thread, and sends text datagrams. The SIP
// transport, the local listener and the VPN relay are instances of it.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "nat/RelayFraming.h"
#include "platform/UdpSocket.h"
#include "sip/EventQueue.h"
#include "sip/RelayRoutes.h"
#include "sip/UserAlerts.h"

namespace dialer::sip {

// The language key of the message shown when a port cannot be bound, by errno; none for
// errors without a message.
const char* SocketErrorKey(int error);

class SipTransport {
public:
    // Datagrams of this size or longer are dropped.
    static constexpr std::size_t kReceiveLimit = 4096;

    struct Options {
        std::uint32_t bindAddress = 0;  // host order; 0 binds every local address
        int port = 0;                   // 0 picks a free port
        // Datagrams of this length or shorter are ignored.
        std::size_t minimumLength = 1;
    };

    // Received datagrams go to `received`; bind failures are told through `alerts` (none:
    // nothing is shown).
    SipTransport(Options options, EventQueue* received, UserAlerts* alerts);
    ~SipTransport();
    SipTransport(const SipTransport&) = delete;
    SipTransport& operator=(const SipTransport&) = delete;

    // Binds the port. 0 on success; otherwise the errno value, after the socket error
    // message was shown.
    int Open();
    // Starts the receive thread; nothing when it runs already or the socket is closed.
    void StartReceiver();
    // One datagram of `text` to a dotted IPv4 address; an empty text is a legal datagram.
    bool Send(std::string_view text, const std::string& host, int port);
    // Takes the queue, and moves to `port` when it differs from the bound one: the new
    // port is bound first, so that on failure (0 or errno returned, message shown) the old
    // socket stays. A receiver that ran runs again on the new socket.
    int Rebind(int port, EventQueue* received);
    // Ends the receive thread (within its 2000 ms wait) and closes the socket.
    void Close();

    // Relay mode (VPN): a datagram from `server` (address and port) is unwrapped and its
    // payload sent on to 127.0.0.1 at the local port its header names; a datagram of the
    // dialer's own stack (from 127.0.0.1) is wrapped with the destination `routes` hold for
    // its source port and sent to `server`. Anything else is dropped, and nothing goes to
    // the received queue. Nothing: plain mode.
    struct Relay {
        nat::RelayHeader form = nat::RelayHeader::Text;
        platform::UdpEndpoint server;
        const RelayRoutes* routes = nullptr;
    };
    void SetRelay(std::optional<Relay> relay);
    // Datagrams wrapped towards the server and unwrapped from it since SetRelay.
    struct RelayCounts {
        std::uint64_t wrapped = 0;
        std::uint64_t unwrapped = 0;
    };
    RelayCounts Counts() const { return {wrapped_, unwrapped_}; }

    bool IsOpen() const;
    bool Receiving() const;
    // The bound port, 0 when closed.
    int LocalPort() const;
    // "ADDRESS:PORT" of the bound socket, for the trace.
    std::string LocalText() const;

private:
    std::optional<platform::UdpSocket> BindSocket(int port, int* error);
    void StopReceiver();
    void ReceiveLoop();
    void Forward(std::span<const std::uint8_t> datagram, const platform::UdpEndpoint& from);
    bool SendBytes(std::span<const std::uint8_t> bytes, const platform::UdpEndpoint& to);

    Options options_;
    UserAlerts* alerts_;
    std::atomic<EventQueue*> received_;

    mutable std::mutex socketMutex_;  // the socket against sends from the worker thread
    std::optional<platform::UdpSocket> socket_;
    int port_ = 0;

    mutable std::mutex relayMutex_;
    std::optional<Relay> relay_;
    std::atomic<bool> relayOn_{false};
    // A wrapped datagram is assembled here (receive thread); a longer one is dropped.
    std::array<std::uint8_t, 4000> wrapBuffer_{};
    std::atomic<std::uint64_t> wrapped_{0};
    std::atomic<std::uint64_t> unwrapped_{0};

    std::thread receiver_;
    std::atomic<bool> stopping_{false};
    std::mutex endedMutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
};

}  // namespace dialer::sip
