// Cron expressions: which texts parse, and the next matching time from a
// fixed local time, as tables.
#include "common/cron_expression.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// "YYYY-MM-DD HH:MM:SS" as local seconds.
int64_t localSeconds(const std::string &text)
{
    // timegm reads the civil fields as UTC with no zone applied, so the table's times become plain
    // seconds and the results do not depend on the machine's zone.
    std::tm civil{};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &civil))
        throw std::invalid_argument(text);
    return static_cast<int64_t>(timegm(&civil));
}

std::string civilText(int64_t seconds)
{
    // gmtime_r undoes localSeconds exactly, again with no zone applied.
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm civil{};
    gmtime_r(&time, &civil);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &civil);
    return text;
}

struct NextRunCase
{
    const char *expression;
    const char *now;
    // "" when there is no next run.
    const char *next;
};

class NextRunTest : public testing::TestWithParam<NextRunCase>
{
};

TEST_P(NextRunTest, FindsTheFirstMatchAtOrAfterNow)
{
    const NextRunCase &row = GetParam();
    const std::optional<CronExpression> expression = parseCronExpression(row.expression);
    ASSERT_TRUE(expression) << row.expression;
    const std::optional<int64_t> next = nextCronTime(*expression, localSeconds(row.now));
    EXPECT_EQ(next ? civilText(*next) : "", row.next) << row.expression << " from " << row.now;
}

// 2026-12-13 is a Sunday.
const NextRunCase nextRunCases[] = {
    {"*/2 * * * * ?", "2026-12-13 10:00:01", "2026-12-13 10:00:02"},
    {"*/2 * * * * ?", "2026-12-13 10:00:02", "2026-12-13 10:00:02"},
    {"0 */5 * * * *", "2026-12-13 10:58:00", "2026-12-13 11:00:00"},
    {"5/20 * * * * ?", "2026-12-13 10:00:26", "2026-12-13 10:00:45"},
    {"10-20/5 * * * * ?", "2026-12-13 10:00:16", "2026-12-13 10:00:20"},
    {"0 30 9 * * ?", "2026-12-13 09:30:01", "2026-12-14 09:30:00"},
    {" \t0 0 0 * * ?\t", "2026-12-13 09:30:01", "2026-12-14 00:00:00"},
    {"0 0 0 1 1 ?", "2026-12-31 23:59:59", "2027-01-01 00:00:00"},
    {"@yearly", "2026-12-31 23:59:59", "2027-01-01 00:00:00"},
    {"@annually", "2027-01-01 00:00:01", "2028-01-01 00:00:00"},
    {"@monthly", "2026-01-31 12:00:00", "2026-02-01 00:00:00"},
    {"@weekly", "2026-12-13 00:00:01", "2026-12-20 00:00:00"},
    {"@daily", "2026-12-13 00:00:00", "2026-12-13 00:00:00"},
    {"@hourly", "2026-12-13 10:30:00", "2026-12-13 11:00:00"},
    {"0 0 12 31 * ?", "2026-04-01 00:00:00", "2026-05-31 12:00:00"},
    {"0 0 0 29 2 ?", "2026-03-01 00:00:00", "2028-02-29 00:00:00"},
    {"0 0 0 29 2 ?", "2097-03-01 00:00:00", "2104-02-29 00:00:00"},
    {"0 0 0 30 2 ?", "2026-01-01 00:00:00", ""},
    {"0 0 0 31 4,6,9,11 ?", "2026-01-01 00:00:00", ""},
    // Ranges that wrap past the end of the field.
    {"0 0 22-1 * * ?", "2026-12-13 02:00:00", "2026-12-13 22:00:00"},
    {"0 0 22-1 * * ?", "2026-12-13 23:00:01", "2026-12-14 00:00:00"},
    {"0 0 0 ? * FRI-MON", "2026-12-15 12:00:00", "2026-12-18 00:00:00"},
    {"0 0 0 1 NOV-FEB ?", "2026-03-05 00:00:00", "2026-11-01 00:00:00"},
    {"0 0 0 30-2 * ?", "2026-02-03 00:00:00", "2026-03-01 00:00:00"},
    {"0 0 9 * jan,Feb mOn", "2026-12-13 00:00:00", "2027-01-04 09:00:00"},
    // A day of the month decides alone; all days leave it to the weekday.
    {"0 0 0 13 * MON", "2026-12-12 00:00:00", "2026-12-13 00:00:00"},
    {"0 0 0 * * MON", "2026-12-13 00:00:00", "2026-12-14 00:00:00"},
    {"0 0 0 1-31 * 1", "2026-12-13 00:00:00", "2026-12-14 00:00:00"},
    {"0 0 0 ? * 0,6", "2026-12-14 00:00:00", "2026-12-19 00:00:00"},
};

