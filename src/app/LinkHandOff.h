#pragma once

// A telephone link opened while a dialer already runs goes to that dialer: the running
// copy listens on a per-user local socket beside its instance lock; a later start sends
// its link there, waits for the receipt and ends.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dialer::app {

// Beside the instance lock, named like it.
std::filesystem::path LinkHandOffPath();

// Sends the link to the copy listening at `path`; true once that copy confirmed it. Tries
// again until `patience` has passed, as the running copy may still be starting up. Gives
// nothing to a socket that belongs to another user.
bool HandOffLink(const std::filesystem::path& path, std::string_view link,
                 std::chrono::milliseconds patience = std::chrono::seconds(3));

// The running copy's end: a listening socket, readable when a link waits.
class LinkHandOffListener {
public:
    // Listens at `path`, replacing a socket left there by a copy that ended. Only the
    // holder of the instance lock may call this. Nothing when the socket cannot be made.
    static std::optional<LinkHandOffListener> Listen(const std::filesystem::path& path);

    LinkHandOffListener(LinkHandOffListener&& other) noexcept;
    LinkHandOffListener& operator=(LinkHandOffListener&& other) = delete;
    LinkHandOffListener(const LinkHandOffListener&) = delete;
    LinkHandOffListener& operator=(const LinkHandOffListener&) = delete;
    ~LinkHandOffListener();  // closes the socket and removes its file

    // For a readiness notifier: readable when a sender connects.
    int Descriptor() const { return fd_; }

    // Takes one waiting sender's link and confirms it; nothing when no sender waits, the
    // sender is another user, or it sends nothing within a short time.
    std::optional<std::string> Receive();

private:
    LinkHandOffListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace dialer::app
