#include "config/settings.h"

#include "common/keyword_hash.h"
#include "common/string_utils.h"

PreferenceSettings preferences;

void triStateFromText(TriState &target, const std::string &text)
{
    switch (hashKeyword(text)) {
    case "true"_hash:
    case "1"_hash:
        target = TriState::True;
        return;
    case "false"_hash:
    case "0"_hash:
        target = TriState::False;
        return;
    default:
        target = toInt(text, 0) > 1 ? TriState::True : TriState::Undef;
    }
}
