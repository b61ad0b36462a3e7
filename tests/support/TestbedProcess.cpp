/*
 * Runs the testbed as a python3 child process. WriteConfig writes its JSON configuration in the
 * member initialiser, so the file exists before the child starts and reads it. The constructor
 * reads output lines until the ready line and keeps each name=port pair it reports; Port and
 * Control rely on those entries. Control makes one HTTP/1.0 request per call over a new loopback
 * TCP connection and returns only the body of the answer.
 */
#include "support/TestbedProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dialer::test {

std::filesystem::path TestbedProcess::WriteConfig(const std::string& accountsJson,
                                                  const std::filesystem::path& folder,
                                                  const std::string& moreSettings) {
    // The JSON is assembled as text. Every port is 0 so the testbed chooses its own, and
    // moreSettings must end with a comma so that "accounts" follows it as the next member. For
    // example, `"echo": {"answer_delay": 1},` gives `... "stun": {"ports": [0, 0]}, "echo":
    // {"answer_delay": 1}, "accounts": [...]}`.
    const std::filesystem::path file = folder / "testbed.json";
    std::ofstream(file) << R"({"web": {"port": 0}, "sip": {"port": 0}, "relay": {"port": 0},)"
                        << R"( "stun": {"ports": [0, 0]}, )" << moreSettings << R"( "accounts": )"
                        << accountsJson << "}\n";
    return file;
}

TestbedProcess::TestbedProcess(const std::string& accountsJson, const std::filesystem::path& folder,
                               const std::string& moreSettings)
    : process_({"python3", "-m", "testbed", "--config",
                WriteConfig(accountsJson, folder, moreSettings).string(), "--ignore-stdin",
                "--max-seconds", "300"},
               DIALER_SOURCE_DIR) {
    // "testbed ready rtp-echo=40124 sip=5070 relay=7000 http=8080"
    std::optional<std::string> line;
    // Earlier output lines are skipped, up to 50 of them, each waited for up to 30 s. The loop
    // stops at the ready line or when no line comes.
    for (int lines = 0; lines < 50; ++lines) {
        line = process_.ReadLine(std::chrono::seconds(30));
        if (!line || line->starts_with("testbed ready")) {
            break;
        }
    }
    // Checked again because the loop also ends after 50 lines without ever seeing the ready line.
    if (!line || !line->starts_with("testbed ready")) {
        throw std::runtime_error("the testbed did not start: " + line.value_or("no output"));
    }
    // Each word of the form name=number after the prefix becomes an entry, so "sip=5070" gives
    // ports_["sip"] = 5070. Words without '=' are ignored, and a value that is not a number makes
    // stoul throw.
    std::istringstream words(line->substr(std::string("testbed ready").size()));
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
            ports_[word.substr(0, equals)] =
                static_cast<std::uint16_t>(std::stoul(word.substr(equals + 1)));
        }
    }
    // Both entries are required here: "http" is needed by Control and WebBase, and "sip" is needed
    // by the tests. Without this check, Port would throw later, far from the cause.
    if (!ports_.contains("http") || !ports_.contains("sip")) {
        throw std::runtime_error("the testbed's ready line names no web or SIP port: " + *line);
    }
}

// Any failure (no socket, no connection, a short send) leaves the answer empty, so the caller gets
// an empty string.
std::string TestbedProcess::Control(const std::string& name, const std::string& postBody) const {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        return {};
    }
    // The 5 s limits on receiving and sending keep a silent testbed from blocking the test
    // indefinitely.
    const timeval limit{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(Port("http"));
    std::string answer;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // HTTP/1.0: the testbed closes the connection after its answer.
        const std::string request =
            (postBody.empty() ? "GET /control/" + name + " HTTP/1.0\r\n\r\n"
                              : "POST /control/" + name + " HTTP/1.0\r\nContent-Length: " +
                                    std::to_string(postBody.size()) + "\r\n\r\n" + postBody);
        // MSG_NOSIGNAL makes a closed connection return an error instead of raising SIGPIPE. A
        // partial send counts as a failure.
        if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // Reads until the testbed closes the connection (0) or an error or the receive timeout
            // occurs (-1).
            for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(socket);
    // The status line and headers are dropped whatever the status is. For "HTTP/1.0 200
    // OK\r\n...\r\n\r\n{...}" the result is "{...}", and an answer without a blank line gives "".
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

}  // namespace dialer::test
