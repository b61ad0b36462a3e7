#pragma once

// An advisory whole-file lock (flock) held for the life of the object. The kernel
// drops it when the process ends, so a crashed holder never blocks anyone.

#include <filesystem>
#include <optional>

namespace dialer::platform {

class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    enum class Wait { Block, DontBlock };

    // Opens (creating if needed) the lock file and locks it; nothing when the file
    // cannot be opened or, with DontBlock, when another holder has it.
    static std::optional<FileLock> Acquire(const std::filesystem::path& path, Mode mode,
                                           Wait wait = Wait::Block);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace dialer::platform
