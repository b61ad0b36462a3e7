#pragma once

// The user's registry: typed values (DWORD and string) under key paths such as
// "Software\VOIP\VOIP", all kept in one text file in the config folder.
//
// Every write is a read-modify-replace under an exclusive lock on a companion lock
// file, so two processes writing at once lose nothing, and the file is replaced
// atomically, so a crash never leaves half of it. A corrupt or unreadable file reads
// as empty (reported once per file on stderr); the first write afterwards keeps the
// damaged file beside it as "<name>.corrupt" before starting a fresh one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dialer::platform {

using RegistryValue = std::variant<std::uint32_t, std::string>;
using RegistryKeyValues = std::map<std::string, RegistryValue>;
using RegistryContents = std::map<std::string, RegistryKeyValues>;  // key path -> values

// The file format: a version line, then "[key path]" lines, each followed by
// "dword <name> <decimal>" and "sz <name> <text>" lines. Names, key paths and texts
// are percent-encoded so that any byte survives. Nothing when the text is malformed.
std::optional<RegistryContents> ParseRegistryText(std::string_view text);
std::string FormatRegistryText(const RegistryContents& contents);

class RegistryFile {
public:
    explicit RegistryFile(std::filesystem::path path);

    // The file in the config folder ($XDG_CONFIG_HOME/dialer/registry).
    static RegistryFile UserRegistry();

    // Creates the key when it does not exist; false when the file cannot be written.
    bool CreateKey(const std::string& keyPath) const;
    bool KeyExists(const std::string& keyPath) const;

    std::optional<RegistryValue> Read(const std::string& keyPath, const std::string& name) const;
    bool Write(const std::string& keyPath, const std::string& name,
               const RegistryValue& value) const;

    const std::filesystem::path& Path() const { return path_; }

private:
    RegistryContents Load() const;
    template <typename Change>
    bool Update(Change&& change) const;

    std::filesystem::path path_;
    std::filesystem::path lockPath_;
};

}  // namespace dialer::platform
