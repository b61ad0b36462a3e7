/*
 * Reads one "[header]" section of a key=value file into caller-given destinations.
 * ReadSectionFromStream skips the first three bytes, ignores lines until one starts with the
 * header, then reads key=value lines until the next line starting with "[". Each value is parsed
 * by the type of every entry with a matching key. It returns how many assignments succeeded. The
 * file and byte forms share the same stream reader.
 */
#include "language/SectionReader.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <limits>
#include <optional>
#include <sstream>

#include "platform/Utf8.h"

namespace dialer::language {
namespace {

// Lines longer than this are cut; no key or 399-character value needs more.
constexpr std::size_t kMaxLineBytes = 8192;
constexpr std::size_t kSkippedLeadingBytes = 3;

// One line without its LF (and a CR before it); false at the end of the input.
bool ReadLine(std::istream& in, std::string& line) {
    // Bytes past kMaxLineBytes are read and dropped, so the next call starts at the following
    // line.
    line.clear();
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() < kMaxLineBytes) {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // True when anything was read, so a last line without LF is still returned, and a bare "\n"
    // gives an empty line.
    return any;
}

// Integer parsing as the scanf conversions do it: leading white space, an optional sign,
// at least one digit (a "0x" prefix allowed in base 16). Out-of-range values saturate.
template <typename Number>
std::optional<Number> ParseWhole(const std::string& text, int base) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    Number value{};
    if constexpr (std::numeric_limits<Number>::is_signed) {
        value = static_cast<Number>(std::strtoll(begin, &end, base));
    } else {
        value = static_cast<Number>(std::strtoull(begin, &end, base));
    }
    // No digits consumed means no number; trailing text after the digits is ignored, so "12abc"
    // reads as 12.
    if (end == begin) {
        return std::nullopt;
    }
    return value;
}

// Floating point as "%g" reads it, independent of the process locale.
template <typename Number>
std::optional<Number> ParseReal(std::string_view text) {
    // from_chars accepts neither leading white space nor a "+" sign, so both are removed first.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range number is still accepted; from_chars leaves the value untouched then, so it
    // reads as 0.
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) {
        return std::nullopt;
    }
    return value;
}

template <typename Target, typename Source>
bool Store(const Destination& destination, const std::optional<Source>& value) {
    // Fails when the destination holds a pointer of another type, a null pointer, or the value did
    // not parse.
    Target* const* target = std::get_if<Target*>(&destination);
    if (target == nullptr || *target == nullptr || !value) {
        return false;
    }
    **target = static_cast<Target>(*value);
    return true;
}

bool Assign(const SectionEntry& entry, const std::string& value) {
    switch (entry.type) {
        case ValueType::Integer:
            return Store<int>(entry.destination, ParseWhole<long long>(value, 10));
        case ValueType::Boolean: {
            std::optional<int> flag;
            // Only the exact upper-case words count; "true" or "1" leave the destination
            // unchanged.
            if (value == "TRUE") {
                flag = 1;
            } else if (value == "FALSE") {
                flag = 0;
            }
            return Store<int>(entry.destination, flag);
        }
        case ValueType::Short:
            return Store<short>(entry.destination, ParseWhole<long long>(value, 10));
        case ValueType::Long:
            return Store<long>(entry.destination, ParseWhole<long long>(value, 10));
        case ValueType::ShortOctal:
            return Store<unsigned short>(entry.destination,
                                         ParseWhole<unsigned long long>(value, 8));
        case ValueType::LongOctal:
            return Store<unsigned long>(entry.destination,
                                        ParseWhole<unsigned long long>(value, 8));
        case ValueType::ShortHex:
            return Store<unsigned short>(entry.destination,
                                         ParseWhole<unsigned long long>(value, 16));
        case ValueType::LongHex:
            return Store<unsigned long>(entry.destination,
                                        ParseWhole<unsigned long long>(value, 16));
        case ValueType::Float:
            return Store<float>(entry.destination, ParseReal<float>(value));
        case ValueType::Double:
            return Store<double>(entry.destination, ParseReal<double>(value));
        case ValueType::Text:
            return Store<std::string>(
                entry.destination,
                std::optional<std::string>(platform::TruncateUtf8Chars(value, entry.maxChars)));
    }
    return false;
}

int ReadSectionFromStream(std::istream& in, std::string_view header,
                          std::span<SectionEntry> entries) {
    // The first three bytes are always skipped, whatever they hold.
    in.ignore(kSkippedLeadingBytes);
    std::string raw;
    bool inSection = false;
    int assigned = 0;
    while (ReadLine(in, raw)) {
        const std::string line = platform::SanitizeUtf8(raw);
        if (!inSection) {
            // A prefix match, so "[PARAMETERS]" followed by other text on the same line also opens
            // the section.
            inSection = line.starts_with(header);
            continue;
        }
        if (line.starts_with('[')) {
            break;
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        // The value ends at the next "=", or at a CR left inside the line ("text\r\r\n").
        const std::size_t valueEnd = line.find_first_of("=\r", equals + 1);
        const std::string value = line.substr(
            equals + 1, valueEnd == std::string::npos ? std::string::npos : valueEnd - equals - 1);
        // An empty value leaves the destination as it was.
        if (value.empty()) {
            continue;
        }
        // Every entry with the key is tried, and a key repeated in the file is assigned and
        // counted again, so the last one wins.
        for (const SectionEntry& entry : entries) {
            if (entry.key == key && Assign(entry, value)) {
                ++assigned;
            }
        }
    }
    return assigned;
}

}  // namespace

int ReadSection(const std::filesystem::path& path, std::string_view header,
                std::span<SectionEntry> entries) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as zero assignments.
    if (!file) {
        return 0;
    }
    return ReadSectionFromStream(file, header, entries);
}

int ReadSectionFromBytes(std::string_view bytes, std::string_view header,
                         std::span<SectionEntry> entries) {
    std::istringstream in{std::string(bytes)};
    return ReadSectionFromStream(in, header, entries);
}

}  // namespace dialer::language
