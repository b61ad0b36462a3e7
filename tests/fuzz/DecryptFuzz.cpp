// Arbitrary text as an enciphered value: deciphering never fails unsafely, and what it
// gives (when short enough to encipher whole) enciphers and deciphers back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/StringCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using dialer::settings::StringCipher;
    const StringCipher cipher;
    const std::string plain =
        cipher.Decrypt(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string again = cipher.Decrypt(cipher.Encrypt(plain));
    if (plain.size() <= StringCipher::kMaxPlainBytes && again != plain) {
        __builtin_trap();
    }
    return 0;
}
