#include "ui/skin/ProfileFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace dialer::ui::skin {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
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
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Section* current = nullptr;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = Trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            const auto name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            const auto known = std::ranges::find_if(
                profile.sections_, [&](const Section& s) { return SameName(s.name, name); });
            if (known != profile.sections_.end()) {
                current = &*known;
            } else {
                profile.sections_.push_back({std::string(name), {}});
                current = &profile.sections_.back();
            }
            continue;
        }
        const auto equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) {
            continue;
        }
        const auto key = Trim(line.substr(0, equals));
        auto value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        const bool known = std::ranges::any_of(
            current->entries, [&](const Entry& entry) { return SameName(entry.first, key); });
        if (!known) {
            current->entries.emplace_back(std::string(key),
                                          std::string(value.substr(0, kMaxProfileValueChars)));
        }
    }
    return profile;
}

ProfileFile ProfileFile::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Parse(text);
}

const ProfileFile::Section* ProfileFile::Find(std::string_view section) const {
    const auto found = std::ranges::find_if(
        sections_, [&](const Section& candidate) { return SameName(candidate.name, section); });
    return found == sections_.end() ? nullptr : &*found;
}

std::string ProfileFile::Value(std::string_view section, std::string_view key) const {
    for (const auto& [name, value] : Entries(section)) {
        if (SameName(name, key)) {
            return value;
        }
    }
    return {};
}

const std::vector<ProfileFile::Entry>& ProfileFile::Entries(std::string_view section) const {
    static const std::vector<Entry> kNone;
    const Section* found = Find(section);
    return found == nullptr ? kNone : found->entries;
}

}  // namespace dialer::ui::skin
