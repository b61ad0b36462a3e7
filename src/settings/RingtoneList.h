#pragma once

// The ringtones the user can choose: the files that "ringtones.txt" in the skins folder
// names (relative to that folder), then the downloaded ones that the account's
// enciphered ring list in the data folder records. Only files that exist are listed.

#include <filesystem>
#include <string>
#include <vector>

#include "settings/StringCipher.h"

namespace dialer::settings {

// The file name of an account's downloaded ring list: Encrypt of "ring-" + name.
std::string RingListFileName(const StringCipher& cipher, const std::string& ringListName);

std::vector<std::string> BuildRingtoneList(const std::filesystem::path& skinsFolder,
                                           const std::filesystem::path& dataFolder,
                                           const std::string& ringListName);

}  // namespace dialer::settings
