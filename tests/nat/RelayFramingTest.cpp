/*
 * Checks the framing that wraps datagrams sent through a relay and unwraps the ones it returns, in
 * two header forms: fixed-width, space-padded text and packed bytes. Towards the relay, a header
 * carries a local address with the source port, then the destination address and port. From the
 * relay, only a 20-byte text header or a 7-byte binary header comes before the payload. The
 * unwrapped payload is checked to point into the received datagram.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "nat/RelayFraming.h"

namespace dialer::nat {
namespace {

using platform::UdpEndpoint;
using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Wraps into a 4000-byte scratch buffer and keeps only the prefix that WrapForRelay reports as
// written, so a result of 0 gives an empty vector.
Bytes Wrap(RelayHeader form, std::uint16_t sourcePort, UdpEndpoint to, const Bytes& payload) {
    std::array<std::uint8_t, 4000> out{};
    const std::size_t length = WrapForRelay(form, sourcePort, to, payload, out);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)};
}

TEST(RelayFraming, HeadersTowardsTheRelayByteForByte) {
    // A text header is a 15-character address and a 5-character port, twice, padded with spaces;
    // 65535 fills its field, so the next address follows with no space. A byte header is a leading
    // 1, then four address bytes and a big-endian port for each end, 13 bytes in all; 5060 is
    // 0x13C4.
    const struct {
        RelayHeader form;
        std::uint16_t sourcePort;
        UdpEndpoint destination;
        Bytes header;
    } kCases[] = {
        // 127.0.0.1 and six spaces, 5060 and one space, 10.0.0.1 and seven spaces, 5060 and
        // one space.
        {RelayHeader::Text,
         5060,
         {0x0A000001, 5060},
         Of("127.0.0.1      5060 10.0.0.1       5060 ")},
        {RelayHeader::Text, 65535, {0xFFFFFFFF, 7}, Of("127.0.0.1      65535255.255.255.2557    ")},
        {RelayHeader::Bytes,
         5060,
         {0x0A000001, 5060},
         {1, 127, 0, 0, 1, 0x13, 0xC4, 10, 0, 0, 1, 0x13, 0xC4}},
        {RelayHeader::Bytes,
         30002,
         {0xC0A80164, 65535},
         {1, 127, 0, 0, 1, 0x75, 0x32, 192, 168, 1, 100, 0xFF, 0xFF}},
    };
    const Bytes payload = Of("INVITE sip:600@x SIP/2.0\r\n");
    for (const auto& c : kCases) {
        Bytes expected = c.header;
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(Wrap(c.form, c.sourcePort, c.destination, payload), expected);
        // HeaderUpLength must match each header: 40 bytes in text form, 13 in byte form.
        EXPECT_EQ(c.header.size(), HeaderUpLength(c.form));
    }
}

TEST(RelayFraming, AWrappedDatagramThatDoesNotFitIsNotWritten) {
    const Bytes payload(100, 'x');
    // The text form needs 40 + 100 = 140 bytes, so 139 is one short and nothing is written; the
    // byte form needs 13 + 100 = 113, which fits exactly.
    std::array<std::uint8_t, 139> textRoom{};
    EXPECT_EQ(WrapForRelay(RelayHeader::Text, 1, {1, 1}, payload, textRoom), 0u);
    std::array<std::uint8_t, 113> byteRoom{};
    EXPECT_EQ(WrapForRelay(RelayHeader::Bytes, 1, {1, 1}, payload, byteRoom), 113u);
}

TEST(RelayFraming, DatagramsFromTheRelay) {
    const std::string body(20, 'p');
    const Bytes byteHeader = {1, 127, 0, 0, 2, 0x75, 0x32};
    Bytes bytes = byteHeader;
    bytes.insert(bytes.end(), body.begin(), body.end());
    // A header from the relay carries only the local port. In text it is a 15-byte address field,
    // which may be all spaces, and a 5-byte port field whose digits start the field and may end in
    // spaces or NULs. In bytes it is a 1, four address bytes and a big-endian port. Ports 0 and
    // 65536 are dropped, and a datagram under 26 bytes is dropped in either form, so 26 bytes
    // leave 6 payload bytes in text and 19 in bytes.
    const struct {
        RelayHeader form;
        Bytes datagram;
        std::optional<std::uint16_t> port;  // nothing: dropped
        std::size_t payload;
    } kCases[] = {
        {RelayHeader::Text, Of("127.0.0.1      5060 " + body), 5060, 20},
        {RelayHeader::Text, Of("127.0.0.1      65535" + body), 65535, 20},
        {RelayHeader::Text, Of(std::string(15, ' ') + std::string("7\0\0\0\0", 5) + body), 7, 20},
        {RelayHeader::Text, Of("127.0.0.1      5060 123456"), 5060, 6},         // 26 bytes
        {RelayHeader::Text, Of("127.0.0.1      5060 12345"), std::nullopt, 0},  // 25 bytes
        {RelayHeader::Text, Of("127.0.0.1      65536" + body), std::nullopt, 0},
        {RelayHeader::Text, Of("127.0.0.1      0    " + body), std::nullopt, 0},
        {RelayHeader::Text, Of("127.0.0.1       5060" + body), std::nullopt, 0},
        {RelayHeader::Text, Of("127.0.0.1      50 60" + body), std::nullopt, 0},
        {RelayHeader::Text, Of("127.0.0.1      -5060" + body), std::nullopt, 0},
        {RelayHeader::Bytes, bytes, 30002, 20},
        {RelayHeader::Bytes, Bytes(bytes.begin(), bytes.begin() + 26), 30002, 19},
        {RelayHeader::Bytes, Bytes(bytes.begin(), bytes.begin() + 25), std::nullopt, 0},
        {RelayHeader::Bytes, Bytes{1,   127, 0,   0,   2,   0,   0,   'p', 'p', 'p', 'p', 'p', 'p',
                                   'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p'},
         std::nullopt, 0},
    };
    for (const auto& c : kCases) {
        const std::optional<FromRelay> got = UnwrapFromRelay(c.form, c.datagram);
        // Printed on failure to tell which case it was.
        const std::string shown(c.datagram.begin(), c.datagram.end());
        ASSERT_EQ(got.has_value(), c.port.has_value()) << shown;
        if (got) {
            EXPECT_EQ(got->localPort, *c.port) << shown;
            EXPECT_EQ(got->payload.size(), c.payload) << shown;
            // The payload is a view that ends where the datagram ends, not a copy of it.
            EXPECT_EQ(got->payload.data(), c.datagram.data() + c.datagram.size() - c.payload);
        }
    }
}

}  // namespace
}  // namespace dialer::nat
