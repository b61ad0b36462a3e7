/*
 * Checks each text value of a login answer against a fixed form before it reaches a setting: the
 * helpers in the anonymous namespace parse trimmed decimal numbers within a range, dotted IPv4
 * addresses, host names and hex text, and the public readers combine them. The Read functions
 * return an absent or empty result on bad input, while the Apply functions write into AppSettings
 * or DialerFlags, first resetting the fields that each login must set anew.
 */
#include "web/LoginProvisioning.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "settings/StringCipher.h"

namespace dialer::web {
namespace {

constexpr std::string_view kNoAddress = "0.0.0.0";
constexpr std::size_t kMaxHostChars = 253;
// In ReadRect x and y are held to -32767..32767, width and height to 1..32767.
constexpr std::int32_t kScreenLimit = 32767;  // coordinates and sizes of a window

// Strips only spaces and tabs from both ends; other white space, such as a line break, stays and
// later fails the checks.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole decimal number within [low, high], white space around it allowed; nothing for
// anything else (letters, an empty item, a number out of range).
std::optional<std::int32_t> StrictInteger(std::string_view text, std::int64_t low,
                                          std::int64_t high) {
    text = Trimmed(text);
    // std::from_chars takes no leading '+', so one is dropped here; "++5" still fails.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    // Parsing into 64 bits lets any int32 bound be checked afterwards; a number too big even for
    // 64 bits gives an error and is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "12ab" parses 12 but stops at 'a'.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    // The cast loses nothing, since every caller's range lies within int32.
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> AnyInteger(std::string_view text) {
    return StrictInteger(text, INT32_MIN, INT32_MAX);
}

std::optional<std::int32_t> Port(std::string_view text) {
    return StrictInteger(text, 1, 65535);
}

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDottedIpv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            !StrictInteger(part, 0, 255)) {
            return false;
        }
        ++parts;
        // The last part has no dot after it; exactly four parts make an address, so "1.2.3" and
        // "1.2.3.4.5" both fail.
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        text.remove_prefix(dot + 1);
    }
}

// Checks the characters and the total length only, not the shape of each label.
bool IsHostName(std::string_view text) {
    return !text.empty() && text.size() <= kMaxHostChars &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return IsAlnum(c) || c == '.' || c == '-'; });
}

bool IsUsableCredential(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':';
    });
}

// An odd length is refused, since hex text has two digits per byte.
bool IsHexText(std::string_view text) {
    return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string WithoutDashes(std::string text) {
    std::erase(text, '-');
    return text;
}

// Without a usable relay address the service's flag cannot hold either: a flag 2 left
// standing would switch the relay on towards 0.0.0.0.
void SwitchVpnOff(settings::AppSettings& settings) {
    settings.vpnFlag = 0;
    settings.vpnActivated = 0;
    settings.vpnType = 0;
    settings.vpnServerAddress = kNoAddress;
    settings.vpnServerPort = 0;
}

// Exact, case-sensitive match; a keyword's index plus one is its LinkPlacement code, e.g. "RIGHT"
// at index 3 gives 4 (kPlacementRight), and anything else gives kPlacementNone.
std::int32_t PlacementOf(std::string_view keyword) {
    static constexpr std::array<std::string_view, 6> kKeywords = {"POS",   "CENTER", "LEFT",
                                                                  "RIGHT", "TOP",    "BOTTOM"};
    const auto found = std::find(kKeywords.begin(), kKeywords.end(), keyword);
    return found == kKeywords.end() ? kPlacementNone
                                    : static_cast<std::int32_t>(found - kKeywords.begin()) + 1;
}

std::optional<LinkRect> ReadRect(std::string_view text) {
    const std::vector<std::string_view> numbers = SplitList(text, ',');
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    const auto x = StrictInteger(numbers[0], -kScreenLimit, kScreenLimit);
    const auto y = StrictInteger(numbers[1], -kScreenLimit, kScreenLimit);
    const auto width = StrictInteger(numbers[2], 1, kScreenLimit);
    const auto height = StrictInteger(numbers[3], 1, kScreenLimit);
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    return LinkRect{*x, *y, *width, *height};
}

}  // namespace

