#include "platform/SecureRandom.h"

#include <openssl/rand.h>

#include <random>
#include <vector>

#include "platform/Md5.h"

namespace dialer::platform {

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> drawn(bytes);
    if (RAND_bytes(drawn.data(), static_cast<int>(drawn.size())) != 1) {
        // The library's generator could not be seeded: the system's device instead.
        std::random_device device;
        for (unsigned char& byte : drawn) {
            byte = static_cast<unsigned char>(device());
        }
    }
    return LowerHex(drawn);
}

}  // namespace dialer::platform
