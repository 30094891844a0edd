/*
 * Tests that jsonMemberText renders scalar members as text and gives empty text for null, objects,
 * missing members and non-object documents.
 */
#include "parser/json_member_text.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace {

// A parse error is recorded as a non-fatal failure, so every later expectation still runs.
rapidjson::Document parsed(const char *json)
{
    rapidjson::Document document;
    document.Parse(json);
    EXPECT_FALSE(document.HasParseError()) << json;
    return document;
}

TEST(JsonMemberText, GivesTheMemberValueAsText)
{
    rapidjson::Document object =
        parsed(R"({"port":12,"tls":true,"host":"h","path":null,"aid":443.0,"mux":{"on":1},"Port":"x"})");
    EXPECT_EQ(jsonMemberText(object, "port"), "12");
    EXPECT_EQ(jsonMemberText(object, "tls"), "true");
    EXPECT_EQ(jsonMemberText(object, "host"), "h");
    EXPECT_EQ(jsonMemberText(object, "path"), "");
    // A double prints with six decimals, so 443.0 reads as "443.000000", not "443".
    EXPECT_EQ(jsonMemberText(object, "aid"), "443.000000");
    EXPECT_EQ(jsonMemberText(object, "mux"), "");
}

TEST(JsonMemberText, MissingMemberOrNoObjectGivesEmptyText)
{
    // Lookup is case sensitive: "Port" does not answer for "port".
    EXPECT_EQ(jsonMemberText(parsed(R"({"Port":"1"})"), "port"), "");
    EXPECT_EQ(jsonMemberText(parsed(R"([{"port":1}])"), "port"), "");
    EXPECT_EQ(jsonMemberText(parsed("12"), "port"), "");
}

} // namespace
