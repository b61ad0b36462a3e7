/*
 * Filters single keys to dial characters and cuts pasted text down to a dialable number of at most
 * 64 dial characters, keeping one leading international mark.
 */
#include "ui/main/NumberText.h"

namespace dialer::ui {
namespace {

// No telephone number is longer; a pasted page of text is cut here.
constexpr std::size_t kMaxPastedCharacters = 64;

}  // namespace

bool IsDialCharacter(char character) {
    return (character >= '0' && character <= '9') || character == '*' || character == '#';
}

std::string CleanPastedNumber(std::string_view text, const std::string& prefixToAdd,
                              const std::string& prefixToRemove) {
    std::string number;
    bool plus = false;
    for (const char character : text) {
        if (IsDialCharacter(character)) {
            number += character;
        } else if (character == '+' && number.empty()) {
            plus = true;
        }
        // The cap is checked after each kept character, so at most 64 dial characters survive; the
        // leading plus is not counted.
        if (number.size() == kMaxPastedCharacters) {
            break;
        }
    }
    if (!plus || number.empty()) {
        return number;
    }
    // Example: "+1 555-0100" with a prefix to add of "00" gives "+15550100"; with "+" to add and
    // "00" to remove it gives "0015550100".
    return (prefixToAdd.starts_with('+') ? prefixToRemove : std::string("+")) + number;
}

}  // namespace dialer::ui
