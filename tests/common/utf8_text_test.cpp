/*
 * Checks the two UTF-8 helpers against one table of texts. For each row, isStrictUtf8 must hold
 * exactly when replaceInvalidUtf8 leaves the text unchanged, and the replaced text must equal the
 * row's. The rows cover empty text, text with an embedded NUL, valid multi-byte forms at the edges
 * of their ranges, and each kind of fault, including faults placed around the eight-byte ASCII
 * steps.
 */
#include "common/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case
{
    const char *name;
    std::string text;
    std::string replaced; // what replaceInvalidUtf8 gives; equal to text when strict
};

class Utf8TextTest : public testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8TextTest, ReplacesWhatIsNotStrictUtf8)
{
    const Utf8Case &row = GetParam();
    // One field serves both checks: a row whose replaced text equals its text says the text is
    // strict, so no separate flag can drift away from the expected output.
    EXPECT_EQ(isStrictUtf8(row.text), row.text == row.replaced);
    EXPECT_EQ(replaceInvalidUtf8(row.text), row.replaced);
}

// Rows repeat this once for each byte that is replaced; for example, the four-byte over-range
// sequence becomes four copies.
const std::string replacement = "\xEF\xBF\xBD";

const Utf8Case utf8Cases[] = {
    {"EmptyText", "", ""},
    {"AsciiWithNul", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"TwoThreeAndFourBytes", "\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
    {"LimitsOfTheRanges", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
     "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
    {"LoneLatin1Byte", "caf\xE9!", "caf" + replacement + "!"},
    // ASCII is read eight bytes at a time: a fault right after such a step,
    // and a sequence across the step's end.
    {"AfterEightAsciiBytes", "abcdefgh\xFFij", "abcdefgh" + replacement + "ij"},
    {"SequenceAcrossAStep", "abcdefg\xC3\xA9 and sixteen ok", "abcdefg\xC3\xA9 and sixteen ok"},
    {"LongAsciiThenTruncated", "abcdefghijklmnopq\xE2\x9C", "abcdefghijklmnopq" + replacement + replacement},
    {"LoneContinuationByte", "\x80z", replacement + "z"},
    {"OverlongTwoBytes", "\xC0\x80", replacement + replacement},
    {"OverlongThreeBytes", "\xE0\x80\xAF", replacement + replacement + replacement},
    {"Surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
    {"CutOffAtTheEnd", "a\xE2\x9C", "a" + replacement + replacement},
    {"ByteThatNeverOccurs", "\xFF", replacement},
};

// Each row's name becomes the test's name, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Utf8TextTest, testing::ValuesIn(utf8Cases),
                         [](const testing::TestParamInfo<Utf8Case> &info) { return std::string(info.param.name); });

} // namespace
