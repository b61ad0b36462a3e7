#include "platform/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#ifndef DIALER_SHARE_DIR
#define DIALER_SHARE_DIR "/usr/local/share/dialer"
#endif

namespace dialer::platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "dialer";

// An environment variable as a path, or empty when unset or empty.
fs::path EnvPath(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? fs::path(value) : fs::path();
}

fs::path HomeFolder() {
    fs::path home = EnvPath("HOME");
    return home.empty() ? fs::temp_directory_path() : home;
}

// $XDG_<name> or the default below $HOME; XDG says relative values are ignored.
fs::path XdgFolder(const char* variable, const char* fallbackBelowHome) {
    fs::path value = EnvPath(variable);
    if (value.empty() || value.is_relative()) {
        value = HomeFolder() / fallbackBelowHome;
    }
    return value;
}

bool HoldsSkins(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder / "skins", error);
}

// The per-user program folder: created on first use with a copy of the skins/ of
// `firstSource` when it has one, else of the installed share folder.
fs::path SeededUserProgramFolder(const fs::path& firstSource) {
    const fs::path folder = XdgFolder("XDG_DATA_HOME", ".local/share") / kFolderName / "program";
    std::error_code error;
    if (!HoldsSkins(folder)) {
        fs::create_directories(folder, error);
        // The share folder beside the executable's bin/ wherever the dialer was installed
        // (a package, a prefix of the user's choice), else the one the build named.
        for (const fs::path& share :
             {firstSource, ExecutableFolder().parent_path() / "share" / kFolderName,
              fs::path(DIALER_SHARE_DIR)}) {
            if (HoldsSkins(share)) {
                fs::copy(share / "skins", folder / "skins",
                         fs::copy_options::recursive | fs::copy_options::skip_existing, error);
                break;
            }
        }
    }
    return folder;
}

}  // namespace

fs::path ExecutableFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path(error) : self.parent_path();
}

fs::path ProgramFolder() {
    if (fs::path home = EnvPath("DIALER_HOME"); !home.empty()) {
        return home;
    }
    return ProgramFolderFor(ExecutableFolder(), &FolderWritable);
}

fs::path ProgramFolderFor(const fs::path& executable, bool (*writable)(const fs::path&)) {
    if (!HoldsSkins(executable)) {
        return SeededUserProgramFolder({});
    }
    // The skin package is unpacked into skins/ at every start: a folder the user may not
    // write (an installation under /opt) serves only as the seed of the per-user folder.
    return writable(executable / "skins") ? executable : SeededUserProgramFolder(executable);
}

bool FolderWritable(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

fs::path SkinsFolder() {
    return ProgramFolder() / "skins";
}

fs::path DataFolder() {
    return ProgramFolder() / "data";
}

fs::path AppDataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share") / kFolderName;
}

fs::path ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config") / kFolderName;
}

fs::path RuntimeFolder() {
    fs::path runtime = EnvPath("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime.empty() || runtime.is_relative() || !fs::is_directory(runtime, error)) {
        runtime = fs::temp_directory_path(error);
    }
    return runtime;
}

}  // namespace dialer::platform
