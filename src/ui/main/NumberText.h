#pragma once

// What the number box holds: the dial pad's characters, typed one at a time, or a whole
// number pasted from elsewhere and cleaned of its spaces, dashes and brackets.

#include <string>
#include <string_view>

namespace dialer::ui {

// "0".."9", "*" and "#": the characters a key or the keyboard may type into the box.
bool IsDialCharacter(char character);

// Keeps the digits, "*", "#" and a leading "+" (a "+" after a digit is dropped). When the
// skin adds an international prefix that starts with "+", the pasted "+" becomes the
// prefix to remove instead, so that dialling turns it back into the skin's own form.
std::string CleanPastedNumber(std::string_view text, const std::string& prefixToAdd,
                              const std::string& prefixToRemove);

}  // namespace dialer::ui
