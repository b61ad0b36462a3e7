/*
 * Starts a program as a new process with posix_spawn, passing only its path as argv[0] along with
 * the current environment.
 */
#include "platform/ProgramStart.h"

#include <spawn.h>

#include <string>

extern char** environ;  // NOLINT: the process environment, as POSIX declares it

namespace dialer::platform {

std::optional<pid_t> StartProgram(const std::filesystem::path& program, int* error) {
    std::string path = program.string();
    // posix_spawn takes non-const strings, hence the local copy of the path.
    char* const arguments[] = {path.data(), nullptr};
    pid_t process = 0;
    const int result = posix_spawn(&process, path.c_str(), nullptr, nullptr, arguments, environ);
    if (error != nullptr) {
        *error = result;
    }
    if (result != 0) {
        return std::nullopt;
    }
    return process;
}

}  // namespace dialer::platform
