#pragma once

// Where the dialer finds its own files and keeps the user's.
//
//   program folder   $DIALER_HOME; else the executable's folder when it holds skins/;
//                    else a per-user copy under $XDG_DATA_HOME/dialer/program, seeded
//                    from the installed share folder on first use
//   data folder      "data/" under the program folder (downloads, ring lists)
//   app data folder  $XDG_DATA_HOME/dialer (call logs, web answers)
//   config folder    $XDG_CONFIG_HOME/dialer (the settings file)

#include <filesystem>

namespace dialer::platform {

std::filesystem::path ProgramFolder();
std::filesystem::path SkinsFolder();  // "skins/" under the program folder
std::filesystem::path DataFolder();
std::filesystem::path AppDataFolder();
std::filesystem::path ConfigFolder();

// $XDG_RUNTIME_DIR when set and usable, else the temporary folder.
std::filesystem::path RuntimeFolder();

// The folder that holds the running executable.
std::filesystem::path ExecutableFolder();

}  // namespace dialer::platform
