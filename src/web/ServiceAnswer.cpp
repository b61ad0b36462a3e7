/*
 * Reads a service answer file into text and pulls tag values from it by plain substring search,
 * cutting each value at the capacity that the per-kind tag tables give. ServiceAnswer::Read goes
 * through ReadAnswerFile, and Text goes through ExtractTag and TagCapacity. Integer and Real build
 * on Text, so a tag that is present but not numeric reads as 0 rather than as absent. TakeSign,
 * ReadInteger and ReadReal never fail; input they cannot read yields 0.
 */
#include "web/ServiceAnswer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/Utf8.h"

namespace dialer::web {
namespace {

constexpr AnswerTag kLoginTags[] = {
    {"ErrorID", kValueCapacity},        {"Describtion", kValueCapacity},
    {"UserID", kValueCapacity},         {"PIN", kValueCapacity},
    {"UpgradeType", kValueCapacity},    {"UpgradeData", kValueCapacity},
    {"DIDS", kValueCapacity},           {"VPNFlag", kValueCapacity},
    {"VPNType", kValueCapacity},        {"VPNData", kValueCapacity},
    {"TestNumber", kLongValueCapacity}, {"StunData", kLongValueCapacity},
    {"LinksData", kLongValueCapacity},  {"DialerSettings", kLongValueCapacity},
    {"PromoURL", kValueCapacity},       {"PromoSize", kValueCapacity},
    {"PromoTitle", kValueCapacity},     {"Balance", kValueCapacity},
    {"UserName", kValueCapacity},
};

// Balance and rate answers hold every tag to kShortValueCapacity, the same cap that a tag missing
// from a table gets.
constexpr AnswerTag kBalanceTags[] = {
    {"Balance", kShortValueCapacity},
    {"UserName", kShortValueCapacity},
    {"ErrorID", kShortValueCapacity},
};

constexpr AnswerTag kRateTags[] = {
    {"ErrorID", kShortValueCapacity},     {"TransID", kShortValueCapacity},
    {"Balance", kShortValueCapacity},     {"BalanceCurrency", kShortValueCapacity},
    {"Rate", kShortValueCapacity},        {"Grace", kShortValueCapacity},
    {"Description", kShortValueCapacity},
};

// The same six characters that C's isspace accepts in the "C" locale, so TakeSign skips what a C
// reading would skip.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Leading white space and an optional sign removed; true when the sign was "-".
bool TakeSign(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && IsSpace(text[start])) {
        ++start;
    }
    text.remove_prefix(start);
    // Only one sign is taken: "--5" leaves "-5", which both parsers then read as 0 because it does
    // not start with a digit.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    return negative;
}

}  // namespace

std::span<const AnswerTag> AnswerTags(AnswerKind kind) {
    switch (kind) {
        case AnswerKind::kLogin:
            return kLoginTags;
        case AnswerKind::kBalance:
            return kBalanceTags;
        case AnswerKind::kRate:
            return kRateTags;
    }
    return {};
}

std::size_t TagCapacity(AnswerKind kind, std::string_view tag) {
    for (const AnswerTag& known : AnswerTags(kind)) {
        if (known.name == tag) {
            return known.capacity;
        }
    }
    return kShortValueCapacity;
}

std::optional<std::string_view> ExtractTag(std::string_view document, std::string_view tag) {
    const std::string opening = "<" + std::string(tag) + ">";
    const std::string closing = "</" + std::string(tag) + ">";
    const std::size_t open = document.find(opening);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = open + opening.size();
    // The search for the closing tag starts at the opening one, so a closing tag that comes
    // earlier is ignored; "<T>ab" gives "ab", and "<T></T>" counts as absent.
    const std::size_t close = document.find(closing, open);
    const std::string_view value = close == std::string_view::npos
                                       ? document.substr(start)
                                       : document.substr(start, close - start);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

std::int32_t ReadInteger(std::string_view text) {
    const bool negative = TakeSign(text);
    std::int64_t value = 0;
    // kLimit is 2^31; clamping after each digit keeps value*10+9 inside 64 bits however many
    // digits follow.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (std::size_t n = 0; n < text.size() && IsDigit(text[n]); ++n) {
        value = std::min(value * 10 + (text[n] - '0'), kLimit);
    }
    // A negative reading may reach kLimit, while a positive one stops one lower: "99999999999"
    // gives 2147483647, "-99999999999" gives -2147483648 and "  +12ab" gives 12.
    value = negative ? -value : std::min(value, kLimit - 1);
    return static_cast<std::int32_t>(value);
}

double ReadReal(std::string_view text) {
    const bool negative = TakeSign(text);
    // Only decimal notation: no "inf", "nan" or hexadecimal forms.
    if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) {
        return 0.0;
    }
    double value = 0.0;
    // The sign is already taken, and trailing text is ignored: "1.5kg" gives 1.5 and ".5" gives
    // 0.5.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    static_cast<void>(end);
    // An exponent too large, as in "1e999", reports an error and gives 0, not infinity.
    if (error != std::errc() || !std::isfinite(value)) {
        return 0.0;
    }
    return negative ? -value : value;
}

std::vector<std::string_view> SplitList(std::string_view value, char separator) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find(separator, start);
        // Empty items are kept: "a,,b" gives "a", "" and "b", and an empty value gives one empty
        // item.
        items.push_back(value.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return items;
        }
        start = end + 1;
    }
}

std::optional<std::string> ReadAnswerFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file gives nothing; any other open failure, such as denied permission,
        // gives an empty text, so Read still makes an answer in which every tag is absent.
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::string());
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than taken as a failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            bytes.clear();  // a file that cannot be read reads as empty
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return platform::SanitizeUtf8(bytes);
}

bool DeleteAnswerFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::remove(file, error);
}

std::optional<ServiceAnswer> ServiceAnswer::Read(AnswerKind kind,
                                                 const std::filesystem::path& file) {
    std::optional<std::string> document = ReadAnswerFile(file);
    if (!document) {
        return std::nullopt;
    }
    return ServiceAnswer(kind, std::move(*document));
}

std::optional<std::string> ServiceAnswer::Text(std::string_view tag) const {
    const std::optional<std::string_view> value = ExtractTag(document_, tag);
    if (!value) {
        return std::nullopt;
    }
    // The cap depends on the answer's kind: Balance is cut at 255 characters in a login answer and
    // at 99 in a balance answer.
    return platform::TruncateUtf8Chars(*value, TagCapacity(kind_, tag));
}

std::optional<std::int32_t> ServiceAnswer::Integer(std::string_view tag) const {
    const std::optional<std::string> value = Text(tag);
    // Absent only when Text is absent; a value such as "abc" gives 0.
    return value ? std::optional(ReadInteger(*value)) : std::nullopt;
}

std::optional<double> ServiceAnswer::Real(std::string_view tag) const {
    const std::optional<std::string> value = Text(tag);
    return value ? std::optional(ReadReal(*value)) : std::nullopt;
}

}  // namespace dialer::web
