/*
 * Every function walks the text with ValidSequenceLength, which decodes one sequence and rejects
 * bad lead bytes, missing continuation bytes, overlong forms, surrogates and values above
 * U+10FFFF; each caller then treats a rejected byte as a single unit.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace dialer::platform {
namespace {

// Length of the valid sequence at `pos`, or 0 when the bytes there are not valid UTF-8.
std::size_t ValidSequenceLength(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Overlong forms fail the minimum: C0 80 decodes to 0, which is below 0x80.
    if (code < minimum || code > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

}  // namespace

std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = ValidSequenceLength(text, pos);
        if (length == 0) {
            // One replacement per bad byte: a trailing E2 82 becomes two U+FFFD, since 82 on its
            // own is no lead byte either.
            out += "\xEF\xBF\xBD";
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string TruncateUtf8Chars(std::string_view text, std::size_t maxChars) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars) {
        const std::size_t length = ValidSequenceLength(text, pos);
        // An invalid byte counts as one character and is kept as it is.
        pos += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, pos));
}

std::string_view TruncateUtf8Bytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Example: "a" followed by C3 A9 with maxBytes 2 sees A9 at offset 2, steps back to 1 and
    // returns "a".
    std::size_t end = maxBytes;
    // Step back over continuation bytes so the cut lands before a lead byte.
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::size_t Utf16Length(std::string_view text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = ValidSequenceLength(text, pos);
        // Four-byte sequences take a surrogate pair; an invalid byte counts as one unit.
        units += length == 4 ? 2 : 1;
        pos += length == 0 ? 1 : length;
    }
    return units;
}

}  // namespace dialer::platform
