/*
 * Runs a command as a child process with its standard output piped back to the test. The
 * constructor spawns it through posix_spawnp with stdout redirected into a pipe. ReadLine splits
 * what arrives on that pipe into lines, keeping unfinished text in pending_ between calls. The
 * destructor stops and reaps the child before closing the pipe.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dialer::test {

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::filesystem::path& folder) {
    std::array<int, 2> pipe{};
    // O_CLOEXEC keeps both pipe ends out of the child except the copy that dup2 places on its
    // stdout.
    if (command.empty() || ::pipe2(pipe.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start a child process");
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int result = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (result != 0) {
        ::close(pipe[0]);
        throw std::runtime_error("cannot start " + command[0]);
    }
    output_ = pipe[0];
}

ChildProcess::~ChildProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A child that ignores SIGTERM gets two seconds before it is killed.
    for (int waited = 0; ::waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
        // waited counts 10 ms sleeps, so 200 of them marks the limit; after SIGKILL a blocking
        // waitpid reaps the child.
        if (waited == 200) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(output_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A buffered line is returned before any read, so several lines delivered by one read come
        // out on successive calls.
        if (const std::size_t newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        // The remaining time is recomputed on each pass, so a run of partial reads cannot stretch
        // the overall deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd waiting{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        std::array<char, 512> buffer{};
        const ssize_t size = ::read(output_, buffer.data(), buffer.size());
        // Zero means end of file; text without a final newline stays in pending_ and is never
        // returned.
        if (size <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer.data(), static_cast<std::size_t>(size));
    }
}

}  // namespace dialer::test
