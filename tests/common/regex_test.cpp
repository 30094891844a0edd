#include "common/regex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs body with the pattern cache on and then off, each call twice, so the
// first call compiles, the second is served from the cache, and both must
// agree with a fresh compile.
void forCachedAndFresh(const std::function<void()> &body)
{
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "fresh");
        regexSetPatternCacheEnabled(cached);
        body();
        body();
    }
    regexSetPatternCacheEnabled(true);
}

struct MatchCase
{
    std::string text;
    std::string pattern;
    bool fullMatch;
    bool find;
};

TEST(RegexMatch, WholeTextAndSearchFollowTheirOwnOptionSets)
{
    const std::vector<MatchCase> cases = {
        {"abc", "b", false, true},
        {"abc", "ab", false, true},
        {"abc", "a.c", true, true},
        {"", "", true, true},
        // "$" may match before the line feed, but the match must reach the end.
        {"a\nb", "a$", false, true},
        {"a\nb", "a$\\n^b", true, true},
        // Only the whole-text test reads \x{..}, \U and \u the Perl way.
        {"A", "\\x{41}", true, false},
        {std::string(41, 'x'), "\\x{41}", false, true},
        {"U", "\\U", false, true},
        {"A", "\\u0041", false, true},
        {"(", "(", false, false},
        // A UTF-8 character is one character, and invalid UTF-8 never matches.
        {"\xc3\xa4", "^.$", true, true},
        {"a\xff", "a", false, false},
        {"\xc3", ".*", false, false},
    };
    forCachedAndFresh([&] {
        for (const MatchCase &c : cases) {
            SCOPED_TRACE("text '" + c.text + "' pattern '" + c.pattern + "'");
            EXPECT_EQ(regexFullMatch(c.text, c.pattern), c.fullMatch);
            EXPECT_EQ(regexFind(c.text, c.pattern), c.find);
        }
    });
}

TEST(RegexMatch, ValidityUsesTheAlternativeEscapesWithoutMultiline)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a(b)c", true},   {"(", false},        {"[a-", false},    {"\\U", true},
        {"\\x{41}", true}, {"(?<=a+)b", false}, {"a{2,1}", false}, {"\xff", false},
    };
    forCachedAndFresh([&] {
        for (const auto &[pattern, valid] : cases)
            EXPECT_EQ(regexIsValid(pattern), valid) << pattern;
    });
}

// A null expectation stands for a null slot; every other slot starts as "?".
struct CaptureCase
{
    std::string text;
    std::string pattern;
    std::vector<const char *> expected;
    int result;
};

TEST(RegexCapture, ValuesOfAllMatchesFillTheSlotsInOrder)
{
    const std::vector<CaptureCase> cases = {
        {"a1b2", "([a-z])(\\d)", {"a1", "a", "1", "b2"}, 0},
        {"a1b2", "([a-z])(\\d)", {nullptr, "a"}, 0},
        {"a1b2", "([a-z])(\\d)", {nullptr, "a", "1", "b2", "b", "2", "?", "?"}, 0},
        // A group below the highest participating one gives an empty text,
        // groups above it give nothing, so matches differ in length.
        {"x", "(a)|(x)", {"x", "", "x"}, 0},
        {"xa", "(a)|(x)", {"x", "", "x", "a", "a", "?"}, 0},
        {"ss://YWVz@host:8388", "^ss://(.*?)@(.*):(\\d+)$", {nullptr, "YWVz", "host", "8388"}, 0},
        {"abc", "z", {"?"}, -1},
        {"abc", "(", {"?", "?"}, -1},
        {"a\xff", "a", {"?"}, -1},
        {"abc", "\\x{41}", {"?"}, -1},
        // Empty matches: a non-empty match is tried at the same place first,
        // then the search moves on by a whole character.
        {"baaac", "a*", {"", "aaa", "", "", "?"}, 0},
        {"aa", "a*?", {"", "a", "", "a", "", "?"}, 0},
        {"\xc3\xa4x", "x*", {"", "x", "", "?"}, 0},
        {"\xc3\xa4\xe2\x82\xac", "", {"", "", "", "?"}, 0},
        {"a\r\nb", "", {"", "", "", "", "", "?"}, 0},
        {"a\r\nb", "(*CRLF)", {"", "", "", "", "?"}, 0},
    };
    forCachedAndFresh([&] {
        for (const CaptureCase &c : cases) {
            SCOPED_TRACE("text '" + c.text + "' pattern '" + c.pattern + "'");
            std::vector<std::string> values(c.expected.size(), "?");
            std::vector<std::string *> slots;
            for (size_t index = 0; index < c.expected.size(); ++index)
                slots.push_back(c.expected[index] ? &values[index] : nullptr);
            EXPECT_EQ(regexCaptureInto(c.text, c.pattern, slots), c.result);
            for (size_t index = 0; index < c.expected.size(); ++index) {
                if (c.expected[index]) {
                    EXPECT_EQ(values[index], c.expected[index]) << "slot " << index;
                }
            }
        }
    });
}

