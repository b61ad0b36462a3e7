/*
 * Owns the stack's single UDP socket and the thread that receives on it. Open or Rebind binds the
 * socket, and StartReceiver launches ReceiveLoop. The loop filters datagrams by size and traces
 * them, then either pushes each one as a StackEvent onto the event queue or, while a relay is set,
 * hands it to Forward. Every send goes through SendBytes under socketMutex_, which also guards
 * replacing the socket; StopReceiver runs before the socket is dropped or swapped, as Close and
 * Rebind do.
 */
#include "sip/SipTransport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include "sip/SipTrace.h"

namespace dialer::sip {
namespace {

using namespace std::chrono_literals;

// The receive thread looks at its stop flag at least this often, so that it ends even if
// the wake-up of the shutdown were lost.
constexpr auto kReceiveEndWait = 2000ms;
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;

}  // namespace

// Maps an errno value to the key of a language string for the user alert; other errors give
// nullptr and no alert.
const char* SocketErrorKey(int error) {
    switch (error) {
        case EFAULT:
            return "IDS_SOCK_WSAEFAULT_ERR";
        case EINVAL:
            return "IDS_SOCK_WSAEINVAL_ERR";
        case EINPROGRESS:
            return "IDS_SOCK_WSAEINPROGRESS_ERR";
        case EADDRINUSE:
            return "IDS_SOCK_WSAEADDRINUSE_ERR";
        case EADDRNOTAVAIL:
            return "IDS_SOCK_WSAEADDRNOTAVAIL_ERR";
        case ENETDOWN:
            return "IDS_SOCK_WSAENETDOWN_ERR";
        case ENOBUFS:
            return "IDS_SOCK_WSAENOBUFS_ERR";
        default:
            return nullptr;
    }
}

SipTransport::SipTransport(Options options, EventQueue* received, UserAlerts* alerts)
    : options_(options), alerts_(alerts), received_(received) {}

SipTransport::~SipTransport() {
    Close();
}

std::optional<platform::UdpSocket> SipTransport::BindSocket(int port, int* error) {
    std::optional<platform::UdpSocket> socket;
    // Ports outside 0..65535 fail with EINVAL before any socket is made, and raise an alert like a
    // bind failure.
    if (port < 0 || port > 65535) {
        *error = EINVAL;
    } else {
        socket = platform::UdpSocket::Bind({options_.bindAddress, static_cast<std::uint16_t>(port)},
                                           error);
    }
    if (!socket) {
        if (const char* key = SocketErrorKey(*error)) {
            ShowLanguageError(alerts_, key);
        }
    }
    return socket;
}

int SipTransport::Open() {
    // Closing first stops the receiver and releases the old socket before a new one is bound.
    Close();
    int error = 0;
    std::optional<platform::UdpSocket> socket = BindSocket(options_.port, &error);
    if (!socket) {
        return error;
    }
    const std::lock_guard lock(socketMutex_);
    // port_ holds the port actually bound, as the socket reports it, and falls back to the
    // requested one when that cannot be read.
    port_ = socket->LocalEndpoint() ? socket->LocalEndpoint()->port : options_.port;
    socket_ = std::move(socket);
    return 0;
}

void SipTransport::StartReceiver() {
    if (receiver_.joinable() || !IsOpen()) {
        return;
    }
    // Both flags are reset before the thread starts, so a stop flag or ended mark left from the
    // previous run cannot end the new loop at once.
    stopping_ = false;
    {
        const std::lock_guard lock(endedMutex_);
        ended_ = false;
    }
    receiver_ = std::thread([this] { ReceiveLoop(); });
}

void SipTransport::StopReceiver() {
    if (!receiver_.joinable()) {
        return;
    }
    stopping_ = true;
    {
        const std::lock_guard lock(socketMutex_);
        if (socket_) {
            socket_->Shutdown();
        }
    }
    {
        std::unique_lock lock(endedMutex_);
        // The wait is bounded by kReceiveEndWait and returns early once ReceiveLoop marks ended_.
        endedSignal_.wait_for(lock, kReceiveEndWait, [this] { return ended_; });
    }
    receiver_.join();  // Shutdown ends the receiver's wait at once
}

void SipTransport::ReceiveLoop() {
    std::array<std::uint8_t, kReceiveLimit> buffer{};
    while (!stopping_) {
        const std::optional<platform::UdpSocket::Received> got =
            socket_->ReceiveFrom(buffer, platform::UdpSocket::kNoTimeout);
        if (!got) {
            continue;
        }
        // Tracing happens before the size filter, so dropped datagrams are recorded with their
        // reason.
        if (SipTrace& trace = SipTrace::Process(); trace.Enabled()) {
            const std::string_view text(reinterpret_cast<const char*>(buffer.data()),
                                        std::min(got->size, buffer.size()));
            const std::string local = LocalText();
            if (got->size <= options_.minimumLength) {
                trace.Dropped(got->from.ToString(), local, "too short", text);
            } else if (got->size >= kReceiveLimit) {
                trace.Dropped(got->from.ToString(), local, "too long", text);
            } else {
                trace.Received(got->from.ToString(), local, text);
            }
        }
        // Datagrams no longer than minimumLength, or reaching kReceiveLimit, are discarded; a
        // receive that fills the whole buffer counts as too long.
        if (got->size <= options_.minimumLength || got->size >= kReceiveLimit) {
            continue;
        }
        // While a relay is set, every accepted datagram is forwarded and none reaches the stack's
        // queue.
        if (relayOn_) {
            Forward({buffer.data(), got->size}, got->from);
            continue;
        }
        auto event = std::make_unique<StackEvent>();
        // Sources at or above kFirstHighSourcePort are tagged HighPortDatagram, all others
        // Datagram.
        event->kind =
            static_cast<int>(got->from.port >= kFirstHighSourcePort ? Received::HighPortDatagram
                                                                    : Received::Datagram);
        event->text.assign(reinterpret_cast<const char*>(buffer.data()), got->size);
        event->sourceAddress = got->from.AddressText();
        event->sourcePort = got->from.port;
        if (EventQueue* queue = received_) {
            queue->Push(std::move(event));
        }
    }
    // Marking ended_ under its mutex and notifying lets StopReceiver stop waiting before its time
    // limit.
    const std::lock_guard lock(endedMutex_);
    ended_ = true;
    endedSignal_.notify_all();
}

void SipTransport::SetRelay(std::optional<Relay> relay) {
    const std::lock_guard lock(relayMutex_);
    relay_ = relay;
    relayOn_ = relay.has_value();
    // The wrap and unwrap counters restart at zero each time a relay is set or cleared.
    wrapped_ = 0;
    unwrapped_ = 0;
}

void SipTransport::Forward(std::span<const std::uint8_t> datagram,
                           const platform::UdpEndpoint& from) {
    std::optional<Relay> relay;
    {
        const std::lock_guard lock(relayMutex_);
        // The relay is copied under its mutex so the wrapping and sending below run without
        // holding it.
        relay = relay_;
    }
    if (!relay) {
        return;
    }
    // Datagrams from the relay server are unwrapped and delivered on loopback to the local port
    // named inside them; the counter rises only when that send succeeds.
    if (from == relay->server) {
        const std::optional<nat::FromRelay> inner = nat::UnwrapFromRelay(relay->form, datagram);
        if (inner && SendBytes(inner->payload, {kLoopbackAddress, inner->localPort})) {
            ++unwrapped_;
        }
        return;
    }
    // Only the dialer's own stack sends to this port from loopback; an outside sender must
    // not get its datagrams relayed in the subscriber's name.
    const std::optional<platform::UdpEndpoint> destination =
        from.address == kLoopbackAddress && relay->routes != nullptr
            ? relay->routes->Find(from.port)
            : std::nullopt;
    if (!destination) {
        return;
    }
    const std::size_t length =
        nat::WrapForRelay(relay->form, from.port, *destination, datagram, wrapBuffer_);
    if (length > 0 && SendBytes({wrapBuffer_.data(), length}, relay->server)) {
        ++wrapped_;
    }
}

bool SipTransport::SendBytes(std::span<const std::uint8_t> bytes, const platform::UdpEndpoint& to) {
    const std::lock_guard lock(socketMutex_);
    if (!socket_) {
        return false;
    }
    // SendTo returns 0 on success; the attempt is traced whether or not it succeeded.
    const bool sent = socket_->SendTo(bytes, to) == 0;
    if (SipTrace& trace = SipTrace::Process(); trace.Enabled()) {
        const auto local = socket_->LocalEndpoint();
        trace.Sent(local ? local->ToString() : std::string("?"), to.ToString(),
                   {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    return sent;
}

bool SipTransport::Send(std::string_view text, const std::string& host, int port) {
    // Port 0 is refused here, unlike in BindSocket, and a host that FromText cannot read also
    // returns false.
    if (port <= 0 || port > 65535) {
        return false;
    }
    const std::optional<platform::UdpEndpoint> to =
        platform::UdpEndpoint::FromText(host, static_cast<std::uint16_t>(port));
    if (!to) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return SendBytes({bytes, text.size()}, *to);
}

std::string SipTransport::LocalText() const {
    const std::lock_guard lock(socketMutex_);
    const auto local = socket_ ? socket_->LocalEndpoint() : std::nullopt;
    return local ? local->ToString() : std::string("?");
}

int SipTransport::Rebind(int port, EventQueue* received) {
    // The queue is replaced even when the port stays the same and nothing else changes.
    received_ = received;
    if (IsOpen() && port == options_.port) {
        return 0;
    }
    int error = 0;
    // The new socket is bound before the old one is touched, so on failure the old socket and its
    // receiver keep running.
    std::optional<platform::UdpSocket> socket = BindSocket(port, &error);
    if (!socket) {
        return error;
    }
    const bool wasReceiving = receiver_.joinable();
    StopReceiver();
    {
        const std::lock_guard lock(socketMutex_);
        options_.port = port;
        port_ = socket->LocalEndpoint() ? socket->LocalEndpoint()->port : port;
        socket_ = std::move(socket);
    }
    // The receiver is restarted only if it was running before, now on the new socket.
    if (wasReceiving) {
        StartReceiver();
    }
    return 0;
}

void SipTransport::Close() {
    // The receiver is stopped first because ReceiveLoop uses socket_ until it ends.
    StopReceiver();
    const std::lock_guard lock(socketMutex_);
    socket_.reset();
    port_ = 0;
}

bool SipTransport::IsOpen() const {
    const std::lock_guard lock(socketMutex_);
    return socket_.has_value();
}

bool SipTransport::Receiving() const {
    return receiver_.joinable();
}

int SipTransport::LocalPort() const {
    const std::lock_guard lock(socketMutex_);
    return port_;
}

}  // namespace dialer::sip
