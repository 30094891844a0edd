// Helpers over rapidjson values. Include this header (or rapidjson_config.h)
// before any rapidjson header: it routes the library's assertions to
// jsonAssertOrThrow, so a document of unexpected shape raises
// std::runtime_error("rapidjson assertion failed") instead of aborting.
#pragma once

#include "common/rapidjson_config.h"

#include <rapidjson/document.h>
#include <string>

// Sets out to the value's text: "" for null, the string up to its first NUL,
// the decimal form of an integer that fits 64 signed bits, "true"/"false",
// "%f" of a double, and "" for anything else.
void jsonValueText(const rapidjson::Value &value, std::string &out);

// Sets out to the text of the first member named name, when value is an
// object, the member exists and its text is not empty; else out is unchanged.
void readJsonMember(const rapidjson::Value &value, const std::string &name, std::string &out);
