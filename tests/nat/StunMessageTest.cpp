/*
 * Checks the STUN codec, which encodes a StunMessage as a 20-byte header followed by padded
 * type-length-value attributes and decodes it back, with each attribute held in an optional field.
 * Tests build raw datagrams with Message and compare byte layouts, round trips and rejections.
 * Decoding gives nothing for the malformed datagrams listed below, and encoding gives nothing when
 * the result would exceed kStunMaxMessageSize.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nat/StunMessage.h"

namespace dialer::nat {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::UdpEndpoint;

// A 20-byte header with the attributes' length taken from the rest, then the rest.
Bytes Message(std::uint16_t type, const Bytes& attributes) {
    // Type and attribute length are big-endian; the 16 transaction-ID bytes run from 0xA0 to 0xAF,
    // which later checks rely on.
    Bytes bytes = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                   static_cast<std::uint8_t>(attributes.size() >> 8),
                   static_cast<std::uint8_t>(attributes.size())};
    for (std::uint8_t i = 0; i < 16; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    bytes.insert(bytes.end(), attributes.begin(), attributes.end());
    return bytes;
}

// MAPPED-ADDRESS, type 1, length 8: a zero byte, family 1, port 0x0D96 (3478) and address
// 127.0.0.3.
const Bytes kMapped = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x0D, 0x96, 127, 0, 0, 3};

// Sets every field the codec knows, so one round trip covers each attribute; the transaction-ID
// bytes are i * 17, from 0 to 255.
StunMessage EveryAttribute() {
    StunMessage message;
    message.type = kBindingResponse;
    for (std::uint8_t i = 0; i < 16; ++i) {
        message.transactionId[i] = static_cast<std::uint8_t>(i * 17);
    }
    message.mappedAddress = UdpEndpoint{0x7F000003, 3478};
    message.responseAddress = UdpEndpoint{0x7F000004, 1};
    message.changeRequest = kChangeIpFlag | kChangePortFlag;
    message.sourceAddress = UdpEndpoint{0x7F000002, 3479};
    message.changedAddress = UdpEndpoint{0x7F000002, 3479};
    message.username = "user";
    message.errorCode = StunErrorCode{4, 20, "Unknown Attribute"};
    message.unknownAttributes = std::vector<std::uint16_t>{0x0030, 0x0031, 0x0032};
    message.reflectedFrom = UdpEndpoint{0x7F000005, 5};
    message.xorOnly = true;
    message.xorMappedAddress = UdpEndpoint{0x7F000003, 3478};
    message.serverName = "testbed STUN server";  // not a multiple of four
    message.secondaryAddress = UdpEndpoint{0x7F000006, 6};
    std::array<std::uint8_t, 20> integrity{};
    integrity.fill(0x5A);
    message.messageIntegrity = integrity;
    return message;
}

TEST(StunMessage, EveryAttributeSurvivesEncodingAndDecoding) {
    const StunMessage message = EveryAttribute();
    const auto encoded = EncodeStunMessage(message);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->size() % 4, 0u) << "values are padded";
    // Equality of the whole struct shows that no attribute is lost or altered, including the
    // 19-byte server name, whose padding must be dropped again on decoding.
    EXPECT_EQ(DecodeStunMessage(*encoded), message);
}

TEST(StunMessage, BindingRequestHasTheWireLayout) {
    StunMessage request;
    request.type = kBindingRequest;
    request.transactionId[0] = 2;
    request.changeRequest = kChangeIpFlag | kChangePortFlag;
    const auto encoded = EncodeStunMessage(request);
    ASSERT_TRUE(encoded);
    // Type 0x0001, length 8, then the transaction ID with first byte 2 and the rest zero, then
    // CHANGE-REQUEST (type 3, length 4), whose value is both flags together, 6.
    Bytes expected = {0x00, 0x01, 0x00, 0x08, 2};
    expected.resize(20, 0);
    expected.insert(expected.end(), {0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x06});
    EXPECT_EQ(*encoded, expected);
}

TEST(StunMessage, XorMappedAddressIsMaskedWithTheTransactionIdOnTheWire) {
    StunMessage message;
    message.transactionId = {0x21, 0x12, 0xA4, 0x42};
    message.xorMappedAddress = UdpEndpoint{0x7F000001, 0x0D96};
    const auto encoded = EncodeStunMessage(message);
    ASSERT_TRUE(encoded);
    // XOR-MAPPED-ADDRESS is the only attribute, so its 8-byte value ends the message: the port is
    // XORed with the first two transaction-ID bytes and the address with the first four.
    const Bytes value(encoded->end() - 8, encoded->end());
    EXPECT_EQ(value, (Bytes{0x00, 0x01, 0x0D ^ 0x21, 0x96 ^ 0x12, 0x7F ^ 0x21, 0x00 ^ 0x12,
                            0x00 ^ 0xA4, 0x01 ^ 0x42}));
}

// Setting only a password makes the encoder add a MESSAGE-INTEGRITY attribute; the 20 bytes
// decoded from it are the fixed text compared below.
TEST(StunMessage, PasswordBringsThePlaceholderIntegrity) {
    StunMessage message;
    message.password = "secret12";
    const auto decoded = DecodeStunMessage(*EncodeStunMessage(message));
    ASSERT_TRUE(decoded && decoded->messageIntegrity);
    EXPECT_EQ(std::string(decoded->messageIntegrity->begin(), decoded->messageIntegrity->end()),
              "hmac-not-implemented");
}

TEST(StunMessage, DecodesWhatRealServersSend) {
    // Unknown optional attribute (skipped), then MAPPED-ADDRESS, then an unpadded last text.
    Bytes attributes = {0x80, 0x28, 0x00, 0x04, 1, 2, 3, 4};
    attributes.insert(attributes.end(), kMapped.begin(), kMapped.end());
    // Type 0x8022 with length 3 is the last attribute, so the decoder accepts it without its
    // padding byte and reads it as the server name.
    attributes.insert(attributes.end(), {0x80, 0x22, 0x00, 0x03, 'a', 'b', 'c'});
    const auto decoded = DecodeStunMessage(Message(kBindingResponse, attributes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, kBindingResponse);
    // 0xA0 is the first transaction-ID byte that Message writes.
    EXPECT_EQ(decoded->transactionId[0], 0xA0);
    EXPECT_EQ(decoded->mappedAddress, (UdpEndpoint{0x7F000003, 3478}));
    EXPECT_EQ(decoded->serverName, "abc");

    // Bytes after the length the header gives are not part of the message.
    Bytes trailing = Message(kBindingResponse, kMapped);
    // If read, these four bytes would form an attribute of type 0x0030; decoding succeeds because
    // only the length the header gives is parsed.
    trailing.insert(trailing.end(), {0x00, 0x30, 0x00, 0x00});
    EXPECT_TRUE(DecodeStunMessage(trailing));
}

TEST(StunMessage, RejectsMalformedDatagrams) {
    const auto withAttribute = [](Bytes attribute) { return Message(kBindingResponse, attribute); };
    Bytes lengthBeyondDatagram = Message(kBindingResponse, kMapped);
    // The header now claims 16 attribute bytes while only 12 follow.
    lengthBeyondDatagram[3] = static_cast<std::uint8_t>(kMapped.size() + 4);
    Bytes tooLarge = Message(kBindingResponse, {});
    // The header's length stays 0, yet the datagram is one byte larger than the largest message,
    // and that alone causes rejection.
    tooLarge.resize(kStunMaxMessageSize + 1, 0);
    Bytes longValue = {0x80, 0x22, 0x07, 0xD0};  // 2000-byte value, of which 4 bytes arrive
    longValue.resize(8, 'x');

    // Every case must fail to decode. Addresses need family 1 and length 8, CHANGE-REQUEST needs 4
    // bytes, MESSAGE-INTEGRITY needs 20, ERROR-CODE more than 2, UNKNOWN-ATTRIBUTES an even length
    // and XOR-ONLY none at all. An unknown type such as 0x7FFF fails, unlike the skipped 0x8028
    // above.
    const struct {
        const char* name;
        Bytes datagram;
    } kCases[] = {
        {"shorter than the header", Bytes(19, 0)},
        {"length field beyond the datagram", lengthBeyondDatagram},
        {"larger than a message buffer", tooLarge},
        {"attribute header cut short", withAttribute({0x00, 0x01, 0x00})},
        {"attribute value beyond the message", longValue},
        {"address of another family", withAttribute({0, 1, 0, 8, 0, 2, 0, 1, 1, 2, 3, 4})},
        {"address of the wrong size", withAttribute({0, 1, 0, 4, 0, 1, 0, 1})},
        {"CHANGE-REQUEST of the wrong size", withAttribute({0, 3, 0, 2, 0, 6, 0, 0})},
        {"MESSAGE-INTEGRITY of the wrong size", withAttribute({0, 8, 0, 4, 1, 2, 3, 4})},
        {"ERROR-CODE without its code", withAttribute({0, 9, 0, 2, 0, 0, 0, 0})},
        {"UNKNOWN-ATTRIBUTES of odd size", withAttribute({0, 0x0A, 0, 3, 0, 1, 2, 0})},
        {"XOR-ONLY with a value", withAttribute({0, 0x21, 0, 4, 0, 0, 0, 0})},
        {"unknown attribute that must be understood", withAttribute({0x7F, 0xFF, 0, 0})},
    };
    for (const auto& c : kCases) {
        EXPECT_FALSE(DecodeStunMessage(c.datagram)) << c.name;
    }
}

TEST(StunMessage, RefusesToEncodeMoreThanAMessageBuffer) {
    StunMessage message;
    // With the 20-byte header and 4 bytes of attribute type and length, this username fills a
    // message exactly; one byte more exceeds it.
    message.username = std::string(kStunMaxMessageSize - kStunHeaderSize - 4, 'u');
    EXPECT_TRUE(EncodeStunMessage(message)) << "exactly a full buffer";
    message.username->push_back('u');
    EXPECT_FALSE(EncodeStunMessage(message));
}

}  // namespace
}  // namespace dialer::nat
