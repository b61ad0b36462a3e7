/*
 * Writes a file by way of a uniquely named temporary beside it, which is flushed to disk and
 * renamed over the target. The folder is flushed last so that the rename itself survives a crash.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace dialer::platform {
namespace {

bool WriteAll(int fd, std::string_view data) {
    // write may store fewer bytes than asked; the loop resumes after the last stored byte and
    // retries a write cut short by a signal.
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::path temporary = path;
    // Unique per process and call, so concurrent writers never share a temporary.
    static std::atomic<unsigned> sequence{0};
    // For "registry" in process 4711, the first call writes "registry.tmp.4711.0".
    temporary += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name pointing
    // at an empty file.
    const bool written = WriteAll(fd, contents) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary is removed and the target keeps its old contents.
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const std::filesystem::path folder = path.parent_path();
    SyncFolder(folder.empty() ? std::filesystem::path(".") : folder);
    return true;
}

}  // namespace dialer::platform