std::optional<ConfirmedCredentials> ReadConfirmedCredentials(const ServiceAnswer& answer) {
    const std::optional<std::string> userId = answer.Text("UserID");
    const std::optional<std::string> pin = answer.Text("PIN");
    // The hex form is checked before deciphering, so the cipher only ever sees hexadecimal text.
    if (!userId || !pin || !IsHexText(*userId) || !IsHexText(*pin)) {
        return std::nullopt;
    }
    const settings::StringCipher cipher;
    // Dashes go after deciphering; a value of dashes alone then ends up empty and is refused
    // below.
    ConfirmedCredentials confirmed{WithoutDashes(cipher.Decrypt(*userId)),
                                   WithoutDashes(cipher.Decrypt(*pin))};
    if (!IsUsableCredential(confirmed.userId) || !IsUsableCredential(confirmed.pin)) {
        return std::nullopt;
    }
    return confirmed;
}

std::string ReadDidList(const std::optional<std::string>& value) {
    std::string list;
    if (!value) {
        return list;
    }
    // Each item is trimmed and kept only whole: " 123 , a b,+49" gives "123,+49", since the space
    // inside "a b" is not allowed.
    for (const std::string_view item : SplitList(*value, ',')) {
        const std::string_view number = Trimmed(item);
        const bool usable =
            !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
                return IsAlnum(c) || std::string_view("+-_.*!~").find(c) != std::string_view::npos;
            });
        if (usable) {
            list += (list.empty() ? "" : ",") + std::string(number);
        }
    }
    return list;
}

std::string ReadTestNumber(const std::optional<std::string>& value) {
    if (!value) {
        return {};
    }
    const std::string_view number = Trimmed(*value);
    // Only one leading '+' is allowed: "+" alone or "++1" give the empty text; a usable number is
    // returned trimmed, with its '+'.
    const std::string_view rest = number.starts_with('+') ? number.substr(1) : number;
    const bool usable = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '*' || c == '#';
    });
    return usable ? std::string(number) : std::string();
}

void ApplyVpnValues(const ServiceAnswer& answer, settings::AppSettings& settings) {
    // Cleared first, so every path that does not set the flag leaves 0.
    settings.vpnFlag = 0;
    const std::optional<std::string> flagText = answer.Text("VPNFlag");
    // Without a VPNFlag the relay is only deactivated; type, address and port keep their stored
    // values.
    if (!flagText) {
        settings.vpnActivated = 0;
        return;
    }
    // Non-numeric text counts as 0, and 0, like any number but 1 or 2, switches the whole relay
    // off.
    const std::int32_t flag = AnyInteger(*flagText).value_or(0);
    if (flag != 1 && flag != 2) {
        SwitchVpnOff(settings);
        return;
    }
    settings.vpnFlag = flag;
    if (flag == 2) {
        settings.vpnActivated = 1;  // flag 1 leaves the user's choice
    }
    // Any type but 0 means the byte header; held to 0 or 1 so that no other meaning leaks.
    const std::optional<std::string> typeText = answer.Text("VPNType");
    settings.vpnType = typeText && AnyInteger(*typeText).value_or(0) != 0 ? 1 : 0;

    const std::optional<std::string> data = answer.Text("VPNData");
    const std::size_t colon = data ? data->find(':') : std::string::npos;
    if (colon == std::string::npos) {
        SwitchVpnOff(settings);
        return;
    }
    const std::string_view address = std::string_view(*data).substr(0, colon);
    const std::optional<std::int32_t> port = Port(std::string_view(*data).substr(colon + 1));
    // Switching off here also clears vpnActivated, so even with flag 1 the user's choice is lost
    // when the data is bad.
    if (!IsDottedIpv4(address) || address == kNoAddress || !port) {
        SwitchVpnOff(settings);
        return;
    }
    settings.vpnServerAddress = std::string(address);
    settings.vpnServerPort = *port;
}

