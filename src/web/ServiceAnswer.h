#pragma once

// Reading the service's answers. An answer is one flat XML text that the dialer never
// parses as a tree: the value of tag T is what lies between the first "<T>" of the whole
// text and the first "</T>" after it (to the end of the text when that is missing). An
// empty value counts as absent. Values are not trimmed, unescaped or validated, and are
// cut at the capacity that the answer gives the tag.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dialer::web {

enum class AnswerKind { kLogin, kBalance, kRate };

// Longest values kept, in characters.
inline constexpr std::size_t kShortValueCapacity = 99;
inline constexpr std::size_t kValueCapacity = 255;
inline constexpr std::size_t kLongValueCapacity = 999;

struct AnswerTag {
    std::string_view name;
    std::size_t capacity;
};

// The tags the dialer reads from each answer, with their capacities.
std::span<const AnswerTag> AnswerTags(AnswerKind kind);

// The capacity of `tag` in that answer; a tag the answer does not list gets the smallest.
std::size_t TagCapacity(AnswerKind kind, std::string_view tag);

// The text between the first opening tag and its closing tag, uncut; nothing when the
// opening tag is missing or the value is empty.
std::optional<std::string_view> ExtractTag(std::string_view document, std::string_view tag);

// Decimal integer as a C reading gives it: leading white space, a sign, then digits up
// to the first other character; 0 when nothing can be read; held to the 32-bit range.
std::int32_t ReadInteger(std::string_view text);

// Decimal real with a point as the separator, whatever the locale: leading white space,
// a sign, digits, fraction and exponent; 0 when nothing can be read or out of range.
double ReadReal(std::string_view text);

// The items between the separators; the text after the last one is the last item.
std::vector<std::string_view> SplitList(std::string_view value, char separator);

// The answer file as text: nothing when the file does not exist, the empty text when it
// cannot be read otherwise. Bytes that are not UTF-8 become U+FFFD.
std::optional<std::string> ReadAnswerFile(const std::filesystem::path& file);

// Removes an answer file once its handler is done with it; false when there was none or
// it could not be removed.
bool DeleteAnswerFile(const std::filesystem::path& file);

class ServiceAnswer {
public:
    ServiceAnswer(AnswerKind kind, std::string document)
        : kind_(kind), document_(std::move(document)) {}

    // Nothing when the file does not exist.
    static std::optional<ServiceAnswer> Read(AnswerKind kind, const std::filesystem::path& file);

    // The value of `tag`, cut at its capacity (whole characters); nothing when absent.
    std::optional<std::string> Text(std::string_view tag) const;
    std::optional<std::int32_t> Integer(std::string_view tag) const;
    std::optional<double> Real(std::string_view tag) const;

    AnswerKind Kind() const { return kind_; }
    const std::string& Document() const { return document_; }

private:
    AnswerKind kind_;
    std::string document_;
};

}  // namespace dialer::web
