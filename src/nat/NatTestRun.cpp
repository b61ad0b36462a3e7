#include "nat/NatTestRun.h"

#include "nat/StunRandom.h"

namespace dialer::nat {
namespace {

// The decoded answer when it carries a mapped address with a non-zero IP and port.
std::optional<StunMessage> AnswerWithMappedAddress(std::span<const std::uint8_t> datagram) {
    std::optional<StunMessage> message = DecodeStunMessage(datagram);
    if (!message || !message->mappedAddress || message->mappedAddress->address == 0 ||
        message->mappedAddress->port == 0) {
        return std::nullopt;
    }
    return message;
}

}  // namespace

int NatTypeValue(int result) {
    switch (result) {
        case kNatOpenInternet:
            return 0;
        case kNatFullCone:
            return 1;
        case kNatRestrictedCone:
            return 2;
        case kNatPortRestrictedCone:
            return 3;
        case kNatSymmetric:
        case kNatFirewall:
            return 4;
        default:
            return kNatTypeUnknown;
    }
}

StunMessage MakeBindingRequest(std::uint8_t test, std::uint32_t changeFlags) {
    StunMessage request;
    request.type = kBindingRequest;
    for (std::size_t word = 0; word < 4; ++word) {
        const std::uint32_t random = StunRandom32();
        for (std::size_t byte = 0; byte < 4; ++byte) {
            request.transactionId[word * 4 + byte] =
                static_cast<std::uint8_t>(random >> (24 - 8 * byte));
        }
    }
    request.transactionId[0] = test;
    request.changeRequest = changeFlags;
    return request;
}

NatTestRun::NatTestRun(const platform::UdpEndpoint& server, std::uint16_t sourcePort)
    : server_(server), sourcePort_(sourcePort) {}

void NatTestRun::OnDatagram(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kStunHeaderSize) {
        return;
    }
    switch (datagram[4]) {  // byte 0 of the transaction ID names the test
        case kTestI:
            if (!respTestI_) {
                const std::optional<StunMessage> answer = AnswerWithMappedAddress(datagram);
                if (!answer) {
                    return;
                }
                mapped_ = *answer->mappedAddress;
                const std::uint32_t changedIp =
                    answer->changedAddress ? answer->changedAddress->address : 0;
                testI2Target_ = platform::UdpEndpoint{changedIp, server_.port};
                passes_ = 0;
                respTestI_ = true;
            }
            return;
        case kTestII:
            respTestII_ = true;
            return;
        case kTestIII:
            respTestIII_ = true;
            return;
        case kTestI2:
            if (respTestI_ && !respTestI2_) {
                const std::optional<StunMessage> answer = AnswerWithMappedAddress(datagram);
                if (!answer) {
                    return;
                }
                mappedIpSame_ = *answer->mappedAddress == mapped_;
                respTestI2_ = true;
            }
            return;
        case kHairpin:
            hairpin_ = true;
            return;
        default:
            return;
    }
}

std::vector<PlannedRequest> NatTestRun::EndPass() {
    ++passes_;
    std::vector<PlannedRequest> requests;
    if (Finished()) {
        return requests;  // no answer to these could be read any more
    }
    if (!respTestI_) {
        requests.push_back({kTestI, false, server_, 0});
    }
    if (respTestI_ && !respTestI2_ && testI2Target_.address != 0 && testI2Target_.port != 0) {
        requests.push_back({kTestI2, false, testI2Target_, 0});
    }
    if (!respTestII_) {
        requests.push_back({kTestII, true, server_, kChangeIpFlag | kChangePortFlag});
    }
    if (!respTestIII_) {
        requests.push_back({kTestIII, true, server_, kChangePortFlag});
    }
    if (respTestI_ && !hairpin_ && mapped_.address != 0 && mapped_.port != 0) {
        requests.push_back({kHairpin, false, mapped_, 0});
    }
    return requests;
}

int NatTestRun::Classify(bool mappedAddressIsLocal) const {
    if (!respTestI_) {
        return kNatBlocked;
    }
    if (mappedAddressIsLocal) {
        return respTestII_ ? kNatOpenInternet : kNatFirewall;
    }
    if (!mappedIpSame_) {
        return kNatSymmetric;
    }
    if (respTestII_) {
        return kNatFullCone;
    }
    return respTestIII_ ? kNatRestrictedCone : kNatPortRestrictedCone;
}

}  // namespace dialer::nat
