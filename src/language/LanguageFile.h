#pragma once

// Fills the language table from "language.leg" in the skins folder: the texts of the
// "[PARAMETERS]" section for the fixed key list, each cut to 399 characters. Every key
// of the list is set, to the empty text when the file does not give it.

#include <cstddef>
#include <filesystem>

namespace dialer::language {

inline constexpr std::size_t kMaxLanguageTextChars = 399;

// Returns how many values the file assigned.
int LoadLanguageFile(const std::filesystem::path& skinsFolder);

// The same, from the skins folder of the running program.
int LoadLanguageFile();

}  // namespace dialer::language
