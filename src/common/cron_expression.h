// Cron expressions of six fields, seconds first, and the next time one
// matches. Times here are "local seconds": the local civil time counted in
// seconds from 1970-01-01 00:00:00 as if it were UTC (localClockNow), so
// the search is plain calendar arithmetic and never meets a skipped or
// repeated hour; a change of the UTC offset shows as a jump of the clock.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

// The allowed values of each field; every set is non-empty.
struct CronExpression
{
    std::bitset<60> seconds;
    std::bitset<60> minutes;
    std::bitset<24> hours;
    // Indexed by day 1..31; bit 0 stays clear.
    std::bitset<32> days_of_month;
    // Indexed by month 1..12; bit 0 stays clear.
    std::bitset<13> months;
    // 0 is Sunday.
    std::bitset<7> days_of_week;
    // Set when the day-of-month field allows all 31 days: then the day of
    // the week decides, else the day of the month alone.
    bool every_day_of_month = true;
};

// Parses text: six fields separated by blanks or tabs (seconds 0-59,
// minutes 0-59, hours 0-23, day of month 1-31, month 1-12 or JAN-DEC, day of
// week 0-6 or SUN-SAT with 0 Sunday; names in any letter case), or one of
// "@yearly", "@annually", "@monthly", "@weekly", "@daily", "@hourly" (at
// second 0). A field is a comma-separated list of items: "*" or "?" (every
// value), "N", "A-B" (A > B wraps past the end: hours "22-1" are 22, 23, 0,
// 1), each optionally followed by "/S" with S > 0 (every S-th value from
// the start; "N/S" runs from N to the field's end). Returns nothing for
// any other text, a value out of range, or a text over 1024 bytes. An
// expression may name a day that never comes (February 30): nextCronTime
// then finds no time.
std::optional<CronExpression> parseCronExpression(const std::string &text);

// The first time at or after from (local seconds) that expression matches,
// searched at most eight years ahead (the longest gap between two leap
// days); nothing when there is none. REQUIRES: from lies in the years 1970
// to 9999.
std::optional<int64_t> nextCronTime(const CronExpression &expression, int64_t from);

// The current wall-clock time in local seconds: Unix seconds plus the local
// time zone's current offset from UTC. Safe for concurrent use.
int64_t localClockNow();
