/*
 * Turns six-field cron text into one bit set per field and searches forward for the next second
 * that matches. parseCronExpression expands a shortcut, splits the text into fields and builds
 * each field's mask with fieldMask, which cuts the field at commas and hands each item to addItem;
 * fieldValue and smallNumber read the numbers and names. nextCronTime walks local seconds, which
 * gmtime_r and timegm read as UTC, and checks month, day, hour, minute and second in that order.
 * When a field fails, it jumps to the start of the next unit.
 */
#include "common/cron_expression.h"

#include "common/string_utils.h"

#include <ctime>
#include <vector>

namespace {

// Longer texts are refused before any splitting or parsing.
constexpr size_t maxExpressionLength = 1024;
// Longest run of years without 29 February (1896 to 1904, 2096 to 2104).
constexpr int searchYears = 8;

const char *const monthNames[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
const char *const dayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// One field's allowed values, low to high inclusive; masks use bit n for value n, so day of month
// and month never set bit 0.
struct FieldRange
{
    int low;
    int high;
    // Names of low, low + 1, ...; null when the field has none.
    const char *const *names;
    int nameCount;
};

const FieldRange secondRange{0, 59, nullptr, 0};
const FieldRange minuteRange{0, 59, nullptr, 0};
const FieldRange hourRange{0, 23, nullptr, 0};
const FieldRange dayOfMonthRange{1, 31, nullptr, 0};
const FieldRange monthRange{1, 12, monthNames, 12};
const FieldRange dayOfWeekRange{0, 6, dayNames, 7};

// A decimal number of at most three digits, or -1.
int smallNumber(const std::string &text)
{
    if (text.empty() || text.size() > 3)
        return -1;
    int value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return -1;
        value = value * 10 + (ch - '0');
    }
    return value;
}

// A value of the field by number or name, or -1.
int fieldValue(const std::string &text, const FieldRange &range)
{
    const std::string lower = toLower(text);
    for (int i = 0; i < range.nameCount; ++i) {
        if (lower == range.names[i])
            return range.low + i;
    }
    const int value = smallNumber(text);
    return value >= range.low && value <= range.high ? value : -1;
}

// Adds the values of one item to mask; false when the item is malformed.
bool addItem(const std::string &item, const FieldRange &range, uint64_t &mask)
{
    std::string base = item;
    int step = 1;
    bool stepped = false;
    const size_t slash = item.find('/');
    if (slash != std::string::npos) {
        base = item.substr(0, slash);
        step = smallNumber(item.substr(slash + 1));
        stepped = true;
        // smallNumber gives -1 for a malformed step and 0 for "0"; both are refused, since a zero
        // step would never advance the loop below.
        if (step <= 0)
            return false;
    }
    int first = range.low;
    int last = range.high;
    if (base != "*" && base != "?") {
        const size_t dash = base.find('-');
        if (dash == std::string::npos) {
            first = fieldValue(base, range);
            // A stepped single value such as "5/15" runs to the field's end; an unstepped one is
            // only itself.
            last = stepped ? range.high : first;
        } else {
            first = fieldValue(base.substr(0, dash), range);
            last = fieldValue(base.substr(dash + 1), range);
        }
        if (first < 0 || last < 0)
            return false;
    }
    const int size = range.high - range.low + 1;
    // Counts values from first to last, wrapping past high: hours "22-1" give (1 - 22 + 24) % 24 +
    // 1 = 4 values, 22, 23, 0, 1; "*" gives size values, and "3-2" covers the whole field.
    const int count = (last - first + size) % size + 1;
    for (int offset = 0; offset < count; offset += step)
        mask |= uint64_t(1) << (range.low + (first - range.low + offset) % size);
    return true;
}

// The mask of a whole field (bit n for value n), or 0 when it is malformed.
uint64_t fieldMask(const std::string &field, const FieldRange &range)
{
    uint64_t mask = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = field.find(',', start);
        const std::string item = field.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty item, from a leading, trailing or doubled comma, spoils the whole field; a
        // valid item always sets a bit, so 0 can mean failure.
        if (item.empty() || !addItem(item, range, mask))
            return 0;
        if (comma == std::string::npos)
            return mask;
        start = comma + 1;
    }
}

