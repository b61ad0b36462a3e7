/*
 * Tests the section reader, which fills typed destinations from key=value lines under a header.
 * Each SectionEntry pairs a key, a ValueType and a pointer to a variable of the matching type, and
 * the return value counts assignments. The parameterised cases use one Text entry that starts as
 * "unset", so a line the reader rejects shows up as an untouched destination and a count of 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "language/SectionReader.h"

namespace dialer::language {
namespace {

// The reader drops the first three bytes, so without this mark the start of the header is lost
// (NoBomLosesTheHeader), while any three spare bytes work (NoBomButSpareBytes).
constexpr const char* kBom = "\xEF\xBB\xBF";

TEST(SectionReader, ReadsEveryValueType) {
    int integer = -1, flagTrue = -1, flagFalse = -1, flagOther = 5;
    short shortValue = 0;
    long longValue = 0;
    unsigned short shortOctal = 0, shortHex = 0;
    unsigned long longOctal = 0, longHex = 0;
    float realFloat = 0;
    double realDouble = 0;
    std::string text;
    SectionEntry entries[] = {
        {"I", ValueType::Integer, &integer},
        {"BT", ValueType::Boolean, &flagTrue},
        {"BF", ValueType::Boolean, &flagFalse},
        {"BO", ValueType::Boolean, &flagOther},
        {"S", ValueType::Short, &shortValue},
        {"L", ValueType::Long, &longValue},
        {"SO", ValueType::ShortOctal, &shortOctal},
        {"LO", ValueType::LongOctal, &longOctal},
        {"SH", ValueType::ShortHex, &shortHex},
        {"LH", ValueType::LongHex, &longHex},
        {"F", ValueType::Float, &realFloat},
        {"D", ValueType::Double, &realDouble},
        {"T", ValueType::Text, &text},
    };
    const std::string file = std::string(kBom) +
                             "[SECTION]\n"
                             "I= -42xyz\nBT=TRUE\nBF=FALSE\nBO=yes\nS=-7\nL=123456789\n"
                             "SO=17\nLO=777\nSH=0x1f\nLH=ff\nF=1.5\nD=-2.25e3\nT= spaced text \n";
    // Thirteen entries give 12 assignments: BO=yes is neither TRUE nor FALSE and is not counted.
    EXPECT_EQ(ReadSectionFromBytes(file, "[SECTION]", entries), 12);
    // Leading spaces and trailing non-digits are tolerated, so " -42xyz" reads as -42.
    EXPECT_EQ(integer, -42);
    EXPECT_EQ(flagTrue, 1);
    EXPECT_EQ(flagFalse, 0);
    EXPECT_EQ(flagOther, 5) << "neither TRUE nor FALSE leaves the destination";
    EXPECT_EQ(shortValue, -7);
    EXPECT_EQ(longValue, 123456789);
    // Octal 17 is 1*8+7 = 15, and 777 is 7*64+7*8+7 = 511; hex reads with or without 0x, so 0x1f
    // is 31 and ff is 255.
    EXPECT_EQ(shortOctal, 15);
    EXPECT_EQ(longOctal, 511u);
    EXPECT_EQ(shortHex, 31);
    EXPECT_EQ(longHex, 255u);
    EXPECT_FLOAT_EQ(realFloat, 1.5f);
    EXPECT_DOUBLE_EQ(realDouble, -2250.0);
    // Text keeps its surrounding spaces; only the line end or a second '=' stops it.
    EXPECT_EQ(text, " spaced text ");
}

// One row: the file's bytes, the expected number of assignments and the value left in the
// destination.
struct LineCase {
    const char* name;
    std::string file;
    int assigned;
    std::string value;
};

// Lets gtest name the row in failure messages instead of dumping the file bytes.
void PrintTo(const LineCase& row, std::ostream* out) {
    *out << row.name;
}

class SectionLines : public testing::TestWithParam<LineCase> {};

TEST_P(SectionLines, GiveTheDocumentedValue) {
    std::string value = "unset";
    SectionEntry entries[] = {{"IDS_PIN_EMPTY", ValueType::Text, &value}};
    // Each row reads the whole file through the one entry and checks both the count and the value.
    EXPECT_EQ(ReadSectionFromBytes(GetParam().file, "[PARAMETERS]", entries), GetParam().assigned);
    EXPECT_EQ(value, GetParam().value);
}

const std::string kHead = std::string(kBom) + "[PARAMETERS]\n";

// Points of note: every matching line counts, so two lines give 2 and the last wins; the header
// matches as a line prefix; any later header, even [PARAMETERS] again, ends the reading; invalid
// UTF-8 becomes U+FFFD; values are cut to 399 characters. The last argument names each test after
// row.name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionLines,
    testing::Values(
        LineCase{"Plain", kHead + "IDS_PIN_EMPTY=Enter your PIN\n", 1, "Enter your PIN"},
        LineCase{"CrLf", kHead + "IDS_PIN_EMPTY=Enter\r\n", 1, "Enter"},
        LineCase{"CrInsideValueEndsIt", kHead + "IDS_PIN_EMPTY=Enter\r\r\n", 1, "Enter"},
        LineCase{"SecondEqualsEndsValue", kHead + "IDS_PIN_EMPTY=a=b\n", 1, "a"},
        LineCase{"OtherCaseIsNotFound", kHead + "ids_pin_empty=x\n", 0, "unset"},
        LineCase{"EmptyValueIgnored", kHead + "IDS_PIN_EMPTY=\n", 0, "unset"},
        LineCase{"SpacesBelongToTheKey", kHead + "IDS_PIN_EMPTY =x\n", 0, "unset"},
        LineCase{"CommentSkipped", kHead + "#IDS_PIN_EMPTY=x\n", 0, "unset"},
        LineCase{"LastOccurrenceWins", kHead + "IDS_PIN_EMPTY=a\nIDS_PIN_EMPTY=b", 2, "b"},
        LineCase{"BeforeHeaderIgnored", std::string(kBom) + "IDS_PIN_EMPTY=a\n[PARAMETERS]\n", 0,
                 "unset"},
        LineCase{"HeaderIsAPrefix", std::string(kBom) + "[PARAMETERS] v2\nIDS_PIN_EMPTY=a\n", 1,
                 "a"},
        LineCase{"NextSectionEnds", kHead + "[OTHER]\nIDS_PIN_EMPTY=a\n", 0, "unset"},
        LineCase{"SecondParametersSectionNotRead", kHead + "X=1\n[PARAMETERS]\nIDS_PIN_EMPTY=a\n",
                 0, "unset"},
        LineCase{"NoBomLosesTheHeader", "[PARAMETERS]\nIDS_PIN_EMPTY=a\n", 0, "unset"},
        LineCase{"NoBomButSpareBytes", "xyz[PARAMETERS]\nIDS_PIN_EMPTY=a\n", 1, "a"},
        LineCase{"InvalidUtf8Replaced", kHead + "IDS_PIN_EMPTY=a\xFF\n", 1, "a\xEF\xBF\xBD"},
        LineCase{"LongValueCutTo399Characters", kHead + "IDS_PIN_EMPTY=" + std::string(100000, 'v'),
                 1, std::string(399, 'v')},
        LineCase{"EmptyFile", "", 0, "unset"}),
    [](const auto& row) { return std::string(row.param.name); });

// 500 two-byte characters are cut to 399 characters, which is 798 bytes, not 399 bytes.
TEST(SectionReader, CutCountsCharactersNotBytes) {
    std::string value;
    SectionEntry entries[] = {{"K", ValueType::Text, &value}};
    std::string longAccented;
    for (int n = 0; n < 500; ++n) {
        longAccented += "\xC3\xA9";
    }
    ReadSectionFromBytes(kHead + "K=" + longAccented + "\n", "[PARAMETERS]", entries);
    EXPECT_EQ(value.size(), 2u * 399u);
}

TEST(SectionReader, MismatchedDestinationAndMissingFileAssignNothing) {
    std::string text;
    // A Text destination declared as Integer receives nothing, and the line does not count.
    SectionEntry wrong[] = {{"K", ValueType::Integer, &text}};
    EXPECT_EQ(ReadSectionFromBytes(kHead + "K=12\n", "[PARAMETERS]", wrong), 0);
    // A file that cannot be opened reads as 0 assignments.
    EXPECT_EQ(ReadSection("/nonexistent/language.leg", "[PARAMETERS]", wrong), 0);
}

}  // namespace
}  // namespace dialer::language
