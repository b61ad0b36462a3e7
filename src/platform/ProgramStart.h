#pragma once

// Starts another program of the dialer's (the upgrade program) as a process of its own.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace dialer::platform {

// Starts `program` with no arguments (only its own name) and the dialer's environment; the
// new process id, or nothing with errno in `error` when the program is missing or cannot
// be run.
std::optional<pid_t> StartProgram(const std::filesystem::path& program, int* error = nullptr);

}  // namespace dialer::platform
