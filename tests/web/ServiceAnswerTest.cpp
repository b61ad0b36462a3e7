/*
 * Tests the helpers that read service answers: ExtractTag's search for the first occurrence of a
 * tag, the per-kind value capacities applied by ServiceAnswer::Text, the integer and point-decimal
 * real readers, SplitList, reading and deleting answer files, and the tag tables for each answer
 * kind. Most tests are tables whose rows name themselves in failure messages.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/Utf8.h"
#include "support/TempFolder.h"
#include "web/ServiceAnswer.h"

namespace dialer::web {
namespace {

namespace fs = std::filesystem;

TEST(ServiceAnswer, ExtractsTheFirstOccurrenceOfATag) {
    struct Case {
        const char* name;
        std::string document;
        const char* tag;
        std::optional<std::string> value;
    };
    // These six bytes include a NUL, so the string is built with an explicit length; the
    // binary-junk row shows that NUL and high bytes neither stop the search nor get removed from
    // the value.
    const std::string junk("\x00\xFF\xFE<\x01>", 6);
    // The rows fix the search rules. The opening tag must match exactly, with no attributes and
    // the same case. An empty first element counts as absent and does not fall through to a later
    // one. A missing closing tag gives everything to the end of the document.
    const Case cases[] = {
        {"plain", "<Answer><ErrorID>0</ErrorID></Answer>", "ErrorID", "0"},
        {"prefix of a longer tag", "<BalanceCurrency>USD</BalanceCurrency><Balance> 2.00</Balance>",
         "Balance", " 2.00"},
        {"longer tag itself", "<BalanceCurrency>USD</BalanceCurrency>", "BalanceCurrency", "USD"},
        {"only the longer tag", "<BalanceCurrency>USD</BalanceCurrency>", "Balance", std::nullopt},
        {"empty element is absent", "<ErrorID></ErrorID><ErrorID>1</ErrorID>", "ErrorID",
         std::nullopt},
        {"missing closing tag runs to the end", "<TransID>7<Rate>0.5</Rate>", "TransID",
         "7<Rate>0.5</Rate>"},
        {"opening tag at the very end", "<A>x</A><TransID>", "TransID", std::nullopt},
        {"closing tag before the opening one", "</Rate>x<Rate>0.25</Rate>", "Rate", "0.25"},
        {"nested element wins by position",
         "<Outer><ErrorID>5</ErrorID></Outer><ErrorID>0</ErrorID>", "ErrorID", "5"},
        {"inner markup kept", "<DIDS><a>1</a>;<b>2</b></DIDS>", "DIDS", "<a>1</a>;<b>2</b>"},
        {"repeated tag", "<PIN>ab</PIN><PIN>cd</PIN>", "PIN", "ab"},
        {"case-sensitive", "<errorid>0</errorid>", "ErrorID", std::nullopt},
        {"attributes are not recognised", "<ErrorID code=\"1\">0</ErrorID>", "ErrorID",
         std::nullopt},
        {"not trimmed or unescaped", "<UserName> A &amp; B\n</UserName>", "UserName",
         " A &amp; B\n"},
        {"binary junk around", junk + "<X>v" + junk + "</X>" + junk, "X", "v" + junk},
        {"empty document", "", "ErrorID", std::nullopt},
        {"HTML error page", "<html><body>404</body></html>", "ErrorID", std::nullopt},
    };
    for (const Case& c : cases) {
        // The has_value flags are compared first, so the dereference below runs only when both
        // sides hold a value.
        const auto value = ExtractTag(c.document, c.tag);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.name;
        if (value) {
            EXPECT_EQ(*value, *c.value) << c.name;
        }
    }
}

TEST(ServiceAnswer, LongValuesAreCutAtTheirCapacity) {
    struct Case {
        AnswerKind kind;
        const char* tag;
        std::size_t capacity;
    };
    // Capacities count characters. A tag not listed for its kind, such as NotListed, is still cut
    // at 99 under kRate.
    const Case cases[] = {
        {AnswerKind::kRate, "Description", 99},  {AnswerKind::kBalance, "UserName", 99},
        {AnswerKind::kLogin, "DIDS", 255},       {AnswerKind::kLogin, "Balance", 255},
        {AnswerKind::kLogin, "TestNumber", 999}, {AnswerKind::kLogin, "DialerSettings", 999},
        {AnswerKind::kRate, "NotListed", 99},
    };
    // 100 KiB is larger than every capacity in the table, so each read shows the cut.
    const std::string huge(100 * 1024, 'x');
    std::string accented;
    // 1200 two-byte characters make 2400 bytes, more than twice the largest capacity of 999, so
    // the cut always falls inside this string.
    for (int n = 0; n < 1200; ++n) {
        accented += "\xC3\xA9";
    }
    for (const Case& c : cases) {
        const std::string tag = c.tag;
        const auto wrap = [&](const std::string& value) {
            return ServiceAnswer(c.kind, "<" + tag + ">" + value + "</" + tag + ">");
        };
        // For example, DIDS under kLogin comes back as its first 255 bytes of the 100 KiB value,
        // and a value of exactly 255 bytes comes back whole.
        EXPECT_EQ(wrap(huge).Text(tag), huge.substr(0, c.capacity)) << tag;
        const std::string exact(c.capacity, 'y');
        EXPECT_EQ(wrap(exact).Text(tag), exact) << tag;
        // Whole characters: capacity characters of two bytes each.
        EXPECT_EQ(wrap(accented).Text(tag), accented.substr(0, 2 * c.capacity)) << tag;
        // Without a closing tag the value to the end of the document is cut the same way.
        EXPECT_EQ(ServiceAnswer(c.kind, "<" + tag + ">" + huge).Text(tag)->size(), c.capacity);
    }
}

TEST(ServiceAnswer, ReadsIntegersAsACDecimalReadingDoes) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    // Reading follows C decimal conversion. Leading blanks and one sign are accepted, and reading
    // stops at the first non-digit. No digits, including a sign followed by a blank, give 0.
    // Values outside the 32-bit range clamp to its ends.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"7", 7},
        {"7<Rate>0.5</Rate>", 7},
        {"  42s", 42},
        {"-15", -15},
        {"+3", 3},
        {"0", 0},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"12.9", 12},
        {"2147483647", kMax},
        {"99999999999999", kMax},
        {"-2147483648", kMin},
        {"-99999999999999", kMin},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ReadInteger(text), value) << text;
    }
}

TEST(ServiceAnswer, ReadsRealsWithAPointWhateverTheLocale) {
    // Only a point separates decimals, so "0,75" reads 0. Infinity, NaN, hexadecimal and
    // out-of-range exponents such as 1e999 also give 0, while trailing text like "USD" is ignored.
    const std::pair<const char*, double> cases[] = {
        {"2.00", 2.0}, {"0.50", 0.5}, {" -1.25x", -1.25}, {"+7", 7.0},   {"1e3", 1000.0},
        {".5", 0.5},   {"3.", 3.0},   {"0,75", 0.0},      {"abc", 0.0},  {"", 0.0},
        {"inf", 0.0},  {"nan", 0.0},  {"1e999", 0.0},     {"0x10", 0.0}, {"12.5USD", 12.5},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_DOUBLE_EQ(ReadReal(text), value) << text;
    }
}

TEST(ServiceAnswer, SplitsListsAtEverySeparator) {
    using List = std::vector<std::string_view>;
    // Every separator splits, so empty fields are kept: "a;;b;" gives four parts, the last one
    // empty, and an empty string gives one empty part.
    EXPECT_EQ(SplitList("2;1;0;1", ';'), (List{"2", "1", "0", "1"}));
    EXPECT_EQ(SplitList("a;;b;", ';'), (List{"a", "", "b", ""}));
    EXPECT_EQ(SplitList("", ';'), (List{""}));
    EXPECT_EQ(SplitList("0,0,300,200", ','), (List{"0", "0", "300", "200"}));
    EXPECT_EQ(SplitList("no separator", ','), (List{"no separator"}));
}

TEST(ServiceAnswer, ReadsAnswerFilesAndTheirValues) {
    const test::TempFolder folder;
    const fs::path file = folder / "rate.xml";
    EXPECT_FALSE(ServiceAnswer::Read(AnswerKind::kRate, file)) << "missing file";

    // The Description ends in a byte that is not valid UTF-8, while the character before it is
    // valid and must survive unchanged.
    test::WriteFile(file,
                    "<Answer><ErrorID>0</ErrorID><TransID>3</TransID><Balance>2.00</Balance>"
                    "<BalanceCurrency>USD</BalanceCurrency><Rate>0.50</Rate><Grace>6</Grace>"
                    "<Description>Caf\xC3\xA9 \xFF</Description></Answer>");
    const auto answer = ServiceAnswer::Read(AnswerKind::kRate, file);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text("ErrorID"), "0");
    EXPECT_EQ(answer->Integer("TransID"), 3);
    EXPECT_EQ(answer->Real("Balance"), 2.0);
    EXPECT_EQ(answer->Real("Rate"), 0.5);
    EXPECT_EQ(answer->Integer("Grace"), 6);
    EXPECT_EQ(answer->Text("Description"), "Caf\xC3\xA9 \xEF\xBF\xBD")
        << "bytes not UTF-8 replaced";
    // Integer and Real give no value for a missing tag rather than 0.
    EXPECT_FALSE(answer->Integer("Missing"));
    EXPECT_FALSE(answer->Real("Missing"));

    test::WriteFile(folder / "empty.xml", "");
    // An empty file and a path that cannot be read as a file, here the folder itself, both read as
    // an empty string.
    EXPECT_EQ(ReadAnswerFile(folder / "empty.xml"), "");
    EXPECT_EQ(ReadAnswerFile(folder.Path()), "") << "a file that cannot be read is empty";

    // DeleteAnswerFile reports whether it removed a file: true the first time, false once the file
    // is gone.
    EXPECT_TRUE(DeleteAnswerFile(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(DeleteAnswerFile(file));
}

TEST(ServiceAnswer, ListsTheTagsOfEachAnswer) {
    // The tables are checked by size and by sample capacities; the tag Describtion is looked up
    // exactly as spelled and has a capacity of 255 under kLogin.
    EXPECT_EQ(AnswerTags(AnswerKind::kLogin).size(), 19u);
    EXPECT_EQ(AnswerTags(AnswerKind::kBalance).size(), 3u);
    EXPECT_EQ(AnswerTags(AnswerKind::kRate).size(), 7u);
    EXPECT_EQ(TagCapacity(AnswerKind::kLogin, "Describtion"), 255u);
    EXPECT_EQ(TagCapacity(AnswerKind::kLogin, "LinksData"), 999u);
    EXPECT_EQ(TagCapacity(AnswerKind::kBalance, "Balance"), 99u);
}

}  // namespace
}  // namespace dialer::web
