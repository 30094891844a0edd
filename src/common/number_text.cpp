/*
 * Parses decimal numbers with the C strto* functions. A result is refused unless every consumed
 * character belongs to a plain decimal form, the value is in range, and, when whole is asked, only
 * white space follows. One template, readNumber, serves the float and double readers and both
 * 64-bit integer readers.
 */
#include "common/number_text.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Whether the characters strtod/strtof took form a plain decimal number
// (no "inf", "nan" or hexadecimal forms).
bool isDecimalNumberText(const char *begin, const char *end)
{
    for (const char *cursor = begin; cursor != end; ++cursor) {
        const char c = *cursor;
        // For "0x1A", strtod consumes all four characters, and the x or A refuses the text; "inf"
        // fails on its i. "1e5" passes.
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == ' ' ||
              c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'))
            return false;
    }
    return true;
}

bool onlyWhitespaceFrom(const char *cursor)
{
    while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\v' || *cursor == '\f' ||
           *cursor == '\r')
        ++cursor;
    return *cursor == '\0';
}

template <typename Number, typename Convert>
std::optional<Number> readNumber(const std::string &text, Convert convert, bool whole)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    // errno is the caller's; the conversion's ERANGE is read and put back.
    const int savedErrno = errno;
    errno = 0;
    const Number value = convert(begin, &end);
    // For the integer readers, ERANGE means the value lies beyond the type, e.g.
    // "9223372036854775808" for readWholeInt64Text.
    const bool outOfRange = errno == ERANGE;
    errno = savedErrno;
    // end == begin means nothing was converted, as for "" or "abc".
    if (end == begin || outOfRange || !isDecimalNumberText(begin, end) || (whole && !onlyWhitespaceFrom(end)))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<float> readFloatText(const std::string &text, bool whole)
{
    return readNumber<float>(
        text, [](const char *s, char **e) { return std::strtof(s, e); }, whole);
}

std::optional<double> readDoubleText(const std::string &text, bool whole)
{
    return readNumber<double>(
        text, [](const char *s, char **e) { return std::strtod(s, e); }, whole);
}

std::optional<int64_t> readWholeInt64Text(const std::string &text)
{
    return readNumber<int64_t>(
        text, [](const char *s, char **e) { return static_cast<int64_t>(std::strtoll(s, e, 10)); }, true);
}

std::optional<uint64_t> readWholeUint64Text(const std::string &text)
{
    // strtoull would take "-1" as the largest value.
    if (text.find('-') != std::string::npos)
        return std::nullopt;
    return readNumber<uint64_t>(
        text, [](const char *s, char **e) { return static_cast<uint64_t>(std::strtoull(s, e, 10)); }, true);
}
