/*
 * Decodes and encodes STUN messages. Decoding checks the header against the datagram's size, then
 * walks the attributes one type-length-value at a time; DecodeAttribute fills the matching field
 * or rejects the whole message. Encoding appends the header and the attributes, in a fixed order,
 * to Writer's growing byte vector, checks the total size, and patches the length field last, since
 * only then is it known. Both directions run XOR-MAPPED-ADDRESS through the same XOR function, so
 * decoding an encoded message gives back the plain address.
 */
#include "nat/StunMessage.h"

#include <algorithm>
#include <utility>

namespace dialer::nat {
namespace {

using platform::UdpEndpoint;

constexpr std::uint8_t kFamilyIpv4 = 0x01;
// One reserved byte, the family, a 2-byte port and a 4-byte address.
constexpr std::size_t kAddressValueSize = 8;

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

std::size_t Padded(std::size_t length) {
    // Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0.
    return (length + 3) & ~std::size_t{3};
}

// The XOR mask of XOR-MAPPED-ADDRESS: the first four bytes of the transaction ID.
UdpEndpoint XorWithTransactionId(const UdpEndpoint& endpoint, const StunTransactionId& id) {
    // The port is XORed with the top 16 bits, that is ID bytes 0 and 1: with a mask of 0x01020304,
    // port 0x1F90 becomes 0x1E92. XOR applied twice restores the value, so this one function
    // serves both decoding and encoding.
    const std::uint32_t mask = Read32(id, 0);
    return UdpEndpoint{endpoint.address ^ mask,
                       static_cast<std::uint16_t>(endpoint.port ^ (mask >> 16))};
}

std::optional<UdpEndpoint> DecodeAddress(std::span<const std::uint8_t> value) {
    // Port at offset 2, address at offset 4; byte 0 is not checked.
    if (value.size() != kAddressValueSize || value[1] != kFamilyIpv4) {
        return std::nullopt;
    }
    return UdpEndpoint{Read32(value, 4), Read16(value, 2)};
}

std::string DecodeText(std::span<const std::uint8_t> value) {
    return std::string(value.begin(), value.end());
}

// Stores one attribute in the message; false when the message is invalid because of it.
bool DecodeAttribute(std::uint16_t type, std::span<const std::uint8_t> value,
                     StunMessage& message) {
    // A failed decode still stores nothing in the field, but the whole message is rejected anyway.
    const auto address = [&](std::optional<UdpEndpoint>& field) {
        field = DecodeAddress(value);
        return field.has_value();
    };
    switch (type) {
        case kMappedAddress:
            return address(message.mappedAddress);
        case kResponseAddress:
            return address(message.responseAddress);
        case kSourceAddress:
            return address(message.sourceAddress);
        case kChangedAddress:
            return address(message.changedAddress);
        case kReflectedFrom:
            return address(message.reflectedFrom);
        case kSecondaryAddress:
            return address(message.secondaryAddress);
        case kXorMappedAddress:
            if (!address(message.xorMappedAddress)) {
                return false;
            }
            // Relies on the transaction ID having been copied before the attributes are decoded.
            message.xorMappedAddress =
                XorWithTransactionId(*message.xorMappedAddress, message.transactionId);
            return true;
        case kChangeRequest:
            if (value.size() != 4) {
                return false;
            }
            message.changeRequest = Read32(value, 0);
            return true;
        case kUsername:
            message.username = DecodeText(value);
            return true;
        case kPassword:
            message.password = DecodeText(value);
            return true;
        case kServerName:
            message.serverName = DecodeText(value);
            return true;
        case kMessageIntegrity:
            // Must match the 20-byte array it is copied into.
            if (value.size() != 20) {
                return false;
            }
            message.messageIntegrity.emplace();
            std::copy(value.begin(), value.end(), message.messageIntegrity->begin());
            return true;
        case kErrorCode:
            if (value.size() < 4) {
                return false;
            }
            // Bytes 0 and 1 are reserved; the class is the low 3 bits of byte 2 and the rest of
            // the code is byte 3, so 00 00 04 01 gives class 4, number 1. The reason text follows.
            message.errorCode = StunErrorCode{static_cast<std::uint8_t>(value[2] & 0x07), value[3],
                                              DecodeText(value.subspan(4))};
            return true;
        case kUnknownAttributes:
            // A list of 16-bit types, so an odd length cannot be valid.
            if (value.size() % 2 != 0) {
                return false;
            }
            message.unknownAttributes.emplace();
            for (std::size_t at = 0; at < value.size(); at += 2) {
                message.unknownAttributes->push_back(Read16(value, at));
            }
            return true;
        case kXorOnly:
            message.xorOnly = true;
            // The flag is set first, but a non-empty value rejects the message.
            return value.empty();
        default:
            return type > 0x7FFF;  // optional to understand: skipped
    }
}

class Writer {
public:
    void Put16(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(value));
    }
    void Put32(std::uint32_t value) {
        Put16(static_cast<std::uint16_t>(value >> 16));
        Put16(static_cast<std::uint16_t>(value));
    }
    void PutBytes(std::span<const std::uint8_t> value) {
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }

