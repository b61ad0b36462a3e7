#pragma once

// A child process for tests and benchmarks: started with its arguments in a folder, its
// standard output read line by line, and ended (SIGTERM, then SIGKILL) and reaped when
// the object goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dialer::test {

class ChildProcess {
public:
    // Starts command[0] (looked up in PATH) in `folder`; throws when it cannot.
    ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& folder);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its newline; nothing once the output is
    // closed or when no whole line came within `timeout`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

}  // namespace dialer::test
