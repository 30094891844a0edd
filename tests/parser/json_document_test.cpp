/*
 * Tests parseJsonObject, which must accept only one complete JSON object, and requiredMemberText,
 * which must throw when a member is absent or the value is no object.
 */
#include "parser/json_document.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(JsonDocumentTest, OnlyAStrictObjectParses)
{
    rapidjson::Document document;
    // Surrounding whitespace is allowed, but a top-level array, trailing text, a trailing comma
    // and empty input must all return false.
    EXPECT_TRUE(parseJsonObject(document, " \r\n{\"a\":1}\t"));
    EXPECT_FALSE(parseJsonObject(document, "[1]"));
    EXPECT_FALSE(parseJsonObject(document, "{\"a\":1} trailing"));
    EXPECT_FALSE(parseJsonObject(document, "{\"a\":1,}"));
    EXPECT_FALSE(parseJsonObject(document, ""));
}

TEST(JsonDocumentTest, DeepNestingGivesParseErrorOrResultWithoutCrash)
{
    const size_t depth = 300000;
    rapidjson::Document document;
    EXPECT_FALSE(parseJsonObject(document, std::string(depth, '[')));
    EXPECT_FALSE(parseJsonObject(document, "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}x"));
    // 300000 balanced brackets inside an object must still parse, so depth alone is no reason to
    // fail.
    EXPECT_TRUE(parseJsonObject(document, "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}"));
}

TEST(JsonDocumentTest, RequiredMemberMissingOrOnNoObjectRaisesAssertion)
{
    rapidjson::Document document;
    ASSERT_TRUE(parseJsonObject(document, R"({"n":12,"s":"t","a":[1]})"));
    EXPECT_EQ(requiredMemberText(document, "n"), "12");
    // An array member gives empty text rather than an exception; only absence throws.
    EXPECT_EQ(requiredMemberText(document, "a"), "");
    const rapidjson::Value &object = document, &array = document["a"];
    for (const rapidjson::Value *value : {&object, &array}) {
        try {
            requiredMemberText(*value, "missing");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            // The same message is expected for an object lacking the member and for an array,
            // which has no members at all.
            EXPECT_STREQ(error.what(), "rapidjson assertion failed");
        }
    }
}

} // namespace
