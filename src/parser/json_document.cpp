/*
 * Thin wrappers over rapidjson that parse a text into a caller-owned document and read a member
 * the caller requires.
 */
#include "parser/json_document.h"

bool parseJsonObject(rapidjson::Document &document, const std::string &text)
{
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !document.HasParseError() && document.IsObject();
}

std::string requiredMemberText(const rapidjson::Value &value, const char *name)
{
    std::string text;
    jsonValueText(value[name], text);
    return text;
}