bool ApplyStunData(const std::optional<std::string>& value, settings::AppSettings& settings) {
    // An absent value and one without ':' both return false; the first ':' splits host from port.
    const std::size_t colon = value ? value->find(':') : std::string::npos;
    if (colon == std::string::npos) {
        return false;
    }
    const std::string_view host = std::string_view(*value).substr(0, colon);
    const std::optional<std::int32_t> port = Port(std::string_view(*value).substr(colon + 1));
    if (!IsHostName(host) || !port) {
        return false;
    }
    settings.stunServerAddress = std::string(host);
    settings.stunServerPort = *port;
    return true;
}

LinkTable ReadLinksData(const std::optional<std::string>& value) {
    LinkTable links;
    if (!value) {
        return links;
    }
    // E.g. "3 10,20,300,200 CENTER" splits at its first two spaces into number 3, the rectangle
    // and the keyword CENTER, giving placement 2.
    for (const std::string_view item : SplitList(*value, ';')) {
        const std::size_t first = item.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : item.find(' ', first + 1);
        // Without a first space, second is npos as well, so this one test skips every item with
        // fewer than two spaces.
        if (second == std::string_view::npos) {
            continue;
        }
        const auto number = StrictInteger(item.substr(0, first), 0, 999'999'999);
        // The rectangle is the text strictly between the two spaces, so it cannot hold blanks.
        const auto rect = ReadRect(item.substr(first + 1, second - first - 1));
        if (!number || !rect || links.contains(*number)) {
            continue;
        }
        // The keyword is everything after the second space; an unknown one still keeps the entry,
        // with kPlacementNone.
        links.emplace(*number, LinkEntry{*number, PlacementOf(item.substr(second + 1)), *rect});
    }
    return links;
}

void ApplyDialerSettings(const std::optional<std::string>& value, settings::DialerFlags& flags,
                         settings::RegistryStore* store) {
    // showBalanceInCall, the call-log values and showLoginOnly are not reset, so without an item
    // for them they keep what they held before.
    flags.callTimerMode = 1;
    flags.callTimerFormat = 1;
    flags.openSettingsWithoutAudioDevice = 1;
    flags.stunEnabled = 0;
    if (!value) {
        return;
    }
    const auto asSwitch = [](std::int32_t number) { return number != 0 ? 1 : 0; };
    const std::vector<std::string_view> items = SplitList(*value, ';');
    // The last item is always ShowLoginOnly and never positioned: with 4 items indices 0-2 are
    // read and item 3 is the switch; with 20 items only 0-14 are read and 15-18 are skipped.
    const std::size_t positioned = std::min<std::size_t>(items.size() - 1, 15);
    for (std::size_t index = 0; index < positioned; ++index) {
        const std::optional<std::int32_t> number = AnyInteger(items[index]);
        // A non-numeric item keeps the previous or reset value.
        if (!number) {
            continue;
        }
        switch (index) {
            case 0:
                // Only mode 1 or 2 is taken; any other number leaves the reset 1.
                if (*number == 1 || *number == 2) {
                    flags.callTimerMode = *number;
                }
                break;
            case 1:
                flags.callTimerFormat = *number;
                break;
            case 2:
                flags.openSettingsWithoutAudioDevice = *number;
                break;
            case 3:
                // asSwitch folds any non-zero number to 1, e.g. 7 becomes 1.
                flags.stunEnabled = asSwitch(*number);
                break;
            case 4:
                flags.showBalanceInCall = asSwitch(*number);
                break;
            case 13:
                flags.callLogColumnOrder = *number;
                break;
            case 14:
                flags.callLogDurationFormat = *number;
                break;
            default:  // 5..12
                // Items 5-12 fill callLogColumns[0] to [7] in order.
                flags.callLogColumns[index - 5] = asSwitch(*number);
                break;
        }
    }
    // A non-numeric last item leaves showLoginOnly as it was, and that value is still written
    // below.
    if (const auto last = AnyInteger(items.back())) {
        flags.showLoginOnly = asSwitch(*last);
    }
    if (store != nullptr) {
        // A failed write is not reported: the switch holds for this run either way.
        store->WriteDword("ShowLoginOnly", static_cast<std::uint32_t>(flags.showLoginOnly));
    }
}

}  // namespace dialer::web
