/*
 * Tests for LineReader, which hands out the lines of a text one at a time through next, and for
 * isCommentLine, which says whether a line is to be skipped.
 */
#include "common/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects every line that next yields until it returns false.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    LineReader reader(text);
    std::string line;
    while (reader.next(line))
        lines.push_back(line);
    return lines;
}

TEST(LineReader, SplitsAtLineFeedsOrElseAtCarriageReturns)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(linesOf(""), Lines{});
    EXPECT_EQ(linesOf("a"), Lines{"a"});
    EXPECT_EQ(linesOf("a\n"), Lines{"a"});
    EXPECT_EQ(linesOf("a\n\nb"), (Lines{"a", "", "b"}));
    // When the text holds a line feed, lines split only there, so the carriage return of CRLF
    // stays at the end of each line.
    EXPECT_EQ(linesOf("a\r\nb\r\n"), (Lines{"a\r", "b\r"}));
    // A text with no line feed splits at its carriage returns, and a final terminator adds no
    // empty line.
    EXPECT_EQ(linesOf("a\rb\r"), (Lines{"a", "b"}));
    EXPECT_EQ(linesOf("\n"), Lines{""});
}

TEST(LineReader, CommentLinesAreEmptyOrStartWithTheirMarks)
{
    for (const char *line : {"", "#", "# x", ";x", "//x"})
        EXPECT_TRUE(isCommentLine(line)) << line;
    // The mark must be the very first character, and a lone "/" does not count, only "//".
    for (const char *line : {" #x", "/x", "a#", "DOMAIN,a.test"})
        EXPECT_FALSE(isCommentLine(line)) << line;
}

} // namespace