// Each row becomes one test. Worked rows: 5/20 gives seconds 5, 25 and 45, so from :26 the next is
// :45, and 10-20/5 gives 10, 15 and 20. 29 February from 2097 skips 2100, which is no leap year,
// and lands in 2104. 30 February, and the 31st in 30-day months, never match, so there is no next
// run. The wrapping range 22-1 means 22, 23, 0 and 1, and FRI-MON from Tuesday the 15th reaches
// Friday the 18th.
INSTANTIATE_TEST_SUITE_P(Table, NextRunTest, testing::ValuesIn(nextRunCases));

TEST(CronExpressionTest, RejectsMalformedExpressions)
{
    // Refused: five or seven fields; values out of range (seconds and minutes 0-59, hours 0-23,
    // days 1-31, months 1-12, weekdays 0-6); a step of zero; malformed ranges, lists and steps;
    // four digits; full names or names in the wrong field; unknown or upper-case macros; text
    // after a macro; and a line break between fields. Padding with spaces and tabs is accepted in
    // the table above, so the last row differs from an accepted text only by its length.
    const std::string rejected[] = {
        "",
        "* * * * *",
        "* * * * * * *",
        "60 * * * * ?",
        "* 60 * * * ?",
        "* * 24 * * ?",
        "* * * 0 * ?",
        "* * * 32 * ?",
        "* * * * 0 ?",
        "* * * * 13 ?",
        "* * * * * 7",
        "*/0 * * * * ?",
        "1-2-3 * * * * ?",
        "-5 * * * * ?",
        "1,,2 * * * * ?",
        ",1 * * * * ?",
        "5/ * * * * ?",
        "/5 * * * * ?",
        "1/2/3 * * * * ?",
        "0005 * * * * ?",
        "a * * * * ?",
        "* * * * JANUARY ?",
        "* * * * MON ?",
        "* * * JAN * ?",
        "@every",
        "@DAILY",
        "@daily *",
        "0 0 0\n* * ?",
        std::string(1020, ' ') + "* * * * * ?",
    };
    for (const std::string &text : rejected)
        EXPECT_FALSE(parseCronExpression(text)) << "'" << text << "'";
}

TEST(CronExpressionTest, AcceptsBothDayFieldsAsAll)
{
    // Both day fields may be * together. The day of the month then counts as every day and all
    // seven weekday bits are set, so neither field narrows the other.
    const std::optional<CronExpression> expression = parseCronExpression("* * * * * *");
    ASSERT_TRUE(expression);
    EXPECT_TRUE(expression->every_day_of_month);
    EXPECT_EQ(expression->days_of_week.count(), 7u);
}

TEST(CronExpressionTest, LocalClockAddsTheZoneOffset)
{
    // POSIX TZ offsets count west as positive. So XYZ-3 is three hours ahead of UTC (+10800 s) and
    // XYZ+5:30 is five and a half hours behind (-19800 s). Local time minus the offset must fall
    // between the two UTC readings taken around it.
    for (const auto &[zone, offset] : {std::pair<const char *, int64_t>{"XYZ-3", 3 * 3600}, {"XYZ+5:30", -19800}}) {
        ScopedEnvironmentVariable variable("TZ", std::string(zone));
        // tzset makes the C library reread TZ now that the variable is set.
        tzset();
        const int64_t before = std::time(nullptr);
        const int64_t local = localClockNow();
        const int64_t after = std::time(nullptr);
        EXPECT_GE(local - offset, before) << zone;
        EXPECT_LE(local - offset, after) << zone;
    }
    // Runs after the scoped variable is gone, so later tests see the original zone again.
    tzset();
}

} // namespace
