#pragma once

// Where the dialer finds its own files and keeps the user's.
//
//   program folder   $DIALER_HOME; else the executable's folder when it holds skins/
//                    that the user may write (the skin is unpacked there); else a
//                    per-user copy under $XDG_DATA_HOME/dialer/program, seeded on first
//                    use from that read-only folder or from the installed share folder
//   data folder      "data/" under the program folder (downloads, ring lists)
//   app data folder  $XDG_DATA_HOME/dialer (call logs, web answers)
//   config folder    $XDG_CONFIG_HOME/dialer (the settings file)

#include <filesystem>

namespace dialer::platform {

std::filesystem::path ProgramFolder();
// The choice of ProgramFolder without $DIALER_HOME, for an executable in `executable`,
// with `writable` telling whether the user may write into a folder.
std::filesystem::path ProgramFolderFor(const std::filesystem::path& executable,
                                       bool (*writable)(const std::filesystem::path&));
bool FolderWritable(const std::filesystem::path& folder);
std::filesystem::path SkinsFolder();  // "skins/" under the program folder
std::filesystem::path DataFolder();
std::filesystem::path AppDataFolder();
std::filesystem::path ConfigFolder();

// $XDG_RUNTIME_DIR when set and usable, else the temporary folder.
std::filesystem::path RuntimeFolder();

// The folder that holds the running executable.
std::filesystem::path ExecutableFolder();

}  // namespace dialer::platform
