// nat-test: the NAT type test as the dialer runs it before registering and at each call,
// for people and scripts. Prints one line:
//   result R nat-type T mapped A.B.C.D:P hairpin 0|1 preserves-port 0|1 elapsed-ms N
// and exits 0, or 1 when the test could not run (result 1). The server's port defaults
// to 3478 and the source port to a random one. --foreign-address (repeatable) treats an
// address as a NAT's outside rather than one of this host's own, so that a test server
// on loopback can emulate translation (every 127.x address is this host's on Linux).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "nat/NatTypeTest.h"

namespace dialer::cli {
namespace {

constexpr int kStandardStunPort = 3478;

std::optional<int> Number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

int NatTest(std::span<char* const> arguments) {
    if (arguments.empty()) {
        return 2;
    }
    const std::string server = arguments[0];
    int sourcePort = 0;
    std::vector<std::uint32_t> foreign;
    for (std::size_t at = 1; at < arguments.size(); at += 2) {
        if (at + 1 >= arguments.size()) {
            return 2;
        }
        const std::string option = arguments[at];
        if (option == "--source-port") {
            const std::optional<int> port = Number(arguments[at + 1]);
            if (!port) {
                return 2;
            }
            sourcePort = *port;
        } else if (option == "--foreign-address") {
            const std::optional<std::uint32_t> address =
                platform::UdpEndpoint::ParseAddress(arguments[at + 1]);
            if (!address) {
                return 2;
            }
            foreign.push_back(*address);
        } else {
            return 2;
        }
    }

    nat::NatTestOptions options;
    if (!foreign.empty()) {
        // Emulated translation on one machine: these addresses stand for a NAT's outside.
        options.isHostAddress = [foreign](std::uint32_t address) {
            return std::find(foreign.begin(), foreign.end(), address) == foreign.end() &&
                   nat::BindsToAddress(address);
        };
    }
    const auto start = std::chrono::steady_clock::now();
    const nat::NatTestOutcome outcome =
        nat::DetectNatType(server, kStandardStunPort, sourcePort, options);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("result %d nat-type %d mapped %s:%u hairpin %d preserves-port %d elapsed-ms %lld\n",
                outcome.result, outcome.natType, outcome.mappedAddress.c_str(),
                unsigned{outcome.mappedPort}, outcome.hairpin ? 1 : 0,
                outcome.preservesPort ? 1 : 0, static_cast<long long>(elapsed.count()));
    return outcome.result == nat::kNatTestFailed ? 1 : 0;
}

constexpr std::array kCommands = {
    Command{"nat-test", "SERVER[:PORT] [--source-port N] [--foreign-address A.B.C.D]...", &NatTest},
};

}  // namespace

std::span<const Command> NatCommands() {
    return kCommands;
}

}  // namespace dialer::cli
