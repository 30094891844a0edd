/*
 * Tests for the logger. logMessage writes one line to stderr made of a style-2 timestamp, the
 * process id and thread id in brackets, a level tag, and the text. The helpers split each captured
 * line into that prefix and its tail. LogTest saves the global logLevel when it is built and
 * restores it in TearDown, so tests that change the level do not leak it. currentTimeString and
 * demangleTypeName are checked on their own.
 */
#include "common/log.h"
#include "common/regex.h"
#include "support/capture_stderr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <locale>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace {

// Style-2 stamp: date, weekday, time and six digits of microseconds.
const char *const kStyle2 = R"(\d{4}/\d{2}/\d{2} (Mon|Tue|Wed|Thu|Fri|Sat|Sun) \d{2}:\d{2}:\d{2}\.\d{6})";

std::string threadIdText(std::thread::id id)
{
    std::ostringstream out;
    out << id;
    return out.str();
}

// Everything of a line up to and including "]", for the given thread.
std::string linePrefixPattern(std::thread::id id)
{
    return std::string(kStyle2) + " \\[" + std::to_string(getpid()) + " " + threadIdText(id) + "\\]";
}

// True when line starts with the prefix of the given thread; tail is then
// what follows it.
bool splitLogLine(const std::string &line, std::thread::id id, std::string &tail)
{
    // The prefix is the stamp, then " [", the pid, a space, the thread id and "]". For pid 4242
    // and thread text "12" that is 30 + 2 + 4 + 1 + 2 + 1 = 40 characters.
    const size_t stampLength = 30; // "2026/12/12 Sat 15:32:30.123456"
    const size_t prefixLength = stampLength + 2 + std::to_string(getpid()).size() + 1 + threadIdText(id).size() + 1;
    // The length check keeps a short line from being treated as a bare prefix.
    if (line.size() < prefixLength || !regexFullMatch(line.substr(0, prefixLength), linePrefixPattern(id)))
        return false;
    tail = line.substr(prefixLength);
    return true;
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class LogTest : public ::testing::Test
{
  protected:
    void TearDown() override { logLevel = saved_; }
    // Read when the fixture is built, before the test body sets its own level.
    int32_t saved_ = logLevel;
};

TEST_F(LogTest, LineCarriesTimePidThreadTagAndTextUnchanged)
{
    struct Case
    {
        int category;
        int level;
        std::string text;
        std::string expectedTail;
    };
    const Case cases[] = {
        {0, LOG_LEVEL_FATAL, "stop", "[FATL] stop\n"},
        {0, LOG_LEVEL_ERROR, "bad", "[ERRO] bad\n"},
        {0, LOG_LEVEL_WARNING, "careful", "[WARN] careful\n"},
        {0, LOG_LEVEL_INFO, "Startup completed.", "[INFO] Startup completed.\n"},
        {0, LOG_LEVEL_DEBUG, "a b", "[DEBG] a b\n"},
        {0, LOG_LEVEL_VERBOSE, "trace", "[VERB] trace\n"},
        {1, LOG_LEVEL_INFO, "category does not show", "[INFO] category does not show\n"},
        {0, LOG_LEVEL_WARNING, "", "[WARN] \n"},
        {0, LOG_LEVEL_INFO, "two\nlines %s \\", "[INFO] two\nlines %s \\\n"},
    };
    // Verbose admits every case below. The text comes out unchanged, with its newline, "%s" and
    // backslash, so it is not used as a format string. The category never shows in the line.
    logLevel = LOG_LEVEL_VERBOSE;
    for (const Case &c : cases) {
        CaptureStderr capture;
        logMessage(c.category, c.text, c.level);
        const std::string line = capture.text();
        std::string tail;
        ASSERT_TRUE(splitLogLine(line, std::this_thread::get_id(), tail)) << line;
        EXPECT_EQ(tail, c.expectedTail);
    }
}

TEST_F(LogTest, LinesAboveTheConfiguredLevelAreDropped)
{
    // A line is written only when its level is at most the configured one, so with configured 3
    // the levels 0 to 3 print and the rest are dropped.
    for (int configured : {0, 3, 5}) {
        logLevel = configured;
        for (int level = LOG_LEVEL_FATAL; level <= LOG_LEVEL_VERBOSE; ++level) {
            CaptureStderr capture;
            logMessage(0, "x", level);
            EXPECT_EQ(!capture.text().empty(), level <= configured)
                << "configured " << configured << ", line level " << level;
        }
    }
}

TEST_F(LogTest, ConcurrentLinesStayWhole)
{
    logLevel = LOG_LEVEL_INFO;
    const int perThread = 300;
    // Long texts make a line that is written in pieces likely to be split.
    const std::string texts[] = {std::string(3000, 'a'), std::string(3000, 'b')};
    std::map<std::thread::id, std::string> textOf;
    std::string captured;
    {
        CaptureStderr capture;
        std::vector<std::thread> threads;
        for (const std::string &text : texts)
            threads.emplace_back([&text] {
                for (int i = 0; i < perThread; ++i)
                    logMessage(0, text, LOG_LEVEL_INFO);
            });
        for (size_t i = 0; i < threads.size(); ++i)
            textOf[threads[i].get_id()] = texts[i];
        for (std::thread &thread : threads)
            thread.join();
        captured = capture.text();
    }

    std::map<std::thread::id, int> counts;
    for (const std::string &line : splitLines(captured)) {
        bool whole = false;
        for (const auto &[id, text] : textOf) {
            std::string tail;
            // A line counts only when its tail is exactly one thread's full 3000-character text,
            // so any interleaving or cut fails the assertion below.
            if (splitLogLine(line, id, tail) && tail == "[INFO] " + text) {
                ++counts[id];
                whole = true;
            }
        }
        ASSERT_TRUE(whole) << "broken line: " << line.substr(0, 120);
    }
    for (const auto &entry : textOf)
        EXPECT_EQ(counts[entry.first], perThread);
}

// Puts a comma between every pair of digits, so a pid formatted through the global locale would
// read like "4,2,4,2" and break the prefix match.
struct GroupedDigits : std::numpunct<char>
{
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\1"; }
};

TEST_F(LogTest, GlobalLocaleDoesNotGroupTheDigits)
{
    logLevel = LOG_LEVEL_INFO;
    // The locale takes ownership of the facet allocated with new.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupedDigits));
    CaptureStderr capture;
    logMessage(0, "plain", LOG_LEVEL_INFO);
    // Capture ends before the locale is put back, so only the one line is read.
    capture.restore();
    std::locale::global(previous);
    std::string tail;
    EXPECT_TRUE(splitLogLine(capture.text(), std::this_thread::get_id(), tail)) << capture.text();
}

TEST(CurrentTimeString, StylesHaveTheirShapes)
{
    struct Case
    {
        int style;
        std::string pattern;
    };
    // Styles 0 and 4 and a negative style give an empty string.
    const Case cases[] = {
        {0, ""}, {1, R"(\d{8}-\d{6})"}, {2, kStyle2}, {3, R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"}, {4, ""}, {-1, ""},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(regexFullMatch(currentTimeString(c.style), c.pattern))
            << "style " << c.style << ": " << currentTimeString(c.style);
}

TEST(CurrentTimeString, SmallMicrosecondsKeepTheirLeadingZeros)
{
    // A tenth of every second has microseconds below 100000; sample until
    // one shows up and check that every sample keeps six digits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool sawLeadingZero = false;
    while (!sawLeadingZero && std::chrono::steady_clock::now() < deadline) {
        const std::string stamp = currentTimeString(2);
        ASSERT_TRUE(regexFullMatch(stamp, kStyle2)) << stamp;
        // The first of the six microsecond digits, which is '0' when the value is below 100000.
        sawLeadingZero = stamp[stamp.size() - 6] == '0';
    }
    EXPECT_TRUE(sawLeadingZero);
}

TEST(DemangleTypeName, ReadableNameOrTheWordItself)
{
    // A mangled name becomes readable, while text that cannot be demangled, including "", comes
    // back as it was.
    EXPECT_EQ(demangleTypeName(typeid(std::runtime_error).name()), "std::runtime_error");
    EXPECT_EQ(demangleTypeName("notatype"), "notatype");
    EXPECT_EQ(demangleTypeName(""), "");
}

} // namespace
