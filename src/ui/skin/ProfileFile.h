#pragma once

// A profile (INI) file read the way the skin's definition files expect: section and key
// names match without regard to case, the first occurrence of a section or key wins,
// values are trimmed of spaces and tabs (and of one pair of surrounding quotes), lines
// beginning with ";" or "#" are comments, and a value is cut to 4095 characters.
//
// (The packaged libinih cuts every line at 200 characters, too short for an IpVector of
// many sites, so the few rules live here.)

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dialer::ui::skin {

inline constexpr std::size_t kMaxProfileValueChars = 4095;

class ProfileFile {
public:
    using Entry = std::pair<std::string, std::string>;  // key, value

    static ProfileFile Parse(std::string_view text);
    // A missing or unreadable file reads as an empty profile.
    static ProfileFile Load(const std::filesystem::path& path);

    // The value, or the empty text when the section or key is missing.
    std::string Value(std::string_view section, std::string_view key) const;
    // The section's keys and values in file order; empty when the section is missing.
    const std::vector<Entry>& Entries(std::string_view section) const;

private:
    struct Section {
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> byKey;  // lower-case key -> entry
    };
    const Section* Find(std::string_view section) const;

    // Sections by lower-case name: look-ups stay fast however large a hostile file is.
    std::unordered_map<std::string, Section> sections_;
};

}  // namespace dialer::ui::skin
