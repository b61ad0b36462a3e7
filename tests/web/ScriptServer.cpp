/*
 * Runs a Python fixture script as a child process whose standard output is a pipe, reads the first
 * line it prints as its port, and on destruction sends SIGTERM and reaps the child. The
 * constructor never throws: a failed pipe, a failed spawn or an unreadable line all leave port_ at
 * 0. UnusedPort binds a loopback socket to port 0, reads back the port the kernel picked, then
 * closes the socket.
 */
#include "ScriptServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <string>

// Passed to posix_spawn so the child gets this process's current environment, including variables
// the test has just set.
extern char** environ;

namespace dialer::test {

ScriptServer::ScriptServer(const std::string& script, const std::vector<std::string>& arguments) {
    // The argument vector is the interpreter, then the script under the fixtures folder, then the
    // caller's arguments; both folder paths are compile-time macros.
    std::vector<std::string> words = {DIALER_PYTHON,
                                      std::string(DIALER_WEB_FIXTURES) + "/" + script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into the strings held by words, so words must stay alive until posix_spawn
    // returns; execve needs the terminating null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int output[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the write end that the dup2 action
    // installs as its standard output. If the pipe fails, pid_ stays -1 and port_ stays 0.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // posix_spawn takes argv[0] as a path and does not search PATH, so DIALER_PYTHON must name the
    // interpreter file itself.
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        // A failed spawn leaves no child, and pid_ of -1 keeps the destructor from signalling
        // anything.
        pid_ = -1;
        ::close(output[0]);
        return;
    }
    // The parent's write end is already closed, so once the child exits read returns 0 and the
    // loop ends without waiting for the poll timeout.
    std::string line;
    pollfd ready{output[0], POLLIN, 0};
    // Reads in 64-byte chunks until a newline arrives, the pipe closes, or one wait of 20 seconds
    // passes with no data. The timeout applies to each wait, not to the line as a whole.
    while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 20000) == 1) {
        char buffer[64];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    std::uint16_t port = 0;
    // from_chars reads the leading digits only, so "8080\n" gives 8080. Leading blanks, no digits,
    // or a value above 65535 give an error, and then port_ becomes 0.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), port);
    static_cast<void>(end);
    port_ = error == std::errc() ? port : 0;
}

ScriptServer::~ScriptServer() {
    // Only a started child is signalled; waitpid blocks until the child exits and reaps it.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string ScriptServer::Base() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::uint16_t UnusedPort() {
    // Binding the zero-filled loopback address to port 0 lets the kernel choose a free port. If
    // socket fails, fd is -1, bind fails and 0 is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // getsockname returns the chosen port in network byte order.
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace dialer::test
