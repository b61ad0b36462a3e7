#pragma once

// Replaces a file's contents so that readers and crashes only ever see the old or the
// new file whole: write a temporary beside it, fsync, rename over, fsync the folder.

#include <filesystem>
#include <string_view>

namespace dialer::platform {

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace dialer::platform
