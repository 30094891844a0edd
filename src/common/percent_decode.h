// Strict percent-decoding for link parts where "+" is a literal character
// (urlDecode reads it as a space). Safe for concurrent use.
#pragma once

#include <string>

// Replaces every "%" followed by two hexadecimal digits by that byte; every
// other character, a "+" or a "%" without two hex digits after it included,
// is copied unchanged.
std::string percentDecode(const std::string &text);
