/*
 * Keeps key paths, each holding named 32-bit numbers or texts, in a line-based file: a version
 * line, a "[key]" line opening each key, then "dword name number" or "sz name text" lines, with
 * names and texts percent-encoded. Reads take a shared lock on a companion ".lock" file. Each
 * change takes an exclusive lock, then reloads, edits and atomically replaces the whole file.
 */
#include "platform/RegistryFile.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "platform/PercentEncoding.h"

namespace dialer::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionLine = "dialer-registry 1";

// Spaces, control bytes and bytes from 0x7F up are encoded so a line never breaks or splits early;
// "%" is encoded so decoding stays exact, and brackets so a key path cannot disturb its "[...]"
// line.
bool NeedsEscape(unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '%' || c == '[' || c == ']';
}

std::string Escape(std::string_view text) {
    return PercentEncode(text, &NeedsEscape);
}

// A percent-encoded text as Escape writes it: nothing when it holds a character that
// Escape would have encoded.
std::optional<std::string> Unescape(std::string_view text) {
    // A raw byte that Escape would have encoded, such as a bare space, marks a damaged line; "%"
    // passes as the start of an escape.
    for (const char c : text) {
        if (c != '%' && NeedsEscape(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return PercentDecode(text);
}

// Splits "a b c" into three fields at the first two spaces (the third may be empty).
bool SplitValueLine(std::string_view line, std::string_view& type, std::string_view& name,
                    std::string_view& data) {
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    type = line.substr(0, first);
    name = line.substr(first + 1, second - first - 1);
    data = line.substr(second + 1);
    // "dword Width 640" gives type "dword", name "Width" and data "640"; two spaces in a row give
    // an empty name, which is refused.
    return !name.empty();
}

std::optional<std::uint32_t> ParseDword(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects signs, trailing characters and values above 4294967295, which from_chars reports as
    // out of range.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

void ReportDamagedOnce(const fs::path& path, const char* what) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard lock(mutex);
    if (reported.insert(path.string()).second) {
        std::fprintf(stderr, "dialer: the settings file %s is %s; it is read as empty\n",
                     path.c_str(), what);
    }
}

struct Loaded {
    RegistryContents contents;
    bool damaged = false;
};

// Reads and parses the file; the caller holds a lock.
Loaded LoadUnlocked(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ReportDamagedOnce(path, "unreadable");
        return {{}, true};
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (file.bad()) {
        ReportDamagedOnce(path, "unreadable");
        return {{}, true};
    }
    std::optional<RegistryContents> contents = ParseRegistryText(text);
    if (!contents) {
        ReportDamagedOnce(path, "corrupt");
        return {{}, true};
    }
    return {std::move(*contents), false};
}

}  // namespace

std::optional<RegistryContents> ParseRegistryText(std::string_view text) {
    RegistryContents contents;
    RegistryKeyValues* current = nullptr;
    bool sawVersion = false;
    // "dialer-registry 1\n[a]\ndword x 5\n" parses to key "a" holding x = 5; a last line without
    // LF fails.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;  // every line ends with LF; a cut-off tail is damage
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // The first line must be the version line, so an empty text has none and is refused.
        if (!sawVersion) {
            if (line != kVersionLine) {
                return std::nullopt;
            }
            sawVersion = true;
            continue;
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::optional<std::string> keyPath = Unescape(line.substr(1, line.size() - 2));
            if (!keyPath) {
                return std::nullopt;
            }
            // A key met twice gathers the values of both sections.
            current = &contents[*keyPath];
            continue;
        }
        std::string_view type;
        std::string_view name;
        std::string_view data;
        if (current == nullptr || !SplitValueLine(line, type, name, data)) {
            return std::nullopt;
        }
        std::optional<std::string> valueName = Unescape(name);
        if (!valueName) {
            return std::nullopt;
        }
        // A name repeated under one key keeps the value of its later line.
        if (type == "dword") {
            const std::optional<std::uint32_t> number = ParseDword(data);
            if (!number) {
                return std::nullopt;
            }
            (*current)[*valueName] = *number;
        } else if (type == "sz") {
            std::optional<std::string> textValue = Unescape(data);
            if (!textValue) {
                return std::nullopt;
            }
            (*current)[*valueName] = std::move(*textValue);
        } else {
            return std::nullopt;
        }
    }
    if (!sawVersion) {
        return std::nullopt;
    }
    return contents;
}

std::string FormatRegistryText(const RegistryContents& contents) {
    std::ostringstream out;
    // Writes what ParseRegistryText reads back: numbers in decimal, every name, text and key path
    // through Escape, and keys without values as a bare "[key]" line so that empty keys survive.
    out << kVersionLine << '\n';
    for (const auto& [keyPath, values] : contents) {
        out << '[' << Escape(keyPath) << "]\n";
        for (const auto& [name, value] : values) {
            if (const auto* number = std::get_if<std::uint32_t>(&value)) {
                out << "dword " << Escape(name) << ' ' << *number << '\n';
            } else {
                out << "sz " << Escape(name) << ' ' << Escape(std::get<std::string>(value)) << '\n';
            }
        }
    }
    return out.str();
}

// The lock lives in a separate file because the data file is replaced by rename, which would leave
// a lock on the old file.
RegistryFile::RegistryFile(fs::path path) : path_(std::move(path)), lockPath_(path_) {
    lockPath_ += ".lock";
}

RegistryFile RegistryFile::UserRegistry() {
    return RegistryFile(ConfigFolder() / "registry");
}

RegistryContents RegistryFile::Load() const {
    std::error_code error;
    // Checked first so that reading a missing registry does not create the lock file.
    if (!fs::exists(path_, error)) {
        return {};
    }
    const std::optional<FileLock> lock = FileLock::Acquire(lockPath_, FileLock::Mode::Shared);
    // Without a lock (read-only folder) the atomic replacement still keeps reads whole.
    return LoadUnlocked(path_).contents;
}

template <typename Change>
bool RegistryFile::Update(Change&& change) const {
    std::error_code error;
    // The folder must exist before the lock file and the temporary can be made in it.
    fs::create_directories(path_.parent_path(), error);
    const std::optional<FileLock> lock = FileLock::Acquire(lockPath_, FileLock::Mode::Exclusive);
    if (!lock) {
        return false;
    }
    // Loading under the exclusive lock makes read, change and write one step, so two writers
    // cannot lose each other's changes.
    Loaded loaded = LoadUnlocked(path_);
    // A change returns false when it leaves the contents as they are, and the file is then not
    // rewritten.
    if (!change(loaded.contents)) {
        return true;  // nothing to change
    }
    if (loaded.damaged) {
        fs::path keep = path_;
        keep += ".corrupt";
        // The damaged file is kept as ".corrupt", and the write proceeds from the empty contents
        // it was read as, plus this change.
        fs::rename(path_, keep, error);
    }
    return WriteFileAtomically(path_, FormatRegistryText(loaded.contents));
}

bool RegistryFile::CreateKey(const std::string& keyPath) const {
    // try_emplace leaves an existing key untouched and reports false, so only a new key causes a
    // write.
    return Update([&](RegistryContents& contents) { return contents.try_emplace(keyPath).second; });
}

bool RegistryFile::KeyExists(const std::string& keyPath) const {
    return Load().contains(keyPath);
}

std::optional<RegistryValue> RegistryFile::Read(const std::string& keyPath,
                                                const std::string& name) const {
    const RegistryContents contents = Load();
    const auto key = contents.find(keyPath);
    if (key == contents.end()) {
        return std::nullopt;
    }
    const auto value = key->second.find(name);
    if (value == key->second.end()) {
        return std::nullopt;
    }
    return value->second;
}

bool RegistryFile::Write(const std::string& keyPath, const std::string& name,
                         const RegistryValue& value) const {
    return Update([&](RegistryContents& contents) {
        // Creates the key when it is missing and replaces any existing value of that name.
        contents[keyPath][name] = value;
        return true;
    });
}

}  // namespace dialer::platform
