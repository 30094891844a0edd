// Reads one member of a JSON object as text, for the readers of JSON-shaped
// share links and documents. Safe for concurrent use on values the caller owns.
#pragma once

#include "common/json.h"

#include <string>

// The text of the member's value by jsonValueText when value is an object
// with a member of exactly that name; the empty text otherwise (a missing
// member or a value that is no object is no error).
std::string jsonMemberText(const rapidjson::Value &value, const std::string &name);
