#pragma once

// One dialer per user: the first copy holds a lock file for its whole life; the kernel
// releases it when that copy ends, even by a crash.

#include <filesystem>
#include <optional>

#include "platform/FileLock.h"

namespace dialer::app {

inline constexpr const char* kInstanceName = "Orvalin-088fa40-b10d-0060cfgdd";

// In the user's runtime folder, named with the user ID.
std::filesystem::path InstanceLockPath();

// The lock when this is the only copy, nothing when another copy holds it.
std::optional<platform::FileLock> AcquireInstanceLock(const std::filesystem::path& path);

}  // namespace dialer::app
