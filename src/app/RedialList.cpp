/*
 * Keeps the redial list in memory, newest first, and moves it to and from one file per user. Add
 * enforces the order, the ten-number limit and uniqueness. Load empties the list and replays the
 * file's lines through Add. Save writes the list back in reverse, so that the next Load rebuilds
 * the same order.
 */
#include "app/RedialList.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/AtomicFile.h"
#include "settings/StringCipher.h"

namespace dialer::app {

RedialList::RedialList(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path RedialList::FileOf(const std::string& userId) const {
    // The file name is the enciphered form of a fixed prefix joined with the user id, so the name
    // depends on the user id.
    return folder_ / settings::StringCipher().Encrypt("phone-" + userId);
}

bool RedialList::Add(const std::string& number, const std::string& testNumber) {
    if (number.empty() || number == testNumber ||
        std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end()) {
        return false;
    }
    // Inserting at the front keeps the newest number first. When ten numbers are already held, an
    // eleventh Add pushes out the last one, which is the oldest.
    numbers_.insert(numbers_.begin(), number);
    if (numbers_.size() > kMaxNumbers) {
        numbers_.pop_back();
    }
    return true;
}

bool RedialList::Load(const std::string& userId) {
    numbers_.clear();
    std::ifstream in(FileOf(userId), std::ios::binary);
    if (!in) {
        return false;
    }
    const settings::StringCipher cipher;
    std::string line;
    // Oldest first in the file: each line read goes to the top.
    while (std::getline(in, line)) {
        // Strips the "\r" left over from the "\r\n" endings that Save writes, because getline
        // removes only the "\n".
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (!line.empty()) {
            // An empty test number is passed, so only empty or duplicate numbers are skipped. Each
            // line goes to the top, so a file holding A then B gives B, A in memory.
            Add(cipher.Decrypt(line), {});
        }
    }
    return true;
}

bool RedialList::Save(const std::string& userId) const {
    if (numbers_.empty()) {
        return false;
    }
    const settings::StringCipher cipher;
    std::string contents;
    // Walking in reverse writes the oldest number first, which matches Load putting each line it
    // reads at the top.
    for (auto number = numbers_.rbegin(); number != numbers_.rend(); ++number) {
        contents += cipher.Encrypt(*number) + "\r\n";
    }
    // A folder that cannot be made is ignored here; the write that follows then reports the
    // failure.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    return platform::WriteFileAtomically(FileOf(userId), contents);
}

}  // namespace dialer::app
