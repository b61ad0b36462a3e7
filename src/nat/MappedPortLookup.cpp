#include "nat/MappedPortLookup.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <span>

#include "nat/NatTestRun.h"
#include "nat/StunSocket.h"

namespace dialer::nat {
namespace {

using platform::UdpEndpoint;

// Datagrams read once the wait is over: what was queued by then, not a stream that goes on.
constexpr int kMostLateDatagrams = 16;

// The mapped address of a Binding Response to `request`, when it carries a usable one.
std::optional<UdpEndpoint> MappedAddressOf(std::span<const std::uint8_t> datagram,
                                           const StunMessage& request) {
    const std::optional<StunMessage> answer = DecodeStunMessage(datagram);
    if (!answer || answer->type != kBindingResponse ||
        answer->transactionId != request.transactionId || !answer->mappedAddress ||
        answer->mappedAddress->address == 0 || answer->mappedAddress->port == 0) {
        return std::nullopt;
    }
    return answer->mappedAddress;
}

}  // namespace

MappedPortLookup::MappedPortLookup(platform::UdpSocket socket, const UdpEndpoint& server,
                                   int sourcePort)
    : socket_(std::move(socket)), server_(server), sourcePort_(sourcePort) {
    Renew();
}

std::optional<MappedPortLookup> MappedPortLookup::Open(const UdpEndpoint& server, int sourcePort,
                                                       std::ostream& log) {
    std::optional<platform::UdpSocket> socket = OpenStunSocket(sourcePort, log);
    if (!socket) {
        return std::nullopt;
    }
    return MappedPortLookup(std::move(*socket), server, sourcePort);
}

void MappedPortLookup::Renew() {
    request_ = MakeBindingRequest(kTestI, 0);
    datagram_ = EncodeStunMessage(request_).value_or(std::vector<std::uint8_t>{});
    sentAt_.reset();
}

void MappedPortLookup::Send(std::ostream& log) {
    SendStunDatagram(socket_, server_, datagram_, log);
    sentAt_ = Clock::now();
}

std::optional<UdpEndpoint> MappedPortLookup::AnswerBy(Clock::time_point deadline) {
    std::array<std::uint8_t, kStunMaxMessageSize> buffer{};
    for (int late = 0; late < kMostLateDatagrams;) {
        const auto remaining =
            std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                     std::chrono::milliseconds(0));
        const std::optional<platform::UdpSocket::Received> received =
            socket_.ReceiveFrom(buffer, remaining);
        if (!received) {
            return std::nullopt;
        }
        if (const std::optional<UdpEndpoint> mapped =
                MappedAddressOf(std::span(buffer.data(), received->size), request_)) {
            return mapped;
        }
        if (Clock::now() >= deadline) {
            ++late;
        }
    }
    return std::nullopt;
}

bool MappedPortLookup::Fresh(const MappedPortQuery& query) const {
    return sentAt_ && Clock::now() - *sentAt_ <= query.answerLifetime;
}

std::optional<UdpEndpoint> MappedPortLookup::Await(const MappedPortQuery& query,
                                                   std::ostream& log) {
    int sent = 0;
    if (sentAt_ && !Fresh(query)) {
        Renew();
    }
    if (sentAt_) {
        // Sent ahead of time: its answer may be waiting, or still on its way.
        if (Clock::now() - *sentAt_ < query.resendWait) {
            sent = 1;
        }
        if (const std::optional<UdpEndpoint> mapped = AnswerBy(*sentAt_ + query.resendWait)) {
            return mapped;
        }
    }
    for (; sent < query.attempts; ++sent) {
        Send(log);
        if (const std::optional<UdpEndpoint> mapped = AnswerBy(*sentAt_ + query.resendWait)) {
            return mapped;
        }
    }
    log << "No answer from the STUN server " << server_.ToString() << "\n";
    return std::nullopt;
}

}  // namespace dialer::nat
