/*
 * Parses INI text into sections keyed by their lower-cased names. Each section keeps its entries
 * in file order plus an index from lower-cased key to entry position. Load reads the whole file as
 * raw bytes and hands it to Parse. Value and Entries reach sections through Find, which lowers its
 * argument the same way the parser lowered the stored names, so look-ups ignore case on both
 * sides.
 */
#include "ui/skin/ProfileFile.h"

#include <fstream>
#include <iterator>

namespace dialer::ui::skin {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

ProfileFile ProfileFile::Parse(std::string_view text) {
    ProfileFile profile;
    // A UTF-8 byte order mark is dropped so it does not stick to the first section or key name.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Section* current = nullptr;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; text then becomes empty and the loop ends after
        // handling that line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A trailing carriage return is stripped so files with CRLF line endings parse the same.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = Trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            // A header with no closing bracket takes the rest of the line as its name, so
            // "[Screen" names the section "screen".
            const auto name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            // operator[] creates the section, or reuses one already seen under any casing, so a
            // repeated header adds its keys to the first section.
            current = &profile.sections_[Lower(name)];
            continue;
        }
        const auto equals = line.find('=');
        // Key lines before any section header, and lines without '=', are ignored.
        if (current == nullptr || equals == std::string_view::npos) {
            continue;
        }
        const auto key = Trim(line.substr(0, equals));
        auto value = Trim(line.substr(equals + 1));
        // Only a matching pair is removed: "abc" in double quotes gives abc, a mixed pair stays as
        // written, and a lone quote (size 1) is kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // emplace fails for a key already in this section, so the first value wins. The stored
        // index is the entry's coming position, the key keeps its file casing, and the value is
        // cut to kMaxProfileValueChars.
        if (current->byKey.emplace(Lower(key), current->entries.size()).second) {
            current->entries.emplace_back(std::string(key),
                                          std::string(value.substr(0, kMaxProfileValueChars)));
        }
    }
    return profile;
}

ProfileFile ProfileFile::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty profile, so every look-up on it returns empty.
    if (!in) {
        return {};
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Parse(text);
}

const ProfileFile::Section* ProfileFile::Find(std::string_view section) const {
    const auto found = sections_.find(Lower(section));
    return found == sections_.end() ? nullptr : &found->second;
}

std::string ProfileFile::Value(std::string_view section, std::string_view key) const {
    const Section* found = Find(section);
    if (found == nullptr) {
        return {};
    }
    const auto entry = found->byKey.find(Lower(key));
    return entry == found->byKey.end() ? std::string() : found->entries[entry->second].second;
}

const std::vector<ProfileFile::Entry>& ProfileFile::Entries(std::string_view section) const {
    // A static empty vector lets a missing section return a reference that outlives the call.
    static const std::vector<Entry> kNone;
    const Section* found = Find(section);
    return found == nullptr ? kNone : found->entries;
}

}  // namespace dialer::ui::skin
