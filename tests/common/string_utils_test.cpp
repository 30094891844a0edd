/*
 * Pins down the byte-wise, mostly ASCII-only behaviour of the helpers in common/string_utils.h
 * through table-driven cases. Each test declares a local Case struct, fills a const array with
 * inputs and expected results, and loops over it, streaming the input into the failure message so
 * the failing row is named. Helpers that work in place are run on a fresh copy of each row, which
 * keeps the tables const. The tests share nothing but the Pairs alias, so they can run in any
 * order.
 */
#include "common/string_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(StringUtilsTest, StartsWithComparesBytePrefixes)
{
    struct Case
    {
        std::string text, prefix;
        bool expected;
    };
    // Comparison is case-sensitive and byte-wise. The last row has an embedded NUL, built with an
    // explicit length, so it only passes if lengths come from the std::string and not from a
    // C-string scan.
    const Case cases[] = {
        {"abc", "", true},      {"", "", true},       {"abc", "ab", true},
        {"abc", "abcd", false}, {"abc", "AB", false}, {std::string("a\0b", 3), std::string("a\0", 2), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(startsWith(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
}

TEST(StringUtilsTest, EndsWithAndContainsCompareBytes)
{
    EXPECT_TRUE(endsWith("rules.list", ".list"));
    EXPECT_TRUE(endsWith("abc", ""));
    EXPECT_FALSE(endsWith("list", ".list"));
    EXPECT_FALSE(endsWith("a.LIST", ".list"));
    EXPECT_TRUE(contains("vmess://x", "://"));
    EXPECT_TRUE(contains("abc", ""));
    EXPECT_FALSE(contains("abc", "C"));
    const std::vector<std::string> list = {"origin", "plain"};
    EXPECT_TRUE(contains(list, "plain"));
    EXPECT_FALSE(contains(list, "Plain"));
    EXPECT_FALSE(contains(list, "plai"));
}

// Only the ASCII letters change. The two-byte non-ASCII sequences and the neighbours of the letter
// ranges ('@', '[', '`', '{') must come back untouched.
TEST(StringUtilsTest, CaseMappingTouchesOnlyAsciiLetters)
{
    const std::string mixed = "Ab-Zz09\xC3\x84\xC3\xA4@[`{";
    EXPECT_EQ(toLower(mixed), "ab-zz09\xC3\x84\xC3\xA4@[`{");
    EXPECT_EQ(toUpper(mixed), "AB-ZZ09\xC3\x84\xC3\xA4@[`{");
}

TEST(StringUtilsTest, TrimFamilyRemovesItsCharactersAtTheChosenEnds)
{
    using Trim = std::function<std::string(const std::string &, bool, bool)>;
    // The four helpers share one (text, before, after) signature through these lambdas, so one
    // table can drive them all.
    const Trim trimSpaces = [](const std::string &t, bool b, bool a) { return trim(t, b, a); };
    const Trim trimX = [](const std::string &t, bool b, bool a) { return trimOf(t, 'x', b, a); };
    const Trim quotes = [](const std::string &t, bool b, bool a) { return stripQuotes(t, b, a); };
    const Trim blanks = [](const std::string &t, bool b, bool a) { return trimWhitespace(t, b, a); };
    struct Case
    {
        const char *what;
        // A reference to one of the Trim objects above, which live until the loop ends, so no
        // std::function is copied per row.
        const Trim &fn;
        std::string text;
        bool before, after;
        std::string expected;
    };
    // trim strips only spaces and leaves tabs. trim, trimOf and stripQuotes return a text made
    // only of their character unchanged, but trimWhitespace empties it. trimWhitespace strips
    // space, tab, form feed, vertical tab, line feed and carriage return.
    const Case cases[] = {
        {"trim both", trimSpaces, "  a b  ", true, true, "a b"},
        {"trim before", trimSpaces, "  a  ", true, false, "a  "},
        {"trim after", trimSpaces, "  a  ", false, true, "  a"},
        {"trim neither", trimSpaces, "  a  ", false, false, "  a  "},
        {"trim keeps tabs", trimSpaces, "\t a \t", true, true, "\t a \t"},
        {"trim of only spaces is unchanged", trimSpaces, "   ", true, true, "   "},
        {"trim of empty", trimSpaces, "", true, true, ""},
        {"trimOf before", trimX, "xxaxx", true, false, "axx"},
        {"trimOf neither", trimX, "xxaxx", false, false, "xxaxx"},
        {"trimOf only x is unchanged", trimX, "xxx", true, true, "xxx"},
        {"stripQuotes both", quotes, "\"\"a\"b\"", true, true, "a\"b"},
        {"stripQuotes only quotes is unchanged", quotes, "\"\"", false, true, "\"\""},
        {"trimWhitespace all six", blanks, " \t\f\v\n\ra b\r\n", true, true, "a b"},
        {"trimWhitespace after", blanks, " a\r\n", false, true, " a"},
        {"trimWhitespace only blanks is empty", blanks, "\t  ", false, true, ""},
        {"trimWhitespace neither", blanks, "\t  ", false, false, "\t  "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.text, c.before, c.after), c.expected) << c.what;
}

// Unlike trimOf above, the in-place variant empties "xx" whichever end is chosen, and changes
// nothing only when both flags are false.
TEST(StringUtilsTest, TrimOfInPlaceEmptiesATextMadeOnlyOfTheCharacter)
{
    struct Case
    {
        std::string text;
        bool before, after;
        std::string expected;
    };
    const Case cases[] = {
        {"xx", false, true, ""},    {"xx", true, false, ""},       {"xx", true, true, ""},
        {"xx", false, false, "xx"}, {"xxaxx", true, false, "axx"}, {"xxaxx", false, true, "xxa"},
        {"xxaxx", true, true, "a"}, {"", true, true, ""},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        trimOfInPlace(text, 'x', c.before, c.after);
        EXPECT_EQ(text, c.expected) << c.text << " " << c.before << c.after;
    }
}

TEST(StringUtilsTest, UnescapeControlCharsReplacesOnlyBackslashRTN)
{
    struct Case
    {
        std::string text, expected;
    };
    // Only a backslash followed by n, t or r is replaced. A doubled backslash is not collapsed, so
    // in "\\\\n" the first backslash stays and the second pairs with n to become a line feed.
    const Case cases[] = {
        {"a\\nb\\tc\\rd", "a\nb\tc\rd"},
        {"\\\\n", "\\\n"},    // no escape for the backslash itself
        {"end\\", "end\\"},   // trailing backslash stays
        {"\\x\\q", "\\x\\q"}, // unknown escapes stay
        {"\\n\\n", "\n\n"},
        {"\\", "\\"},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        unescapeControlChars(text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(StringUtilsTest, EscapeThenUnescapeRestoresTextsWithoutBackslash)
{
    // The backslash itself is not escaped, so the round trip below holds only for texts without
    // backslashes; the pool below contains none.
    std::string escaped = "a\nb\rc\td\\";
    escapeControlChars(escaped);
    EXPECT_EQ(escaped, "a\\nb\\rc\\td\\");

    // A fixed seed makes the 200 random texts the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    // The plain letters n, r and t sit in the pool so that escaped forms appear next to real
    // letters of the same name. The control byte and the lone lead byte must pass through
    // unchanged.
    const std::string pool = "ab\n\r\t nrt\x01\xC3";
    for (int round = 0; round < 200; ++round) {
        std::string original;
        // Draws a length from 0 to 19, so the empty text is covered too.
        for (size_t i = random() % 20; i > 0; --i)
            original += pool[random() % pool.size()];
        std::string text = original;
        escapeControlChars(text);
        unescapeControlChars(text);
        EXPECT_EQ(text, original);
    }
}

TEST(StringUtilsTest, GetUrlArgTakesTheLastArgumentThatStartsAQueryItem)
{
    struct Case
    {
        std::string text, key, expected;
    };
    // A key counts only at the start of the text or right after '&' or '?', so "xa" and "ba" never
    // match "a". The value runs to the next '&' or the end. A fragment or percent escape stays in
    // the value, matching is case-sensitive, and an empty key finds nothing.
    const Case cases[] = {
        {"a=1&b=2&a=3", "a", "3"},
        {"a=1&b=2&a=3", "b", "2"},
        {"xa=1", "a", ""},
        {"?a=", "a", ""},
        {"http://h/p?x=1&a=1#top", "a", "1#top"},
        {"http://h/p?a=%20x", "a", "%20x"},
        {"a=1&xa=2", "a", "1"}, // counted key at position 0 behind a non-counting one
        {"a=1&ba=2&ca=3", "a", "1"},
        {"A=1", "a", ""},
        {"a=1", "", ""},
        {"", "a", ""},
        {"a=b=c&d", "a", "b=c"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getUrlArg(c.text, c.key), c.expected) << c.text << " key " << c.key;
}

TEST(StringUtilsTest, ReplaceAllReplacesLeftmostNonOverlappingOccurrences)
{
    struct Case
    {
        std::string text, search, replacement, expected;
    };
    // The scan moves past each inserted replacement, so "a" to "aa" on "aaa" gives six a's and
    // does not loop. "aa" in "aaa" matches once from the left, leaving the last "a". An empty
    // search leaves the text as it is.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"aaa", "aa", "b", "ba"}, {"a.b.c", ".", "", "abc"},
        {"abc", "x", "y", "abc"},     {"abc", "", "y", "abc"},  {"", "a", "b", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replaceAll(c.text, c.search, c.replacement), c.expected) << c.text;
}

TEST(StringUtilsTest, StripUtf8BomRemovesOnlyALeadingMark)
{
    // Only the full three-byte mark at the very start is removed. The same bytes later in the
    // text, or a truncated two-byte prefix, stay.
    const std::pair<std::string, std::string> cases[] = {{"\xEF\xBB\xBF"
                                                          "a",
                                                          "a"},
                                                         {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
                                                         {"\xEF\xBB", "\xEF\xBB"},
                                                         {"", ""}};
    for (const auto &[input, expected] : cases) {
        std::string text = input;
        stripUtf8Bom(text);
        EXPECT_EQ(text, expected);
    }
}

TEST(StringUtilsTest, IsValidUtf8ChecksStructureUpToTheFirstNul)
{
    struct Case
    {
        std::string text;
        bool expected;
    };
    // Only the byte structure is checked: a lead byte must be followed by the right number of
    // continuation bytes. Five- and six-byte lead forms and overlong encodings are accepted. The
    // scan ends at the first NUL, so invalid bytes after it are ignored, but a NUL inside a
    // sequence leaves it incomplete.
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\x80", false},
        {"a\xC3", false},
        {"\xE4\xB8"
         "a",
         false},
        {"\xC3\x41", false},
        {"\xFE\x80\x80\x80\x80", true},
        {"\xFC\x80\x80\x80\x80\x80", true},
        {"\xFC\x80\x80\x80\x80", false},
        {"\xC0\x80", true}, // overlong forms pass
        {std::string("\xC3\xA9\0\xFF", 4), true},
        {std::string("\xC3\0\xA9", 3), false}, // the NUL ends the scan mid-character
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(StringUtilsTest, ToIntParsesTheLeadingNumberAndClampsOverflow)
{
    struct Case
    {
        std::string text;
        int defaultValue, expected;
    };
    // An empty text gives the default, while any other unparsable text gives 0 ("abc", blanks
    // only, "--5"). Leading whitespace and one sign are accepted and trailing junk is ignored. Hex
    // is not read, and values beyond int clamp to INT_MAX or INT_MIN however long the digit run
    // is.
    const Case cases[] = {
        {"", 7, 7},
        {"abc", 7, 0},
        {" 12x", 7, 12},
        {"-5", 7, -5},
        {"+8", 7, 8},
        {"\t\n 42", 0, 42},
        {"  ", 7, 0},
        {"--5", 7, 0},
        {"0x1A", 7, 0},
        {"2147483647", 0, INT_MAX},
        {"-2147483648", 0, INT_MIN},
        {"2147483648", 0, INT_MAX},
        {"-2147483649", 0, INT_MIN},
        {"999999999999", 0, INT_MAX},
        {"99999999999999999999999", 0, INT_MAX},
        {"-99999999999999999999999", 0, INT_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toInt(c.text, c.defaultValue), c.expected) << "'" << c.text << "'";
}

TEST(StringUtilsTest, SplitGivesRunsBetweenDelimiterCharacters)
{
    using List = std::vector<std::string>;
    struct Case
    {
        std::string text, delimiters;
        List expected;
    };
    // Any character of delimiters splits the text, and empty runs are dropped, so leading, doubled
    // and trailing delimiters add nothing. An empty delimiter set returns the whole non-empty text
    // as one item.
    const Case cases[] = {
        {",,a,,b,", ",", {"a", "b"}}, {"", ",", {}}, {",,,", ",", {}},      {"a b;c", " ;", {"a", "b", "c"}},
        {"abc", "", {"abc"}},         {"", "", {}},  {"k=v", ",", {"k=v"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.text, c.delimiters), c.expected) << c.text;
}

TEST(StringUtilsTest, JoinPutsTheDelimiterOnlyBetweenItems)
{
    EXPECT_EQ(join({}, ","), "");
    EXPECT_EQ(join({"a"}, ","), "a");
    EXPECT_EQ(join({"a", "", "c"}, ", "), "a, , c");
}

TEST(StringUtilsTest, Utf8ToUnicodeEscapesWritesCodePointsInLowerHex)
{
    struct Case
    {
        std::string text, expected;
    };
    // Code points come out in lower-case hex without padding. Stray or truncated sequences are
    // dropped. Continuation bytes are not checked: for the last row, 0xE4 gives 4, 0xB8 gives 0x38
    // and 'a' (0x61) gives 0x21, and (4 << 12) | (0x38 << 6) | 0x21 is 0x4e21.
    const Case cases[] = {
        {"ab", "ab"},
        {"\xC3\xA9", "\\ue9"},
        {"x\xE4\xB8\xAD", "x\\u4e2d"},
        {"\xF0\x9F\x98\x80", "\\u1f600"},
        {"\x80"
         "a\xFF",
         "a"},                  // stray bytes are dropped
        {"a\xC3", "a"},         // truncated two-byte sequence
        {"a\xF0\x9F\x98", "a"}, // truncated four-byte sequence
        {"\xE4\xB8"
         "a",
         "\\u4e21"}, // the following bytes are not tested
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8ToUnicodeEscapes(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(StringUtilsTest, ParseKeyValueListCutsAtUnescapedCommas)
{
    struct Case
    {
        std::string text;
        Pairs expected;
    };
    // Items split at commas not preceded by a backslash, and only the first '=' splits key from
    // value. An item without '=' gets the key "{NONAME}", even an empty one between or before
    // commas, but a trailing comma adds nothing. Spaces are kept. Backslash-comma becomes a comma
    // and other backslashes stay.
    const Case cases[] = {
        {"a=1,b,c=x\\,y", {{"a", "1"}, {"{NONAME}", "b"}, {"c", "x,y"}}},
        {"a=1,", {{"a", "1"}}},
        {"", {}},
        {",a=1", {{"{NONAME}", ""}, {"a", "1"}}},
        {"a=1,,b=2", {{"a", "1"}, {"{NONAME}", ""}, {"b", "2"}}},
        {"k=a=b", {{"k", "a=b"}}},
        {" k = v ", {{" k ", " v "}}},
        {"a=x\\,", {{"a", "x,"}}},
        {"a=x\\y", {{"a", "x\\y"}}},
    };
    for (const Case &c : cases) {
        // The pre-filled pair checks that parsing appends to the vector and never clears it.
        Pairs pairs{{"kept", "old"}};
        EXPECT_EQ(parseKeyValueList(c.text, pairs), 0);
        Pairs expected{{"kept", "old"}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(pairs, expected) << c.text;
    }
}

TEST(StringUtilsTest, ParseCommaIntsFillsPresentTargetsUntilTheCommasRunOut)
{
    struct Case
    {
        std::string text;
        bool present[3];
        int expected[3];
    };
    const int untouched = -99;
    // Fields fill the targets in order and extra fields are ignored. An empty or non-numeric field
    // gives 0. A missing target still uses up its field, so the middle target reads 5. Targets
    // past the last field, including all but the first for an empty text, are left untouched.
    const Case cases[] = {
        {"300,5", {true, true, true}, {300, 5, untouched}},
        {"300,5,50", {true, true, true}, {300, 5, 50}},
        {"300,,5", {true, true, true}, {300, 0, 5}},
        {"1,2,3,4", {true, true, true}, {1, 2, 3}},
        {"", {true, true, true}, {0, untouched, untouched}},
        {"300,5,50", {false, true, false}, {untouched, 5, untouched}},
        {"x,7", {true, true, true}, {0, 7, untouched}},
    };
    for (const Case &c : cases) {
        int values[3] = {untouched, untouched, untouched};
        parseCommaInts(c.text, c.present[0] ? &values[0] : nullptr, c.present[1] ? &values[1] : nullptr,
                       c.present[2] ? &values[2] : nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(values[i], c.expected[i]) << c.text << " target " << i;
    }
}

} // namespace
