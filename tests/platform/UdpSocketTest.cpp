/*
 * Exercises the UDP socket wrapper over loopback: parsing and printing of dotted-quad endpoints,
 * sending and receiving between two sockets, waking a blocked receive with Shutdown, waiting on
 * several sockets at once, and the error reported when a port is already taken. Every socket binds
 * to port 0 and reads its real port back through LocalEndpoint. Tests therefore never depend on a
 * fixed free port, and each peer learns the other's address only after binding.
 */
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <vector>

#include "platform/UdpSocket.h"

namespace dialer::platform {
namespace {

using namespace std::chrono_literals;

const UdpEndpoint kLoopbackAnyPort{0x7F000001, 0};

TEST(UdpEndpoint, ParsesAndPrintsDottedQuads) {
    EXPECT_EQ(UdpEndpoint::ParseAddress("127.0.0.1"), 0x7F000001u);
    EXPECT_FALSE(UdpEndpoint::ParseAddress("127.0.0"));
    EXPECT_FALSE(UdpEndpoint::ParseAddress("localhost"));
    // The shape is right, but each part must fit in a byte, so 256 is refused.
    EXPECT_FALSE(UdpEndpoint::ParseAddress("256.0.0.1"));
    EXPECT_EQ((UdpEndpoint{0x7F000002, 5060}.ToString()), "127.0.0.2:5060");
}

TEST(UdpSocket, CarriesDatagramsIncludingEmptyOnesAndCutsLongOnes) {
    auto receiver = UdpSocket::Bind(kLoopbackAnyPort);
    auto sender = UdpSocket::Bind(kLoopbackAnyPort);
    ASSERT_TRUE(receiver && sender);
    const UdpEndpoint to = *receiver->LocalEndpoint();
    const UdpEndpoint from = *sender->LocalEndpoint();

    const std::array<std::uint8_t, 5> hello = {'h', 'e', 'l', 'l', 'o'};
    // SendTo returns 0 on success, and an empty span still sends one zero-length datagram.
    ASSERT_EQ(sender->SendTo({}, to), 0);
    ASSERT_EQ(sender->SendTo(hello, to), 0);

    // The buffer holds three bytes, fewer than the five in hello. The second receive therefore
    // shows that a longer datagram is cut to the buffer size rather than refused.
    std::array<std::uint8_t, 3> buffer{};
    auto empty = receiver->ReceiveFrom(buffer, 1000ms);
    ASSERT_TRUE(empty) << "a zero-length datagram is a datagram";
    EXPECT_EQ(empty->size, 0u);
    EXPECT_EQ(empty->from, from);
    auto cut = receiver->ReceiveFrom(buffer, 1000ms);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size, 3u);
    // A zero timeout only polls. The part of hello beyond the buffer does not come back as a
    // further datagram.
    EXPECT_FALSE(receiver->ReceiveFrom(buffer, 0ms)) << "nothing left";
}

TEST(UdpSocket, ShutdownWakesABlockedReceiver) {
    auto socket = UdpSocket::Bind(kLoopbackAnyPort);
    ASSERT_TRUE(socket);
    auto waiting = std::async(std::launch::async, [&] {
        std::array<std::uint8_t, 16> buffer{};
        return socket->ReceiveFrom(buffer, 10000ms).has_value();
    });
    // This gives the async task time to block inside ReceiveFrom, so that Shutdown ends its 10 s
    // wait. The 2 s check below fails if the receive has to wait out its own timeout.
    std::this_thread::sleep_for(50ms);
    socket->Shutdown();
    ASSERT_EQ(waiting.wait_for(2000ms), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

TEST(UdpSocket, WaitReadableNamesTheSocketWithADatagram) {
    auto first = UdpSocket::Bind(kLoopbackAnyPort);
    auto second = UdpSocket::Bind(kLoopbackAnyPort);
    ASSERT_TRUE(first && second);
    const std::vector<UdpSocket*> both = {&*first, &*second};
    int error = -1;
    // WaitReadable returns an empty optional when nothing is readable, and it writes 0 to the
    // error out-parameter on a time-out.
    EXPECT_FALSE(UdpSocket::WaitReadable(both, 0ms, &error)) << "nothing sent yet";
    EXPECT_EQ(error, 0) << "a time-out is not an error";

    const std::array<std::uint8_t, 1> ping = {1};
    ASSERT_EQ(first->SendTo(ping, *second->LocalEndpoint()), 0);
    // The result is the position in the vector (1 for second), not a count of ready sockets.
    EXPECT_EQ(UdpSocket::WaitReadable(both, 5000ms, &error), 1u);
    std::array<std::uint8_t, 4> buffer{};
    ASSERT_TRUE(second->ReceiveFrom(buffer, 0ms));
    // The error pointer may be left out.
    EXPECT_FALSE(UdpSocket::WaitReadable(both, 0ms)) << "the datagram was read";
}

TEST(UdpSocket, BindingATakenPortReportsAddressInUse) {
    auto first = UdpSocket::Bind(kLoopbackAnyPort);
    ASSERT_TRUE(first);
    int error = 0;
    // Binding exactly the endpoint that first already holds fails, and the errno value comes back
    // through the out-parameter.
    EXPECT_FALSE(UdpSocket::Bind(*first->LocalEndpoint(), &error));
    EXPECT_EQ(error, EADDRINUSE);
}

}  // namespace
}  // namespace dialer::platform
