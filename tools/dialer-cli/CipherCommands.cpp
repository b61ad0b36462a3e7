// encrypt, decrypt, md5: the credential cipher and the digest as the dialer applies
// them, for scripts and for checking the service side against the dialer.

#include <array>
#include <cstdio>

#include "Command.h"
#include "platform/Md5.h"
#include "settings/StringCipher.h"

namespace dialer::cli {
namespace {

int PrintLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
    return 0;
}

int Encrypt(std::span<char* const> arguments) {
    return arguments.size() == 1 ? PrintLine(settings::StringCipher().Encrypt(arguments[0])) : 2;
}

int Decrypt(std::span<char* const> arguments) {
    return arguments.size() == 1 ? PrintLine(settings::StringCipher().Decrypt(arguments[0])) : 2;
}

int Md5(std::span<char* const> arguments) {
    return arguments.size() == 1 ? PrintLine(platform::Md5Hex(arguments[0])) : 2;
}

constexpr std::array kCommands = {
    Command{"encrypt", "TEXT", &Encrypt},
    Command{"decrypt", "HEX", &Decrypt},
    Command{"md5", "TEXT", &Md5},
};

}  // namespace

std::span<const Command> CipherCommands() {
    return kCommands;
}

}  // namespace dialer::cli
