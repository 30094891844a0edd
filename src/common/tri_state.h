// The optional boolean of node flags and settings, and its texts. Pure
// functions: safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>

// An optional boolean in one byte; any value below False counts as not given.
enum class TriState : uint8_t
{
    Undef = 0,
    False = 2,
    True = 3
};

// The flag an option text stands for: exactly "true" or "1" give True,
// exactly "false" or "0" give False; any other text is read with toInt, and a
// number above 1 gives True, anything else (1, negatives, no number, the
// empty text, "TRUE", "yes") Undef.
TriState triStateFromText(const std::string &text);

// "false" for False, "true" for True, "undef" for every other value.
std::string triStateText(TriState value);

// Whether the flag is given: False, True or any value above them (a value
// below False counts as not given).
bool triStateGiven(TriState value);
