/*
 * Tests for small process helpers: random alphanumeric text of a given length, environment lookup
 * where an empty value equals unset, and a millisecond sleep that lasts its full time even when
 * signals interrupt it. ScopedEnvironmentVariable restores the variable when each block ends.
 */
#include "common/process.h"

#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <signal.h>
#include <sys/time.h>

namespace {

TEST(ProcessTest, RandomAlnumStringGivesLettersAndDigitsOfTheLength)
{
    // Zero or negative lengths give an empty string.
    EXPECT_EQ(randomAlnumString(0), "");
    EXPECT_EQ(randomAlnumString(-3), "");
    const std::string text = randomAlnumString(64);
    ASSERT_EQ(text.size(), 64u);
    for (char c : text)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << text;
}

TEST(ProcessTest, EnvironmentValueTreatsEmptyLikeUnset)
{
    const std::string name = "TW_STRING_UTILS_TEST_VARIABLE";
    {
        ScopedEnvironmentVariable unset(name, std::nullopt);
        EXPECT_EQ(environmentValue(name), "");
    }
    {
        ScopedEnvironmentVariable empty(name, "");
        EXPECT_EQ(environmentValue(name), "");
    }
    {
        ScopedEnvironmentVariable set(name, "value with spaces");
        EXPECT_EQ(environmentValue(name), "value with spaces");
    }
}

// Handling SIGALRM without SA_RESTART lets the signal interrupt the sleep without ending the
// process.
void ignoreAlarm(int) {}

TEST(ProcessTest, SleepMillisSleepsTheWholeTimeDespiteSignals)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    sleepMillis(0);
    sleepMillis(-5);
    // Far below what a negative count read as unsigned would sleep, far
    // above what a busy machine adds to two calls that return at once.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

    // A handler installed without SA_RESTART makes the alarm interrupt the sleep.
    struct sigaction action = {}, previous = {};
    action.sa_handler = ignoreAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer = {}, noTimer = {};
    // The timer fires every 20 ms, so about seven alarms land inside the 150 ms sleep.
    timer.it_value.tv_usec = 20000;
    timer.it_interval.tv_usec = 20000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    start = Clock::now();
    sleepMillis(150);
    auto elapsed = Clock::now() - start;

    // The timer and the old handler are put back before the check, so a failing expectation does
    // not leave alarms running.
    setitimer(ITIMER_REAL, &noTimer, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(elapsed, std::chrono::milliseconds(150));
}

} // namespace
