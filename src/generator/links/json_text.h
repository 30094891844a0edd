// Writing texts from nodes and subscriptions into JSON output: JSON text is
// UTF-8, and a remark or password may hold any bytes.
#pragma once

#include "common/json.h"
#include "common/utf8_text.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes the text as a JSON string; bytes that are not UTF-8 become U+FFFD,
// so the output stays valid JSON.
inline void writeJsonText(JsonWriter &writer, const std::string &text)
{
    if (isStrictUtf8(text))
        writer.String(text);
    else
        writer.String(replaceInvalidUtf8(text));
}
