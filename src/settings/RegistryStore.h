#pragma once

// One open registry key of the user's registry, with the read and write rules the
// settings code relies on.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/RegistryFile.h"

namespace dialer::settings {

inline constexpr const char* kSettingsKeyPath = "Software\\VOIP\\VOIP";

class RegistryStore {
public:
    // A read of a string gets at most this many bytes of UTF-16 text with its
    // terminator; a longer value cannot be read.
    static constexpr std::size_t kReadBufferBytes = 512;

    // Opens the key, creating it when missing; no store when that fails.
    static std::unique_ptr<RegistryStore> Open(const platform::RegistryFile& file,
                                               const std::string& keyPath = kSettingsKeyPath);

    bool WriteDword(const std::string& name, std::uint32_t value);
    bool WriteString(const std::string& name, const std::string& text);

    // False when the value is missing or too long for the read buffer. A DWORD value
    // reads as its decimal text.
    bool ReadString(const std::string& name, std::string& out) const;

    // False when the value is missing. The number is composed little-endian from the
    // value's bytes (a DWORD's four bytes; a string's first four UTF-8 bytes).
    bool ReadDword(const std::string& name, std::uint32_t& out) const;

private:
    RegistryStore(const platform::RegistryFile& file, std::string keyPath)
        : file_(file), keyPath_(std::move(keyPath)) {}

    platform::RegistryFile file_;
    std::string keyPath_;
};

}  // namespace dialer::settings
