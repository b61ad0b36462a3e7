#include "support/TestbedProcess.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dialer::test {

std::filesystem::path TestbedProcess::WriteConfig(const std::string& accountsJson,
                                                  const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "testbed.json";
    std::ofstream(file) << R"({"web": {"port": 0}, "sip": {"port": 0}, "relay": {"port": 0},)"
                        << R"( "stun": {"ports": [0, 0]}, "accounts": )" << accountsJson << "}\n";
    return file;
}

TestbedProcess::TestbedProcess(const std::string& accountsJson, const std::filesystem::path& folder)
    : process_({"python3", "-m", "testbed", "--config", WriteConfig(accountsJson, folder).string(),
                "--ignore-stdin", "--max-seconds", "300"},
               DIALER_SOURCE_DIR) {
    // "testbed ready rtp-echo=40124 sip=5070 relay=7000 http=8080"
    std::optional<std::string> line;
    for (int lines = 0; lines < 50; ++lines) {
        line = process_.ReadLine(std::chrono::seconds(30));
        if (!line || line->starts_with("testbed ready")) {
            break;
        }
    }
    if (!line || !line->starts_with("testbed ready")) {
        throw std::runtime_error("the testbed did not start: " + line.value_or("no output"));
    }
    std::istringstream words(line->substr(std::string("testbed ready").size()));
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
            ports_[word.substr(0, equals)] =
                static_cast<std::uint16_t>(std::stoul(word.substr(equals + 1)));
        }
    }
    if (!ports_.contains("http") || !ports_.contains("sip")) {
        throw std::runtime_error("the testbed's ready line names no web or SIP port: " + *line);
    }
}

}  // namespace dialer::test
