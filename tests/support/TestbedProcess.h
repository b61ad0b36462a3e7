#pragma once

// The testbed service as a child process for tests: started from a configuration text
// with every port chosen by the system, stopped when the object goes (and after five
// minutes in any case), and asked and steered through its control interface.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "support/ChildProcess.h"

namespace dialer::test {

class TestbedProcess {
public:
    // `accountsJson`: the JSON list of the accounts; `moreSettings`: further members of the
    // configuration object, each followed by a comma (`"echo": {"answer_delay": 1},`). The
    // configuration file is written to `folder`. Throws when the testbed does not report
    // ready.
    TestbedProcess(const std::string& accountsJson, const std::filesystem::path& folder,
                   const std::string& moreSettings = {});

    // Ports of the ready line: "http", "sip", "relay", ...
    std::uint16_t Port(const std::string& service) const { return ports_.at(service); }
    std::string WebBase() const { return "http://127.0.0.1:" + std::to_string(Port("http")); }

    // The JSON answer of the control interface's `name` ("registrations", "calls", ...):
    // GET without a body, POST with one. Empty when no answer came within five seconds.
    std::string Control(const std::string& name, const std::string& postBody = {}) const;

private:
    static std::filesystem::path WriteConfig(const std::string& accountsJson,
                                             const std::filesystem::path& folder,
                                             const std::string& moreSettings);

    ChildProcess process_;
    std::map<std::string, std::uint16_t> ports_;
};

}  // namespace dialer::test
