/*
 * Tests SipTransport over real loopback sockets: which received datagrams reach the event queue
 * and with which kind, sending, rebinding, closing and reopening, how socket errors select alert
 * texts, and the relay mode that wraps and unwraps datagrams between a local stack and a relay
 * server. Each test opens the transport, starts its receiver thread and exchanges datagrams with
 * LoopbackPeer sockets, waiting with WaitUntil because events arrive on that thread.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "language/LanguageTable.h"
#include "sip/SipTestSupport.h"
#include "sip/SipTransport.h"

namespace dialer::sip {
namespace {

using namespace testing;

// The fields are address, port and minimum length; port 0 lets the system choose, and tests read
// the result back with LocalPort().
SipTransport::Options Loopback(std::size_t minimumLength, int port = 0) {
    return {kLoopback, port, minimumLength};
}

// Takes the received events until one carries `marker`; the texts before it.
std::vector<std::size_t> SizesUntil(EventQueue& queue, const std::string& marker) {
    std::vector<std::size_t> sizes;
    EXPECT_TRUE(WaitUntil([&] {
        // Drains every waiting event on each poll and keeps the sizes gathered across polls until
        // the marker appears; events behind the marker stay queued.
        while (auto event = queue.Pop()) {
            if (event->text == marker) {
                return true;
            }
            sizes.push_back(event->text.size());
        }
        return false;
    }));
    return sizes;
}

TEST(SipTransport, UsesDatagramsLongerThanTheMinimumAndShorterThan4096Bytes) {
    struct Case {
        std::size_t minimumLength;
        std::vector<std::size_t> sent;
        std::vector<std::size_t> used;
    };
    // With minimum 200, sizes 0, 1 and 200 are dropped as not longer than the minimum and 4096 and
    // 5000 as not shorter than 4096, which leaves 201 and 4095.
    const Case cases[] = {
        {200, {0, 1, 200, 201, 4095, 4096, 5000}, {201, 4095}},  // the SIP transport
        {1, {0, 1, 2, 4095, 4096}, {2, 4095}},                   // listener and relay
    };
    for (const Case& c : cases) {
        EventQueue received;
        SipTransport transport(Loopback(c.minimumLength), &received, nullptr);
        ASSERT_EQ(transport.Open(), 0);
        transport.StartReceiver();
        LoopbackPeer peer;
        for (const std::size_t size : c.sent) {
            ASSERT_TRUE(peer.Send(std::string(size, 'a'), transport.LocalPort()));
        }
        const std::string marker(300, 'm');  // after an empty datagram the thread still runs
        ASSERT_TRUE(peer.Send(marker, transport.LocalPort()));
        EXPECT_EQ(SizesUntil(received, marker), c.used) << "minimum " << c.minimumLength;
    }
}

TEST(SipTransport, MarksDatagramsFromHighSourcePortsAsKindSix) {
    EventQueue received;
    SipTransport transport(Loopback(1), &received, nullptr);
    ASSERT_EQ(transport.Open(), 0);
    transport.StartReceiver();

    std::optional<LoopbackPeer> high;
    // High ports may be taken, so up to 200 ports from kFirstHighSourcePort are tried; emplace
    // replaces the previous peer, whose bind failed.
    for (std::uint16_t port = kFirstHighSourcePort; port < kFirstHighSourcePort + 200; ++port) {
        high.emplace(port);
        if (high->Bound()) {
            break;
        }
    }
    ASSERT_TRUE(high && high->Bound()) << "no free port from 65001 up";
    LoopbackPeer low;  // ephemeral ports lie below 65001
    ASSERT_LT(low.Port(), kFirstHighSourcePort);

    ASSERT_TRUE(low.Send("from a low port", transport.LocalPort()));
    // Waiting for the first event before sending the second fixes the order of the two events in
    // the queue.
    ASSERT_TRUE(WaitUntil([&] { return received.Size() == 1; }));
    ASSERT_TRUE(high->Send("from a high port", transport.LocalPort()));
    ASSERT_TRUE(WaitUntil([&] { return received.Size() == 2; }));

    const auto first = received.Pop();
    // A low source port yields the plain datagram kind, with the sender's dotted address and port.
    EXPECT_EQ(first->kind, static_cast<int>(Received::Datagram));
    EXPECT_EQ(first->text, "from a low port");
    EXPECT_EQ(first->sourceAddress, "127.0.0.1");
    EXPECT_EQ(first->sourcePort, low.Port());
    const auto second = received.Pop();
    EXPECT_EQ(second->kind, static_cast<int>(Received::HighPortDatagram));
    EXPECT_EQ(second->sourcePort, high->Port());
}

TEST(SipTransport, SendsTextAndEmptyDatagramsToDottedAddressesOnly) {
    SipTransport transport(Loopback(1), nullptr, nullptr);
    EXPECT_FALSE(transport.Send("closed", "127.0.0.1", 5060)) << "nothing bound yet";
    ASSERT_EQ(transport.Open(), 0);
    LoopbackPeer peer;
    EXPECT_TRUE(transport.Send("OPTIONS", "127.0.0.1", peer.Port()));
    // An empty payload is still sent as a datagram; the peer reads it as an empty string, not as a
    // timeout.
    EXPECT_TRUE(transport.Send("", "127.0.0.1", peer.Port()));
    EXPECT_EQ(peer.Receive(), "OPTIONS");
    EXPECT_EQ(peer.Receive(), "");
    EXPECT_FALSE(transport.Send("x", "localhost", peer.Port())) << "no name look-up";
    // Port 0 is refused as a destination.
    EXPECT_FALSE(transport.Send("x", "127.0.0.1", 0));
}

TEST(SipTransport, RebindMovesTheReceiverAndKeepsTheOldPortWhenTheNewOneIsTaken) {
    RecordingAlerts alerts;
    EventQueue first;
    EventQueue second;
    SipTransport transport(Loopback(1), &first, &alerts);
    ASSERT_EQ(transport.Open(), 0);
    transport.StartReceiver();
    const int oldPort = transport.LocalPort();

    LoopbackPeer target;  // a free port: closed again before the rebind takes it
    const int newPort = target.Port();
    // Moving a new peer on port 0 into target closes the old socket, freeing newPort just before
    // Rebind binds it.
    target = LoopbackPeer(0);
    ASSERT_EQ(transport.Rebind(newPort, &second), 0);
    EXPECT_EQ(transport.LocalPort(), newPort);
    EXPECT_TRUE(transport.Receiving());
    // A fresh peer can bind the old port only if Rebind closed the old socket.
    EXPECT_TRUE(LoopbackPeer(static_cast<std::uint16_t>(oldPort)).Bound()) << "old port freed";

    LoopbackPeer peer;
    ASSERT_TRUE(peer.Send("moved", newPort));
    ASSERT_TRUE(WaitUntil([&] { return second.Size() == 1; })) << "the new queue is used";
    EXPECT_EQ(first.Size(), 0u);

    const LoopbackPeer taken;
    // A taken port makes Rebind return the errno value and show one alert, while the previous
    // socket and receiver keep working, as the following send shows.
    EXPECT_EQ(transport.Rebind(taken.Port(), &second), EADDRINUSE);
    EXPECT_EQ(alerts.shown.Size(), 1u);
    EXPECT_EQ(transport.LocalPort(), newPort);
    ASSERT_TRUE(peer.Send("still here", newPort));
    ASSERT_TRUE(WaitUntil([&] { return second.Size() == 2; }));
}

TEST(SipTransport, CloseEndsTheReceiveThreadAndFreesThePort) {
    EventQueue received;
    SipTransport transport(Loopback(1), &received, nullptr);
    ASSERT_EQ(transport.Open(), 0);
    transport.StartReceiver();
    const int port = transport.LocalPort();
    // Close stops the receiver thread and releases the socket, after which LocalPort reads 0.
    transport.Close();
    EXPECT_FALSE(transport.Receiving());
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_EQ(transport.LocalPort(), 0);
    EXPECT_TRUE(LoopbackPeer(static_cast<std::uint16_t>(port)).Bound());

    ASSERT_EQ(transport.Open(), 0) << "a closed transport opens again";
    transport.StartReceiver();
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Send("again", transport.LocalPort()));
    EXPECT_TRUE(WaitUntil([&] { return received.Size() == 1; }));
}

TEST(SipTransport, APortInUseShowsTheAddressInUseText) {
    auto& texts = language::LanguageTable::Instance();
    // The alert looks up its message under the error's key and its caption under APP_NAME, as the
    // expectations below check.
    texts.Set("APP_NAME", "Dialer");
    texts.Set("IDS_SOCK_WSAEADDRINUSE_ERR", "The port is in use by another program.");
    const LoopbackPeer taken;
    RecordingAlerts alerts;
    SipTransport transport(Loopback(200, taken.Port()), nullptr, &alerts);
    // Open returns the errno value of the failed bind and leaves the transport closed.
    EXPECT_EQ(transport.Open(), EADDRINUSE);
    EXPECT_FALSE(transport.IsOpen());
    const auto shown = alerts.shown.Items();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "The port is in use by another program.");
    EXPECT_EQ(shown[0].second, "Dialer");
}

TEST(SipTransport, SocketErrorsSelectTheirMessageByMeaning) {
    const std::pair<int, const char*> table[] = {
        {EFAULT, "IDS_SOCK_WSAEFAULT_ERR"},
        {EINVAL, "IDS_SOCK_WSAEINVAL_ERR"},
        {EINPROGRESS, "IDS_SOCK_WSAEINPROGRESS_ERR"},
        {EADDRINUSE, "IDS_SOCK_WSAEADDRINUSE_ERR"},
        {EADDRNOTAVAIL, "IDS_SOCK_WSAEADDRNOTAVAIL_ERR"},
        {ENETDOWN, "IDS_SOCK_WSAENETDOWN_ERR"},
        {ENOBUFS, "IDS_SOCK_WSAENOBUFS_ERR"},
    };
    for (const auto& [error, key] : table) {
        // Checked for null first so EXPECT_STREQ never compares against a null pointer.
        ASSERT_NE(SocketErrorKey(error), nullptr) << error;
        EXPECT_STREQ(SocketErrorKey(error), key);
    }
    EXPECT_EQ(SocketErrorKey(EACCES), nullptr) << "other errors show nothing";

    RecordingAlerts alerts;
    // Binding an address that is not local fails with EADDRNOTAVAIL, which has a key in the table,
    // so exactly one alert is shown.
    SipTransport unavailable({0xC0000201, 0, 1}, nullptr, &alerts);  // a documentation address
    EXPECT_EQ(unavailable.Open(), EADDRNOTAVAIL);
    EXPECT_EQ(alerts.shown.Size(), 1u);
}

// The relay port between the dialer's own stack (a socket on 127.0.0.1 with a route) and
// the relay server: wrapped up, unwrapped down, nothing to the received queue, and nothing
// relayed for anyone else.
TEST(SipTransport, InRelayModeWrapsTheStacksDatagramsAndUnwrapsOnlyTheServers) {
    // Both header forms run the same scenario; only the header layout differs.
    for (const nat::RelayHeader form : {nat::RelayHeader::Text, nat::RelayHeader::Bytes}) {
        EventQueue received;
        LoopbackPeer server;
        LoopbackPeer stack;
        LoopbackPeer stranger;
        RelayRoutes routes;
        // The route names, for the stack's source port, the destination the up header carries
        // after the source.
        routes.Set(static_cast<std::uint16_t>(stack.Port()), {0x0A000001, 5060});
        SipTransport relay(Loopback(1), &received, nullptr);
        // The relay sends wrapped datagrams to the server endpoint and looks up each stack port in
        // routes.
        relay.SetRelay(SipTransport::Relay{
            form, {kLoopback, static_cast<std::uint16_t>(server.Port())}, &routes});
        ASSERT_EQ(relay.Open(), 0);
        relay.StartReceiver();
        const int port = relay.LocalPort();
        const std::string payload = "REGISTER sip:testbed SIP/2.0\r\n\r\n";

        ASSERT_TRUE(stack.Send(payload, port));
        const std::optional<std::string> up = server.Receive();
        ASSERT_TRUE(up.has_value());
        // The up header has a fixed length for each form, and the payload follows it unchanged.
        const std::size_t header = nat::HeaderUpLength(form);
        ASSERT_EQ(up->size(), header + payload.size());
        EXPECT_EQ(up->substr(header), payload);
        if (form == nat::RelayHeader::Text) {
            // The text header pads each address to 15 characters and each port to 5: source
            // address, source port, then the routed address and port, 40 characters in all.
            EXPECT_EQ(up->substr(0, 40), "127.0.0.1      " +
                                             (std::to_string(stack.Port()) + "     ").substr(0, 5) +
                                             "10.0.0.1       5060 ");
        } else {
            EXPECT_EQ(up->substr(0, 13), std::string("\x01\x7f\x00\x00\x01", 5) +
                                             static_cast<char>(stack.Port() >> 8) +
                                             static_cast<char>(stack.Port() & 0xFF) +
                                             std::string("\x0a\x00\x00\x01\x13\xc4", 6));
        }

        // The same header from the server and from a stranger; a short one from the server.
        std::string down =
            form == nat::RelayHeader::Text
                ? "10.0.0.1       " + (std::to_string(stack.Port()) + "     ").substr(0, 5)
                : std::string("\x01\x0a\x00\x00\x01", 5) + static_cast<char>(stack.Port() >> 8) +
                      static_cast<char>(stack.Port() & 0xFF);
        const std::string answer = "SIP/2.0 200 OK from the proxy";
        // The stranger's datagram carries a valid header but comes from a port other than the
        // server's, so it must not reach the stack.
        ASSERT_TRUE(stranger.Send(down + "forged by someone else", port));
        // This datagram totals 25 bytes, one short of 26; in the text form that is the 20-byte
        // header plus 5 bytes, and it must not be forwarded.
        ASSERT_TRUE(server.Send(down + std::string(26 - down.size() - 1, 's'), port));
        ASSERT_TRUE(server.Send(down + answer, port));
        // The down header names the stack's port; unwrapping strips it and sends only the rest
        // there.
        EXPECT_EQ(stack.Receive(), answer);
        EXPECT_EQ(stranger.Receive(200ms), std::nullopt) << "nothing relayed for the stranger";
        // Nothing is echoed back to the server, and relay traffic never enters the received queue.
        EXPECT_EQ(server.Receive(200ms), std::nullopt);
        EXPECT_EQ(received.Size(), 0u);
        // One datagram wrapped and one unwrapped: neither the stranger's nor the short one is
        // counted.
        EXPECT_EQ(relay.Counts().wrapped, 1u);
        EXPECT_EQ(relay.Counts().unwrapped, 1u);
    }
}

}  // namespace
}  // namespace dialer::sip