TEST(RegexCapture, CountLimitsTheSlotsUsed)
{
    std::string first = "?", second = "?";
    EXPECT_EQ(regexCapture("key=value", "(\\w+)=(\\w+)", 2, nullptr, &first, &second), 0);
    EXPECT_EQ(first, "key");
    EXPECT_EQ(second, "?");
    EXPECT_EQ(regexCapture("key=value", "=", 0), 0);
    EXPECT_EQ(regexCapture("key", "=", 0), -1);
}

TEST(RegexCapture, SlotMayBeTheTextItself)
{
    std::string text = "key=value", value;
    EXPECT_EQ(regexCapture(text, "(\\w+)=(\\w+)", 3, nullptr, &text, &value), 0);
    EXPECT_EQ(text, "key");
    EXPECT_EQ(value, "value");
}

struct ReplaceCase
{
    std::string text;
    std::string pattern;
    std::string replacement;
    bool global;
    std::string expected;
};

TEST(RegexReplace, SubstitutesWithTheExtendedSyntax)
{
    const std::vector<ReplaceCase> cases = {
        {"a-b-c", "-", "+", true, "a+b+c"},
        {"a-b-c", "-", "+", false, "a+b-c"},
        {"a-b-c", "z", "+", true, "a-b-c"},
        // "^" and "$" match at line ends: patterns are always multi-line.
        {"x\ny", "^y", "z", true, "x\nz"},
        {"x\ny", "x$", "z", true, "z\ny"},
        {"ab", "(a)", "$1$3", true, "ab"},
        {"ab", "(a)|(x)", "${2:+two:none}", true, "noneb"},
        {"ab", "(a)", "${1:+one:none}", true, "oneb"},
        {"hello world", "(\\w+)", "\\u$1", true, "Hello World"},
        {"hello world", "(\\w+) (\\w+)", "\\U$2\\E $1", true, "WORLD hello"},
        {"ab", "a", "$$", true, "$b"},
        {"ab", "a", "x\\ty", true, "x\tyb"},
        {"\xc3\xa4\xc3\xb6", "", "-", true, "-\xc3\xa4-\xc3\xb6-"},
        {"baaac", "a*", "<$0>", true, "<>b<aaa><>c<>"},
        {"x", "(", "y", true, "x"},
        {"ab", "a", "x$", true, "ab"},
        {"ab", "a", "${1", true, "ab"},
        {"a\xff-b", "-", "+", true, "a\xff-b"},
        {"a-b", "-", "\xff", true, "a-b"},
    };
    forCachedAndFresh([&] {
        for (const ReplaceCase &c : cases) {
            SCOPED_TRACE("text '" + c.text + "' pattern '" + c.pattern + "' replacement '" + c.replacement + "'");
            EXPECT_EQ(regexReplace(c.text, c.pattern, c.replacement, c.global), c.expected);
        }
    });
}

TEST(RegexReplace, OutputLargerThanTheFirstGuessIsComplete)
{
    const std::string text(1000, 'a');
    EXPECT_EQ(regexReplace(text, "a", "bbbbbbbb"), std::string(8000, 'b'));
    EXPECT_EQ(regexReplace(text, "a", "bbbbbbbb", false), "bbbbbbbb" + std::string(999, 'a'));
}

TEST(RegexPattern, CompiledOnceAnswersAsThePatternText)
{
    const std::vector<std::string> patterns = {"b", "^y", "(\\w+)", "a*", "", "(?i)HONG", "\\x{41}", "(", "[a-"};
    const std::vector<std::string> texts = {"abc",     "x\ny", "hello world", "hong kong", "A", "\xc3\xa4 b \xc3\xb6",
                                            "a\xff-b", ""};
    forCachedAndFresh([&] {
        for (const std::string &pattern : patterns) {
            const RegexPattern compiled(pattern);
            for (const std::string &text : texts) {
                SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "'");
                EXPECT_EQ(regexFind(text, compiled), regexFind(text, pattern));
                EXPECT_EQ(regexReplace(text, compiled, "<$1>"), regexReplace(text, pattern, "<$1>"));
                EXPECT_EQ(regexReplace(text, compiled, "-", false), regexReplace(text, pattern, "-", false));
            }
        }
    });
    // A pattern that does not compile, and none at all, find and replace nothing.
    for (const RegexPattern &nothing : {RegexPattern("("), RegexPattern()}) {
        EXPECT_FALSE(regexFind("(", nothing));
        EXPECT_EQ(regexReplace("(", nothing, "x"), "(");
    }
}

