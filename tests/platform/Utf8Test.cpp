#include <gtest/gtest.h>

#include "platform/Utf8.h"

namespace dialer::platform {
namespace {

TEST(Utf8, SanitizeReplacesEveryInvalidSequence) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xC3", "a\xEF\xBF\xBD"},                                // cut-off sequence at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong encoding of "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizeUtf8(c.input), c.expected) << c.input;
    }
}

TEST(Utf8, LimitsCountCharactersAndNeverSplitOne) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    EXPECT_EQ(TruncateUtf8Chars(text, 2), "a\xC3\xA9");
    EXPECT_EQ(TruncateUtf8Chars(text, 99), text);
    EXPECT_EQ(TruncateUtf8Bytes(text, 2), "a");  // é would not fit whole
    EXPECT_EQ(TruncateUtf8Bytes(text, 3), "a\xC3\xA9");
    EXPECT_EQ(TruncateUtf8Bytes(text, 9), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Utf16Length(text), 5u);  // the emoji takes a surrogate pair
}

}  // namespace
}  // namespace dialer::platform
