#pragma once

// The numbers the user reached, newest first, at most ten and each once: the redial menu
// shows them in this order. The list is kept per user in the data folder, in a file whose
// name and lines are enciphered; it is replaced whole, so a crash never loses it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace dialer::app {

class RedialList {
public:
    static constexpr std::size_t kMaxNumbers = 10;

    explicit RedialList(std::filesystem::path folder);

    // Puts a reached number at the top; false (and no change) for an empty number, the
    // test number or a number the list holds already. The oldest number drops out.
    bool Add(const std::string& number, const std::string& testNumber);
    const std::vector<std::string>& Numbers() const { return numbers_; }

    // Replaces the list with the user's file; a missing file gives an empty list.
    bool Load(const std::string& userId);
    // Writes the list (oldest first) to the user's file; an empty list writes nothing.
    bool Save(const std::string& userId) const;

    std::filesystem::path FileOf(const std::string& userId) const;

private:
    std::filesystem::path folder_;
    std::vector<std::string> numbers_;  // newest first
};

}  // namespace dialer::app
