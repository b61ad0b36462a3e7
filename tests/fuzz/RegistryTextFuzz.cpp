// Arbitrary bytes as the settings file: parsing never fails unsafely, and what parses
// formats back to text that parses to the same contents.

#include <cstddef>
#include <cstdint>

#include "platform/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dialer::platform;
    const auto parsed =
        ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed && ParseRegistryText(FormatRegistryText(*parsed)) != parsed) {
        __builtin_trap();
    }
    return 0;
}
