/*
 * Converts between the TriState flag and its option texts: four exact keywords are matched by
 * hash, and any other text falls back to a numeric reading.
 */
#include "common/tri_state.h"

#include "common/keyword_hash.h"
#include "common/string_utils.h"

TriState triStateFromText(const std::string &text)
{
    switch (hashKeyword(text)) {
    case "true"_hash:
    case "1"_hash:
        return TriState::True;
    case "false"_hash:
    case "0"_hash:
        return TriState::False;
    default:
        // Only a number above 1 gives True: "5" is True, while "-3", "abc" and "TRUE" (not an
        // exact keyword) give Undef.
        return toInt(text, 0) > 1 ? TriState::True : TriState::Undef;
    }
}

std::string triStateText(TriState value)
{
    switch (value) {
    case TriState::False:
        return "false";
    case TriState::True:
        return "true";
    default:
        return "undef";
    }
}

bool triStateGiven(TriState value)
{
    return static_cast<uint8_t>(value) >= static_cast<uint8_t>(TriState::False);
}
