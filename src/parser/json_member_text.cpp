/*
 * Reads one member as text, checking for an object first because rapidjson's FindMember requires
 * one.
 */
#include "parser/json_member_text.h"

std::string jsonMemberText(const rapidjson::Value &value, const std::string &name)
{
    std::string text;
    if (!value.IsObject())
        return text;
    auto member = value.FindMember(name);
    if (member != value.MemberEnd())
        jsonValueText(member->value, text);
    return text;
}
