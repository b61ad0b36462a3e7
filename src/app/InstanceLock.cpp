#include "app/InstanceLock.h"

#include <unistd.h>

#include <string>

#include "platform/Paths.h"

namespace dialer::app {

std::filesystem::path InstanceLockPath() {
    // The runtime folder falls back to the temporary folder, which all users share: the
    // user ID in the name keeps the lock per user wherever it lies.
    const std::string name = std::string(kInstanceName) + "-" + std::to_string(::getuid());
    return platform::RuntimeFolder() / (name + ".lock");
}

std::optional<platform::FileLock> AcquireInstanceLock(const std::filesystem::path& path) {
    return platform::FileLock::Acquire(path, platform::FileLock::Mode::Exclusive,
                                       platform::FileLock::Wait::DontBlock);
}

}  // namespace dialer::app
