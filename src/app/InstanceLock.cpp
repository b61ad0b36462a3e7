#include "app/InstanceLock.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Paths.h"

namespace dialer::app {

std::filesystem::path InstanceLockPath() {
    std::string name = kInstanceName;
    // The temporary folder is shared by all users; the runtime folder is the user's own.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime == nullptr || !*runtime) {
        name += "-" + std::to_string(::getuid());
    }
    return platform::RuntimeFolder() / (name + ".lock");
}

std::optional<platform::FileLock> AcquireInstanceLock(const std::filesystem::path& path) {
    return platform::FileLock::Acquire(path, platform::FileLock::Mode::Exclusive,
                                       platform::FileLock::Wait::DontBlock);
}

}  // namespace dialer::app
