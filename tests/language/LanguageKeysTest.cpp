// Every language key the program asks for is one the language file provides: keys named
// in the sources (message keys, and the arguments of the text look-ups) and the tooltip
// keys of the default skin's buttons, against the key list and resources/skins/language.leg.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "language/LanguageKeys.h"

namespace dialer::language {
namespace {

const std::filesystem::path kSource = DIALER_SOURCE_DIR;

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys asked for by the program's code: every "IDS..." literal, and the first argument
// of the calls that look a text up by key.
std::map<std::string, std::string> KeysInCode() {
    static const std::regex kMessageKey("\"(IDS[A-Z0-9_]*)\"");
    // Text() of an answer object (answer.Text("PIN")) reads a tag, not a language key.
    static const std::regex kLookup(
        R"((?:^|[^.>\w])(?:LanguageText|Text|Status|CallFailed|Notify)\(\s*"([A-Z][A-Z0-9_]*)\")");
    static const std::regex kTableLookup(R"(\bGet\(\s*"([A-Z][A-Z0-9_]*)\")");
    std::map<std::string, std::string> keys;  // key -> where
    for (const char* folder : {"src", "tools"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / folder)) {
            const auto extension = entry.path().extension();
            if ((extension != ".cpp" && extension != ".h") ||
                entry.path().filename() == "LanguageKeys.h") {
                continue;
            }
            const std::string text = Contents(entry.path());
            for (const auto* pattern : {&kMessageKey, &kLookup, &kTableLookup}) {
                for (auto it = std::sregex_iterator(text.begin(), text.end(), *pattern);
                     it != std::sregex_iterator(); ++it) {
                    keys.emplace((*it)[1].str(), entry.path().filename().string());
                }
            }
        }
    }
    return keys;
}

// The tooltip keys of the BUTTONINFO entries of the default skin's definition files.
std::map<std::string, std::string> KeysInSkins() {
    static const std::regex kButton(
        R"(^\s*\d+\s*=\s*[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,\s*([A-Z][A-Z0-9_#*]*))");
    std::map<std::string, std::string> keys;
    for (const auto& entry : std::filesystem::directory_iterator(kSource / "resources" / "skins")) {
        if (entry.path().extension() != ".ini") {
            continue;
        }
        const std::string text = Contents(entry.path());
        const auto buttons = text.find("[BUTTONINFO]");
        if (buttons == std::string::npos) {
            continue;
        }
        std::istringstream lines(
            text.substr(buttons + 1, text.find('[', buttons + 1) - buttons - 1));
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, kButton)) {
                keys.emplace(match[1].str(), entry.path().filename().string());
            }
        }
    }
    return keys;
}

TEST(LanguageKeys, EveryKeyTheProgramAsksForIsListedAndHasAText) {
    // The settings window decides the text of this one.
    const std::set<std::string> pending = {"IDS_VPN_PORT_ZERO"};
    const std::set<std::string> listed(kLanguageKeys.begin(), kLanguageKeys.end());
    std::set<std::string> inFile;
    const std::string file = Contents(kSource / "resources" / "skins" / "language.leg");
    ASSERT_TRUE(file.starts_with("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && equals + 1 < line.size() && line[equals + 1] != '\r') {
            inFile.insert(line.substr(0, equals));
        }
    }
    auto asked = KeysInCode();
    asked.merge(KeysInSkins());
    ASSERT_GT(asked.size(), 50u) << "the scan found the sources";
    for (const auto& [key, where] : asked) {
        if (pending.contains(key)) {
            continue;
        }
        EXPECT_TRUE(listed.contains(key)) << key << " (" << where << ") is not in the key list";
        EXPECT_TRUE(inFile.contains(key))
            << key << " (" << where << ") has no text in language.leg";
    }
    for (const auto& key : listed) {
        EXPECT_TRUE(inFile.contains(key)) << key << " has no text in language.leg";
    }
}

}  // namespace
}  // namespace dialer::language
