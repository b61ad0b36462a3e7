#pragma once

// A test server written in Python, run as a child process for the length of a test: it
// prints the TCP port it listens on (127.0.0.1) as its first line, and is terminated when
// this object goes away.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dialer::test {

class ScriptServer {
public:
    // Runs `<python> <fixtures folder>/<script> <arguments...>`.
    ScriptServer(const std::string& script, const std::vector<std::string>& arguments);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    // 0 when the server did not start or printed no port within 20 seconds.
    std::uint16_t Port() const { return port_; }
    std::string Base() const;  // "127.0.0.1:<port>"

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback TCP port that nothing listens on (bound once, then released).
std::uint16_t UnusedPort();

}  // namespace dialer::test
