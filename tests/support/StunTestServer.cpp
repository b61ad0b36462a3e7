/*
 * Starts the testbed's STUN server as a python3 child process in the source folder, with both
 * ports left to the system, and reads the port it reports from its ready line. FreeUdpPortPair
 * finds two consecutive free UDP ports by binding them on trial.
 */
#include "support/StunTestServer.h"

#include <sstream>
#include <stdexcept>

#include "platform/UdpSocket.h"

namespace dialer::test {
namespace {

// std::to_string prints the loss with six decimals, so 0.05 goes to the server as "0.050000".
std::vector<std::string> ServerCommand(const std::string& mode, double loss, int seed) {
    return {"python3",
            "-m",
            "testbed.stun_server",
            "--ports",
            "0",
            "0",
            "--mode",
            mode,
            "--loss",
            std::to_string(loss),
            "--seed",
            std::to_string(seed),
            "--max-seconds",
            "300"};
}

}  // namespace

StunTestServer::StunTestServer(const std::string& mode, double loss, int seed)
    : process_(ServerCommand(mode, loss, seed), DIALER_SOURCE_DIR) {
    // "stun_server ready addresses A B ports P Q mode M loss L"
    const std::optional<std::string> ready = process_.ReadLine(std::chrono::seconds(30));
    // When no line came within 30 s, the empty text yields no words, so the port check below fails
    // and the constructor throws.
    std::istringstream words(ready.value_or(""));
    std::string word;
    // Skips every word up to and including "ports", so the next word read is P. For "... ports
    // 40001 40002 mode open ..." the port is 40001, and Q is never read.
    while (words >> word && word != "ports") {
    }
    unsigned port = 0;
    // A failed read (no "ports" word, or a non-number after it) is rejected in the same way as 0
    // or a value above 65535.
    if (!(words >> port) || port == 0 || port > 0xFFFF) {
        throw std::runtime_error("the STUN test server did not start: " + ready.value_or(""));
    }
    port_ = static_cast<std::uint16_t>(port);
}

std::uint16_t FreeUdpPortPair() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Port 0 lets the system choose a free port. A failed bind simply uses up one of the 100
        // attempts.
        auto first = platform::UdpSocket::Bind(platform::UdpEndpoint{0, 0});
        if (!first) {
            continue;
        }
        const std::uint16_t port = first->LocalEndpoint()->port;
        // Requiring port < 0xFFFF keeps port + 1 from wrapping to 0. The port is only known free
        // at the moment of this probe, and another process may take it before the caller binds.
        if (port < 0xFFFF && platform::UdpSocket::Bind(
                                 platform::UdpEndpoint{0, static_cast<std::uint16_t>(port + 1)})) {
            return port;
        }
    }
    throw std::runtime_error("no free pair of UDP ports");
}

}  // namespace dialer::test
