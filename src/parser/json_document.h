// Parsing of the JSON texts that the document and link readers receive from
// subscriptions and local files, and the member reads that insist on a
// member being there. Safe for concurrent use on documents the caller owns.
#pragma once

#include "common/json.h"

#include <string>

// Parses text as one JSON value (strict syntax, white space around it
// allowed) into document. The parser works without recursion, so a text of
// deeply nested brackets gives a parse error instead of exhausting the
// stack. Returns true when the text parsed and its root is an object.
bool parseJsonObject(rapidjson::Document &document, const std::string &text);

// The text (jsonValueText) of a member the reader requires. A value that is
// no object, or a missing member, raises the JSON assertion error
// (std::runtime_error "rapidjson assertion failed").
std::string requiredMemberText(const rapidjson::Value &value, const char *name);
