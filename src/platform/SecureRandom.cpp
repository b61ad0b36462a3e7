/*
 * Fills the requested number of bytes from the kernel's random source, tops up any shortfall from
 * std::random_device, and returns them as lowercase hexadecimal.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/Md5.h"

namespace dialer::platform {

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> drawn(bytes);
    std::size_t filled = 0;
    while (filled < drawn.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues from the filled
        // offset; a call interrupted by a signal is retried.
        const ssize_t got = ::getrandom(drawn.data() + filled, drawn.size() - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled < drawn.size()) {
        // The kernel's source is unavailable (a very old kernel): the system's device.
        std::random_device device;
        for (std::size_t i = filled; i < drawn.size(); ++i) {
            drawn[i] = static_cast<unsigned char>(device());
        }
    }
    return LowerHex(drawn);
}

}  // namespace dialer::platform
