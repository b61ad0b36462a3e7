/*
 * Opens a lock file and takes a shared or exclusive flock on it, handing the descriptor to a
 * move-only FileLock whose destruction closes it and so releases the lock.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace dialer::platform {

std::optional<FileLock> FileLock::Acquire(const std::filesystem::path& path, Mode mode, Wait wait) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
    if (wait == Wait::DontBlock) {
        operation |= LOCK_NB;
    }
    int result = 0;
    // flock is retried when a signal interrupts a blocking wait; with DontBlock, a lock held
    // elsewhere fails at once.
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FileLock(fd);
}

// The source is left with -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor releases the lock
    }
}

}  // namespace dialer::platform
