/*
 * Carries one link line from a later start to the running copy over a per-user Unix stream socket.
 * HandOffLink checks the link, adds a newline, and retries every 50 ms until its deadline. Before
 * each try it checks that the socket file is a socket owned by the current user, then SendOnce
 * connects, sends the line and waits for a one-byte receipt. On the other side, Listen replaces
 * any leftover file and binds with owner-only permissions. Receive accepts one waiting peer,
 * checks its user ID, reads up to a newline within kSenderTime and sends the receipt back. The
 * listener owns both its descriptor and its file.
 */
#include "app/LinkHandOff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "app/InstanceLock.h"

namespace dialer::app {
namespace {

using Clock = std::chrono::steady_clock;

// A link is one short line; anything longer is no link.
constexpr std::size_t kMaxLinkBytes = 1024;
// The receiver writes this byte only after it has read a whole line, and the sender counts the
// hand-off as done only when it reads exactly this byte back.
constexpr char kReceipt = '\n';
// How long a connected sender may take to send its line (the receiver's event loop waits).
constexpr auto kSenderTime = std::chrono::milliseconds(500);

// Closes the descriptor it was given on every return path of SendOnce and Receive. A negative
// value from a failed socket() or accept4() is kept but never closed. Copying is deleted so that
// one descriptor is never closed twice.
class ScopedFd {
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// sun_path must hold the text plus its terminating zero, so a path as long as the array or longer
// gives nothing rather than a cut-off name. For example, with a 108-byte sun_path, a 107-character
// path fits and a 108-character one does not.
std::optional<sockaddr_un> Address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Waits for `events` on `fd` until `deadline`; true when they came.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is computed again on each round, so a poll cut short by a signal resumes
        // with only what remains of the deadline. Under 1 ms left rounds down to zero and counts
        // as timed out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // Readiness also includes hang-up and error; the recv that follows tells them apart.
        if (ready > 0) {
            return true;
        }
        // EINTR loops round for another wait; any other poll error ends the wait as failed.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// One attempt: connect, send the line, wait for the receipt.
bool SendOnce(const sockaddr_un& address, std::string_view line, Clock::time_point deadline) {
    ScopedFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0 || ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address),
                                      sizeof(address)) != 0) {
        return false;
    }
    // MSG_NOSIGNAL makes a closed receiver give an error here instead of SIGPIPE ending this
    // process. A short send also counts as a failed attempt.
    if (::send(socket.Get(), line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
        return false;
    }
    char receipt = 0;
    // The receipt wait shares the overall deadline, so a receiver that accepts but never confirms
    // makes the last attempt fail when patience runs out.
    return WaitFor(socket.Get(), POLLIN, deadline) && ::recv(socket.Get(), &receipt, 1, 0) == 1 &&
           receipt == kReceipt;
}

// The socket file is this user's socket: no other user's program gets the link.
bool IsOwnSocket(const std::filesystem::path& path) {
    struct stat status {};
    // lstat does not follow a symbolic link, so a link placed at the path cannot lead to another
    // user's socket. The check runs before every attempt, not just once.
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
           status.st_uid == ::getuid();
}

}  // namespace

std::filesystem::path LinkHandOffPath() {
    // replace_extension swaps or appends the extension, so "x.lock" gives "x.links" in the same
    // folder.
    std::filesystem::path path = InstanceLockPath();
    return path.replace_extension(".links");
}

bool HandOffLink(const std::filesystem::path& path, std::string_view link,
                 std::chrono::milliseconds patience) {
    const std::optional<sockaddr_un> address = Address(path);
    // The link must be 1 to 1023 bytes with no newline. With the newline appended the line stays
    // within the 1024 bytes Receive accepts, and an embedded newline would cut the link short at
    // the receiver.
    if (!address || link.empty() || link.size() >= kMaxLinkBytes ||
        link.find('\n') != std::string_view::npos) {
        return false;
    }
    const std::string line = std::string(link) + '\n';
    // One deadline covers every attempt and every receipt wait.
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (IsOwnSocket(path) && SendOnce(*address, line, deadline)) {
            return true;
        }
        // The loop stops when another 50 ms pause would reach the deadline, so 3000 ms of patience
        // allows no more than 60 attempts.
        if (Clock::now() + std::chrono::milliseconds(50) >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<LinkHandOffListener> LinkHandOffListener::Listen(const std::filesystem::path& path) {
    const std::optional<sockaddr_un> address = Address(path);
    if (!address) {
        return std::nullopt;
    }
    // Non-blocking, so Receive's accept4 fails at once when no sender waits instead of stalling
    // the caller's event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    // The lock holder owns the name: a file there is the socket of a copy that ended.
    ::unlink(path.c_str());
    // While binding, umask 0077 gives the socket file owner-only permissions. The old mask is put
    // back right after because umask applies to the whole process.
    const mode_t mask = ::umask(0077);
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
    ::umask(mask);
    // Up to 8 senders may wait to be accepted. On failure the descriptor is closed here because no
    // listener owns it yet.
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return LinkHandOffListener(fd, path);
}

// Setting other.fd_ to -1 stops the moved-from destructor from closing the descriptor or removing
// the file the new owner uses. This is what lets Listen return the listener inside std::optional.
LinkHandOffListener::LinkHandOffListener(LinkHandOffListener&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

LinkHandOffListener::~LinkHandOffListener() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

std::optional<std::string> LinkHandOffListener::Receive() {
    // The peer is also non-blocking, so the read loop below can bound its waits with WaitFor and
    // the deadline.
    ScopedFd peer(::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (peer.Get() < 0) {
        return std::nullopt;
    }
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // A peer with another user ID is dropped without a receipt, so that sender sees no
    // confirmation.
    if (::getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != ::getuid()) {
        return std::nullopt;
    }
    std::string line;
    // The deadline bounds the whole read, not each chunk.
    const auto deadline = Clock::now() + kSenderTime;
    while (line.find('\n') == std::string::npos) {
        char buffer[256];
        const ssize_t got = ::recv(peer.Get(), buffer, sizeof(buffer), 0);
        // A negative result with EAGAIN or EINTR only means no data yet, so the loop waits for
        // more until the deadline. Zero means the sender closed before sending a newline.
        if (got > 0) {
            line.append(buffer, static_cast<std::size_t>(got));
            // The check covers everything received so far, so a chunk that contains the newline
            // still fails if it brings the total above 1024 bytes.
            if (line.size() > kMaxLinkBytes) {
                return std::nullopt;
            }
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR) ||
                   !WaitFor(peer.Get(), POLLIN, deadline)) {
            return std::nullopt;  // ended or stalled before a whole line
        }
    }
    // Anything after the first newline is dropped, along with the newline itself.
    line.resize(line.find('\n'));
    (void)::send(peer.Get(), &kReceipt, 1, MSG_NOSIGNAL);
    return line;
}

}  // namespace dialer::app
