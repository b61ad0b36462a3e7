#include "app/TelephoneLink.h"

#include <algorithm>
#include <cctype>

#include "platform/PercentEncoding.h"

namespace dialer::app {
namespace {

// No telephone number is longer (E.164 allows 15 digits; dial strings add a few).
constexpr std::size_t kMaxNumberCharacters = 64;

bool StartsWithScheme(std::string_view text, std::string_view scheme) {
    return text.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), text.begin(), [](char lower, char any) {
               return std::tolower(static_cast<unsigned char>(any)) == lower;
           });
}

// The subscriber part of a link: for tel: all before the parameters; for sip: the user
// part, without its password and its telephone parameters (";phone-context=...").
std::optional<std::string_view> Subscriber(std::string_view link) {
    std::string_view rest;
    if (StartsWithScheme(link, "tel:")) {
        rest = link.substr(4);
        if (rest.starts_with("//")) {  // "tel://..." as some pages write it
            rest.remove_prefix(2);
        }
    } else if (StartsWithScheme(link, "sip:") || StartsWithScheme(link, "sips:")) {
        rest = link.substr(link.find(':') + 1);
        const std::size_t at = rest.find('@');
        if (at == std::string_view::npos) {
            return std::nullopt;  // a host alone names nobody to call
        }
        rest = rest.substr(0, std::min(at, rest.find(':')));
    } else {
        return std::nullopt;
    }
    return rest.substr(0, rest.find(';'));
}

}  // namespace

std::optional<std::string> NumberFromLink(std::string_view link) {
    const std::optional<std::string_view> subscriber = Subscriber(link);
    if (!subscriber) {
        return std::nullopt;
    }
    const std::optional<std::string> text = platform::PercentDecode(*subscriber);
    if (!text) {
        return std::nullopt;
    }
    std::string number;
    for (const char c : *text) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && number.empty())) {
            number += c;
        } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')') {
            return std::nullopt;
        }
    }
    if (number.empty() || number == "+" || number.size() > kMaxNumberCharacters) {
        return std::nullopt;
    }
    return number;
}

}  // namespace dialer::app
