// dialer-cli: the dialer's core without windows, for tests, benchmarks and scripts.

#include <cstdio>
#include <span>
#include <vector>

#include "Command.h"

namespace {

// Groups are joined in a fixed order. main takes the first command whose name matches, so on a
// duplicate name the earlier group wins.
std::vector<dialer::cli::Command> AllCommands() {
    std::vector<dialer::cli::Command> commands;
    for (const auto group :
         {dialer::cli::CipherCommands(), dialer::cli::MediaCommands(), dialer::cli::NatCommands(),
          dialer::cli::PhoneCommands(), dialer::cli::SipCommands(), dialer::cli::SoundCommands(),
          dialer::cli::WebCommands()}) {
        commands.insert(commands.end(), group.begin(), group.end());
    }
    return commands;
}

// Returns 2 so callers can pass it straight on as the exit status.
int Usage(const std::vector<dialer::cli::Command>& commands) {
    std::fprintf(stderr, "usage: dialer-cli COMMAND [ARGUMENTS]\n");
    for (const auto& command : commands) {
        std::fprintf(stderr, "  %.*s %.*s\n", static_cast<int>(command.name.size()),
                     command.name.data(), static_cast<int>(command.usage.size()),
                     command.usage.data());
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<dialer::cli::Command> commands = AllCommands();
    // argv[0] is the program, argv[1] the command name; the command's own arguments start at index
    // 2.
    const std::span<char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 2) {
        return Usage(commands);
    }
    for (const auto& command : commands) {
        if (command.name == arguments[1]) {
            const int result = command.run(arguments.subspan(2));
            // A command's 2 means a wrong call and becomes the usage listing; other statuses pass
            // through.
            return result == 2 ? Usage(commands) : result;
        }
    }
    return Usage(commands);
}