// The search and the substitution skip texts that lack a code unit every
// match contains; the capture and the pattern-text substitution do not, so
// they serve as the reference. Caseless letters also match the other case,
// and "k" and "s" the Kelvin sign and the long s beyond ASCII.
TEST(RegexPattern, SkippingTextsWithoutARequiredUnitChangesNoAnswer)
{
    const std::string kelvin = "\xe2\x84\xaa";
    const std::string longS = "\xc5\xbf";
    const std::vector<std::string> patterns = {
        "IPLC", "(?i)iplc", "(?i)^region1\\b",   "(?i)ok",    "(?i)ss",      "(?i)kelvin", "k$", " x2$", "(\\d+)",
        "a*",   "(?=.*z)",  "(*NO_START_OPT)ab", "\\x{212A}", "(?i)\\x{17F}"};
    const std::vector<std::string> texts = {
        "HK 01 IPLC",     "hk 01 iplc", "Region1 x",  "region12", "o" + kelvin, "O" + longS + "s",
        kelvin + "ELVIN", "x\nk",       "a x2",       "z",        "AB ab",      "S",
        "k\xff",          "",           "\xc3\xa4 x2"};
    forCachedAndFresh([&] {
        std::string output = "stale";
        for (const std::string &pattern : patterns) {
            const RegexPattern compiled(pattern);
            for (const std::string &text : texts) {
                SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "'");
                const bool found = regexCapture(text, pattern, 0) == 0;
                EXPECT_EQ(regexFind(text, compiled), found);
                EXPECT_EQ(regexFind(text, pattern), found);
                const std::string expected = regexReplace(text, pattern, "<$0>");
                if (regexReplaceInto(text, compiled, "<$0>", output))
                    EXPECT_EQ(output, expected);
                else
                    EXPECT_EQ(text, expected);
            }
        }
    });
    EXPECT_TRUE(regexFind("o" + kelvin, RegexPattern("(?i)OK")));
    EXPECT_TRUE(regexFind("S" + longS, RegexPattern("(?i)ss")));
    EXPECT_FALSE(regexFind("region", RegexPattern("(?i)^region1")));
}

TEST(RegexPattern, ReplaceIntoReusesItsOutputAndTellsWhetherItMatched)
{
    const RegexPattern digits("(\\d+)");
    std::string output;
    EXPECT_TRUE(regexReplaceInto("HK 12 x 3", digits, "#$1", output));
    EXPECT_EQ(output, "HK #12 x #3");
    EXPECT_FALSE(regexReplaceInto("HK", digits, "#$1", output));
    // A shorter result after a longer one, then one past the first guess of
    // its size.
    EXPECT_TRUE(regexReplaceInto("7", digits, "", output));
    EXPECT_EQ(output, "");
    const std::string many(300, '1');
    EXPECT_TRUE(regexReplaceInto(many, RegexPattern("1"), "22", output));
    EXPECT_EQ(output, std::string(600, '2'));
    // A failing substitution and a pattern that does not compile replace nothing.
    EXPECT_FALSE(regexReplaceInto("a1", digits, "${1", output));
    EXPECT_FALSE(regexReplaceInto("a1", RegexPattern("("), "x", output));
    EXPECT_FALSE(regexReplaceInto("a1", RegexPattern(), "x", output));
}

TEST(RegexPattern, ThreadsShareOneCompiledPattern)
{
    const RegexPattern pattern("(\\d+)-(\\d+)");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (size_t index = 0; index < wrong.size(); ++index) {
        threads.emplace_back([&, index] {
            const std::string number = std::to_string(index);
            const std::string text = std::string(index, 'x') + number + "-" + number + number;
            const std::string expected = std::string(index, 'x') + number + number + "+" + number;
            for (int round = 0; round < 2000; ++round)
                wrong[index] += regexReplace(text, pattern, "$2+$1") != expected || !regexFind(text, pattern);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(RegexTrim, RemovesAsciiWhitespaceAtBothEndsOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b \n", "a b"},
        {" \t\n \r\n", ""},
        {"", ""},
        {"ab", "ab"},
        {"\v\fx\r", "x"},
        {" line one \n  line two  \n", "line one \n  line two"},
        // A no-break space is not \s without Unicode properties.
        {"\xc2\xa0x", "\xc2\xa0x"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(regexTrim(text), expected) << "'" << text << "'";
}

TEST(RegexCache, EvictedPatternsStillGiveTheirResults)
{
    // Far more patterns than the cache keeps, then the first ones again.
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index < 600; ++index) {
            const std::string number = std::to_string(index);
            ASSERT_TRUE(regexFullMatch("n" + number, "n" + number)) << number;
            ASSERT_FALSE(regexFind("n" + number, "(" + number)) << number;
        }
    }
}

TEST(RegexCache, MatchesTooDeepForMachineCodeGiveTheInterpretersAnswer)
{
    // Every repetition of the group leaves a backtracking point: far more
    // than the machine-code stack holds, well within the interpreter's heap.
    const std::string text = std::string(100000, 'a') + "x";
    forCachedAndFresh([&] {
        EXPECT_TRUE(regexFullMatch(text, "^(a|b)*x$"));
        EXPECT_TRUE(regexFind(text, "^(a|b)*x"));
        std::string last = "?";
        EXPECT_EQ(regexCapture(text, "^(a|b)*x", 2, nullptr, &last), 0);
        EXPECT_EQ(last, "a");
        EXPECT_EQ(regexReplace(text, "^(a|b)*x$", "$1"), "a");
    });
    // The first match is shallow and found before the substitution; the
    // second is too deep for machine code.
    std::string output;
    EXPECT_TRUE(regexReplaceInto("y" + text, RegexPattern("y|(a|b)*x"), "<$1>", output));
    EXPECT_EQ(output, "<><a>");
}

} // namespace
