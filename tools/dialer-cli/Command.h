#pragma once

// One sub-command of dialer-cli. Each subsystem adds its commands in a file of its own
// and lists them in the table of main.cpp.

#include <span>
#include <string_view>

namespace dialer::cli {

struct Command {
    std::string_view name;
    std::string_view usage;                        // arguments, for the help text
    int (*run)(std::span<char* const> arguments);  // the arguments after the name
};

std::span<const Command> NatCommands();
std::span<const Command> CipherCommands();
std::span<const Command> PhoneCommands();
std::span<const Command> MediaCommands();
std::span<const Command> SipCommands();
std::span<const Command> SoundCommands();
std::span<const Command> WebCommands();

}  // namespace dialer::cli