    // Type, length, value and the zero padding to a multiple of four. (A value too long
    // for its length field makes the message too large to send anyway.)
    void Attribute(std::uint16_t type, std::span<const std::uint8_t> value) {
        // A 5-byte text is followed by 3 zero bytes; the length field holds 5, not 8.
        Put16(type);
        Put16(static_cast<std::uint16_t>(value.size()));
        PutBytes(value);
        bytes_.resize(bytes_.size() + Padded(value.size()) - value.size(), 0);
    }
    void Address(std::uint16_t type, const std::optional<UdpEndpoint>& endpoint) {
        if (!endpoint) {
            return;
        }
        Put16(type);
        // An address value is always 8 bytes, a multiple of four, so it needs no padding.
        Put16(kAddressValueSize);
        bytes_.push_back(0);
        bytes_.push_back(kFamilyIpv4);
        Put16(endpoint->port);
        Put32(endpoint->address);
    }
    void Text(std::uint16_t type, const std::optional<std::string>& text) {
        if (text) {
            Attribute(type,
                      std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
        }
    }

    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::optional<StunMessage> DecodeStunMessage(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kStunHeaderSize || datagram.size() > kStunMaxMessageSize) {
        return std::nullopt;
    }
    const std::size_t length = Read16(datagram, 2);
    // Bytes after the declared length are ignored, since `rest` is cut to `length` below.
    if (length > datagram.size() - kStunHeaderSize) {
        return std::nullopt;
    }
    StunMessage message;
    message.type = Read16(datagram, 0);
    // Copied before the attributes are decoded, because XOR-MAPPED-ADDRESS needs it.
    std::copy_n(datagram.begin() + 4, message.transactionId.size(), message.transactionId.begin());

    std::span<const std::uint8_t> rest = datagram.subspan(kStunHeaderSize, length);
    while (!rest.empty()) {
        if (rest.size() < 4) {
            return std::nullopt;  // an attribute header cut short
        }
        const std::uint16_t type = Read16(rest, 0);
        const std::size_t valueLength = Read16(rest, 2);
        rest = rest.subspan(4);
        // A value may not run past the declared attributes.
        if (valueLength > rest.size()) {
            return std::nullopt;
        }
        if (!DecodeAttribute(type, rest.first(valueLength), message)) {
            return std::nullopt;
        }
        // Values are padded to a multiple of four; a last one may come without padding.
        rest = rest.subspan(std::min(Padded(valueLength), rest.size()));
    }
    return message;
}

std::optional<std::vector<std::uint8_t>> EncodeStunMessage(const StunMessage& message) {
    Writer writer;
    writer.Put16(message.type);
    writer.Put16(0);  // the attributes' length, filled in below
    writer.PutBytes(message.transactionId);

    writer.Address(kMappedAddress, message.mappedAddress);
    writer.Address(kResponseAddress, message.responseAddress);
    // Written by hand: a 4-byte value, which needs no padding.
    if (message.changeRequest) {
        writer.Put16(kChangeRequest);
        writer.Put16(4);
        writer.Put32(*message.changeRequest);
    }
    writer.Address(kSourceAddress, message.sourceAddress);
    writer.Address(kChangedAddress, message.changedAddress);
    writer.Text(kUsername, message.username);
    writer.Text(kPassword, message.password);
    if (message.errorCode) {
        std::vector<std::uint8_t> value = {
            0, 0, static_cast<std::uint8_t>(message.errorCode->errorClass & 0x07),
            message.errorCode->number};
        value.insert(value.end(), message.errorCode->reason.begin(),
                     message.errorCode->reason.end());
        writer.Attribute(kErrorCode, value);
    }
    if (message.unknownAttributes) {
        std::vector<std::uint8_t> value;
        for (const std::uint16_t type : *message.unknownAttributes) {
            value.push_back(static_cast<std::uint8_t>(type >> 8));
            value.push_back(static_cast<std::uint8_t>(type));
        }
        writer.Attribute(kUnknownAttributes, value);
    }
    writer.Address(kReflectedFrom, message.reflectedFrom);
    if (message.xorOnly) {
        writer.Attribute(kXorOnly, {});
    }
    if (message.xorMappedAddress) {
        writer.Address(kXorMappedAddress,
                       XorWithTransactionId(*message.xorMappedAddress, message.transactionId));
    }
    writer.Text(kServerName, message.serverName);
    writer.Address(kSecondaryAddress, message.secondaryAddress);
    // A password takes precedence over any stored MESSAGE-INTEGRITY; the size excludes the
    // terminating NUL.
    if (message.password) {
        writer.Attribute(kMessageIntegrity,
                         std::span(reinterpret_cast<const std::uint8_t*>(kIntegrityPlaceholder),
                                   sizeof kIntegrityPlaceholder - 1));
    } else if (message.messageIntegrity) {
        writer.Attribute(kMessageIntegrity, *message.messageIntegrity);
    }

    std::vector<std::uint8_t>& bytes = writer.Bytes();
    // Checked before patching, so the length always fits the 16-bit field.
    if (bytes.size() > kStunMaxMessageSize) {
        return std::nullopt;
    }
    // The length field counts the attributes only, not the 20-byte header.
    const std::size_t length = bytes.size() - kStunHeaderSize;
    bytes[2] = static_cast<std::uint8_t>(length >> 8);
    bytes[3] = static_cast<std::uint8_t>(length);
    return std::move(bytes);
}

}  // namespace dialer::nat
