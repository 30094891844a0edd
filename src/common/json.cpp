/*
 * Turns rapidjson values into text and reads object members by name. readJsonMember finds the
 * member and converts it with jsonValueText, and jsonAssertOrThrow receives the library's
 * assertions.
 */
#include "common/json.h"

#include <cstdio>
#include <stdexcept>

void jsonAssertOrThrow(bool condition)
{
    if (!condition)
        throw std::runtime_error("rapidjson assertion failed");
}

void jsonValueText(const rapidjson::Value &value, std::string &out)
{
    if (value.IsNull()) {
        out.clear();
    } else if (value.IsString()) {
        out.assign(value.GetString());
    } else if (value.IsInt64()) {
        out = std::to_string(value.GetInt64());
    } else if (value.IsBool()) {
        out = value.GetBool() ? "true" : "false";
    } else if (value.IsDouble()) {
        // "%f" never uses an exponent: 1e300 takes over 300 characters.
        const double number = value.GetDouble();
        int length = std::snprintf(nullptr, 0, "%f", number);
        // The first snprintf only measures: 1.5 gives length 8 for "1.500000". The string gets
        // that many bytes, and the second call writes them plus a NUL into the slot std::string
        // keeps past size().
        out.assign(static_cast<size_t>(length), '\0');
        std::snprintf(&out[0], out.size() + 1, "%f", number);
    } else {
        out.clear();
    }
}

void readJsonMember(const rapidjson::Value &value, const std::string &name, std::string &out)
{
    if (!value.IsObject())
        return;
    // The C-string form takes the name up to its first NUL.
    rapidjson::Value::ConstMemberIterator member = value.FindMember(name.c_str());
    if (member == value.MemberEnd())
        return;
    std::string text;
    jsonValueText(member->value, text);
    if (!text.empty())
        out = std::move(text);
}
