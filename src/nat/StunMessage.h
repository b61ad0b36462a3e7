#pragma once

// STUN messages of RFC 3489: a 20-byte header (type, length of the attributes, 16-byte
// transaction ID, all in network byte order) followed by type-length-value attributes.
// Decoding never reads outside the datagram; encoding never writes more than a message
// buffer holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/UdpSocket.h"

namespace dialer::nat {

inline constexpr std::size_t kStunHeaderSize = 20;
inline constexpr std::size_t kStunMaxMessageSize = 2048;  // the size of a message buffer

enum StunMessageType : std::uint16_t {
    kBindingRequest = 0x0001,
    kBindingResponse = 0x0101,
    kBindingErrorResponse = 0x0111,
    kSharedSecretRequest = 0x0002,
    kSharedSecretResponse = 0x0102,
    kSharedSecretErrorResponse = 0x0112,
};

enum StunAttributeType : std::uint16_t {
    kMappedAddress = 0x0001,
    kResponseAddress = 0x0002,
    kChangeRequest = 0x0003,
    kSourceAddress = 0x0004,
    kChangedAddress = 0x0005,
    kUsername = 0x0006,
    kPassword = 0x0007,
    kMessageIntegrity = 0x0008,
    kErrorCode = 0x0009,
    kUnknownAttributes = 0x000A,
    kReflectedFrom = 0x000B,
    kXorOnly = 0x0021,
    kXorMappedAddress = 0x8020,
    kServerName = 0x8022,
    kSecondaryAddress = 0x8050,
};

// CHANGE-REQUEST flags.
inline constexpr std::uint32_t kChangeIpFlag = 0x04;
inline constexpr std::uint32_t kChangePortFlag = 0x02;

// What stands in MESSAGE-INTEGRITY of a message that carries a password: the dialer
// never computes a real HMAC.
inline constexpr char kIntegrityPlaceholder[] = "hmac-not-implemented";

using StunTransactionId = std::array<std::uint8_t, 16>;

struct StunErrorCode {
    std::uint8_t errorClass = 0;  // hundreds digit, 3 bits
    std::uint8_t number = 0;      // the rest of the code, 0..99
    std::string reason;
    friend bool operator==(const StunErrorCode&, const StunErrorCode&) = default;
};

// One message with each attribute it carries. An attribute seen twice keeps its last
// value. XOR-MAPPED-ADDRESS is held in plain form: on the wire it is XORed with the
// first four bytes of the transaction ID (the port with the first two).
struct StunMessage {
    std::uint16_t type = 0;
    StunTransactionId transactionId{};

    std::optional<platform::UdpEndpoint> mappedAddress;
    std::optional<platform::UdpEndpoint> responseAddress;
    std::optional<std::uint32_t> changeRequest;
    std::optional<platform::UdpEndpoint> sourceAddress;
    std::optional<platform::UdpEndpoint> changedAddress;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::array<std::uint8_t, 20>> messageIntegrity;
    std::optional<StunErrorCode> errorCode;
    std::optional<std::vector<std::uint16_t>> unknownAttributes;
    std::optional<platform::UdpEndpoint> reflectedFrom;
    bool xorOnly = false;
    std::optional<platform::UdpEndpoint> xorMappedAddress;
    std::optional<std::string> serverName;
    std::optional<platform::UdpEndpoint> secondaryAddress;

    friend bool operator==(const StunMessage&, const StunMessage&) = default;
};

// The message in a datagram, or nothing when it is not a valid one: shorter than the
// header, larger than a message buffer, an attribute length that overruns the message,
// an address that is not IPv4, an attribute of the wrong size, or an unknown attribute
// with a type of 0x7FFF or less (unknown types above that are skipped).
std::optional<StunMessage> DecodeStunMessage(std::span<const std::uint8_t> datagram);

// The datagram of a message, or nothing when it would not fit in a message buffer. A
// message with a password closes with MESSAGE-INTEGRITY holding kIntegrityPlaceholder.
// Texts are written with their own length and padded with zero bytes to a multiple of
// four.
std::optional<std::vector<std::uint8_t>> EncodeStunMessage(const StunMessage& message);

}  // namespace dialer::nat