std::string expandShortcut(const std::string &text)
{
    // Matched exactly and case-sensitively, on text the caller has already trimmed.
    if (text == "@yearly" || text == "@annually")
        return "0 0 0 1 1 ?";
    if (text == "@monthly")
        return "0 0 0 1 * ?";
    if (text == "@weekly")
        return "0 0 0 ? * 0";
    if (text == "@daily")
        return "0 0 0 * * ?";
    if (text == "@hourly")
        return "0 0 * * * ?";
    return text;
}

std::tm civilTime(int64_t localSeconds)
{
    const std::time_t time = static_cast<std::time_t>(localSeconds);
    std::tm civil{};
    // Local seconds are read as UTC, so no time-zone rule shifts the civil fields.
    gmtime_r(&time, &civil);
    return civil;
}

// Local seconds of midnight on day 1 of the month after civil's.
int64_t startOfNextMonth(std::tm civil)
{
    // Month 12 is out of range; timegm normalizes it to January of the next year.
    civil.tm_mon += 1;
    civil.tm_mday = 1;
    civil.tm_hour = civil.tm_min = civil.tm_sec = 0;
    return static_cast<int64_t>(timegm(&civil));
}

// Local seconds of the next multiple of unit after time.
int64_t nextBoundary(int64_t time, int64_t unit)
{
    // Rounds up to the next whole unit so lower fields restart at zero: time 90061 with unit 86400
    // gives 172800. Local days are always 86400 seconds long.
    return (time / unit + 1) * unit;
}

bool dayMatches(const CronExpression &expression, const std::tm &civil)
{
    // The day of the week counts only when every day of the month is allowed, so "@weekly" ("? *
    // 0") selects Sundays.
    if (expression.every_day_of_month)
        return expression.days_of_week[civil.tm_wday];
    return expression.days_of_month[civil.tm_mday];
}

} // namespace

std::optional<CronExpression> parseCronExpression(const std::string &text)
{
    if (text.size() > maxExpressionLength)
        return std::nullopt;
    const std::vector<std::string> fields = split(expandShortcut(trimWhitespace(text, true, true)), " \t");
    if (fields.size() != 6)
        return std::nullopt;
    const FieldRange *const ranges[] = {&secondRange,     &minuteRange, &hourRange,
                                        &dayOfMonthRange, &monthRange,  &dayOfWeekRange};
    uint64_t masks[6];
    for (size_t i = 0; i < 6; ++i) {
        masks[i] = fieldMask(fields[i], *ranges[i]);
        if (masks[i] == 0)
            return std::nullopt;
    }
    CronExpression expression;
    expression.seconds = masks[0];
    expression.minutes = masks[1];
    expression.hours = masks[2];
    expression.days_of_month = masks[3];
    expression.months = masks[4];
    expression.days_of_week = masks[5];
    // A full day-of-month field hands the choice of day to the day-of-week field.
    expression.every_day_of_month = expression.days_of_month.count() == 31;
    return expression;
}

std::optional<int64_t> nextCronTime(const CronExpression &expression, int64_t from)
{
    int64_t time = from;
    const int lastYear = civilTime(from).tm_year + searchYears;
    while (true) {
        const std::tm civil = civilTime(time);
        if (civil.tm_year > lastYear)
            return std::nullopt;
        // Coarsest field first: each failure jumps to the start of the next month, day, hour or
        // minute. Every field is checked again there, so the first time that passes all of them is
        // the earliest match.
        if (!expression.months[civil.tm_mon + 1])
            time = startOfNextMonth(civil);
        else if (!dayMatches(expression, civil))
            time = nextBoundary(time, 86400);
        else if (!expression.hours[civil.tm_hour])
            time = nextBoundary(time, 3600);
        else if (!expression.minutes[civil.tm_min])
            time = nextBoundary(time, 60);
        else if (!expression.seconds[civil.tm_sec])
            time += 1;
        else
            return time;
    }
}

int64_t localClockNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Adding the offset to Unix seconds gives the local civil time counted as if it were UTC, the
    // form civilTime reads.
    return static_cast<int64_t>(now) + local.tm_gmtoff;
}
