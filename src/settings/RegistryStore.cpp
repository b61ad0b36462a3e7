/*
 * Reads and writes named values under one key through the RegistryFile. Open makes sure the key
 * exists before a store is built, and each reader converts a value of the other type instead of
 * refusing it.
 */
#include "settings/RegistryStore.h"

#include <optional>

#include "platform/Utf8.h"

namespace dialer::settings {

std::unique_ptr<RegistryStore> RegistryStore::Open(const platform::RegistryFile& file,
                                                   const std::string& keyPath) {
    if (!file.CreateKey(keyPath)) {
        return nullptr;
    }
    return std::unique_ptr<RegistryStore>(new RegistryStore(file, keyPath));
}

bool RegistryStore::WriteDword(const std::string& name, std::uint32_t value) {
    return file_.Write(keyPath_, name, value);
}

bool RegistryStore::WriteString(const std::string& name, const std::string& text) {
    return file_.Write(keyPath_, name, text);
}

bool RegistryStore::ReadString(const std::string& name, std::string& out) const {
    const std::optional<platform::RegistryValue> value = file_.Read(keyPath_, name);
    if (!value) {
        return false;
    }
    // A DWORD read as text comes back as its decimal form, so 7 gives "7".
    if (const auto* number = std::get_if<std::uint32_t>(&*value)) {
        out = std::to_string(*number);
        return true;
    }
    const std::string& text = std::get<std::string>(*value);
    // Measured as UTF-16 plus a terminator against the 512-byte buffer: 255 code units need 512
    // bytes and fit, while 256 need 514 and are refused.
    if (2 * (platform::Utf16Length(text) + 1) > kReadBufferBytes) {
        return false;
    }
    out = text;
    return true;
}

bool RegistryStore::ReadDword(const std::string& name, std::uint32_t& out) const {
    const std::optional<platform::RegistryValue> value = file_.Read(keyPath_, name);
    if (!value) {
        return false;
    }
    if (const auto* number = std::get_if<std::uint32_t>(&*value)) {
        out = *number;
        return true;
    }
    const std::string& text = std::get<std::string>(*value);
    std::uint32_t composed = 0;
    // Takes at most four bytes, lowest first, so the string "ab" gives 0x6261 and any bytes past
    // the fourth are ignored.
    for (std::size_t n = 0; n < text.size() && n < 4; ++n) {
        composed |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[n])) << (8 * n);
    }
    out = composed;
    return true;
}

}  // namespace dialer::settings
