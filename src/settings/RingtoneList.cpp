#include "settings/RingtoneList.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace dialer::settings {
namespace fs = std::filesystem;

namespace {

// Longest line taken from a list; a longer one cannot name a usable file.
constexpr std::size_t kMaxLineBytes = 4096;

// Calls `take` with each non-empty line, without its CR LF (or lone LF) ending.
template <typename Take>
void ForEachLine(const fs::path& path, Take&& take) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.size() <= kMaxLineBytes) {
            take(line);
        }
    }
}

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Backslashes in stored names are folder separators.
std::string WithSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

std::string RingListFileName(const StringCipher& cipher, const std::string& ringListName) {
    return cipher.Encrypt("ring-" + ringListName);
}

std::vector<std::string> BuildRingtoneList(const fs::path& skinsFolder, const fs::path& dataFolder,
                                           const std::string& ringListName) {
    std::vector<std::string> paths;
    ForEachLine(skinsFolder / "ringtones.txt", [&](const std::string& line) {
        const fs::path path = skinsFolder / WithSlashes(line);
        if (IsFile(path)) {
            paths.push_back(path.string());
        }
    });
    const StringCipher cipher;
    ForEachLine(dataFolder / RingListFileName(cipher, ringListName), [&](const std::string& line) {
        const std::string path = WithSlashes(cipher.Decrypt(line));
        if (IsFile(path)) {
            paths.push_back(path);
        }
    });
    return paths;
}

}  // namespace dialer::settings
