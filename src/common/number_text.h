// Decimal numbers read from texts a subscription or a request supplies. Only
// the plain decimal forms count (optional sign, digits with an optional
// decimal point, optional exponent): the "inf", "nan" and hexadecimal forms
// that strtod also takes are refused. Safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number at the start of the text (after white space); with whole, the
// rest of the text may hold only white space. Nothing when there is no
// number, when whole finds anything else after it, or when the number is
// beyond the type's range.
std::optional<float> readFloatText(const std::string &text, bool whole);
std::optional<double> readDoubleText(const std::string &text, bool whole);

// The whole text as one decimal integer (white space allowed around it, an
// optional sign; the unsigned form refuses a minus sign). Nothing when the
// text holds anything else or the number is beyond the type's range.
std::optional<int64_t> readWholeInt64Text(const std::string &text);
std::optional<uint64_t> readWholeUint64Text(const std::string &text);
