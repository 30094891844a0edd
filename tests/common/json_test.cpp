/*
 * Tests for the JSON helpers built on rapidjson. jsonValueText turns one value of each kind into
 * text, and readJsonMember copies a named member's text into a string. jsonAssertOrThrow turns
 * rapidjson's assertion failures into a catchable std::runtime_error. Every test first builds its
 * document with parse and then checks the helpers against it.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reports a parse error as a non-fatal failure but still returns the document, so the test goes on
// and fails later on the empty value.
rapidjson::Document parse(const std::string &text)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// Only std::runtime_error is caught here, so an exception of another type escapes and gtest
// reports it as unexpected.
void expectAssertionError(const std::function<void()> &access)
{
    try {
        access();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "rapidjson assertion failed");
    }
}

// The fixed text expected for 1e300, with the same six decimals as the other doubles in the list.
const char *const largeDoubleDigits =
    "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137508044786404370444383"
    "288387817694252323536043057564479218478670698284838720092657580373783023379478809005936895323497079994508111903"
    "8967640880074652742780142494579258788820056842838115669472196386865459400540160.000000";

TEST(JsonValueText, GivesTheTextOfEachKind)
{
    // Numbers past the signed 64-bit range, such as 9223372036854775808, sit next to the largest
    // and smallest int64 values, so the signed limits are checked from both sides.
    const rapidjson::Document document = parse("[443, 443.0, -7, 0, 1.5, -0.25, 1e300, 9223372036854775807,"
                                               " -9223372036854775808, 9223372036854775808, 18446744073709551615,"
                                               " true, false, null, {}, [1], \"text\", \"a\\u0000b\", \"\"]");
    const std::vector<std::string> expected = {"443",
                                               "443.000000",
                                               "-7",
                                               "0",
                                               "1.500000",
                                               "-0.250000",
                                               largeDoubleDigits,
                                               "9223372036854775807",
                                               "-9223372036854775808",
                                               "",
                                               "",
                                               "true",
                                               "false",
                                               "",
                                               "",
                                               "",
                                               "text",
                                               "a",
                                               ""};
    ASSERT_EQ(document.Size(), expected.size());
    for (rapidjson::SizeType index = 0; index < document.Size(); ++index) {
        // Starting from "previous" shows that the output is replaced even when the result is
        // empty, and is not appended to.
        std::string out = "previous";
        jsonValueText(document[index], out);
        EXPECT_EQ(out, expected[index]) << "element " << index;
    }
}

TEST(ReadJsonMember, SetsOnlyNonEmptyTextsOfTheFirstMemberOfThatName)
{
    const rapidjson::Document document = parse(R"({"empty": "", "null": null, "object": {"a": 1}, "array": [1],
        "zero": 0, "port": 443, "twice": "first", "twice": "second", "name": "node"})");
    // Empty strings, null, objects and arrays leave the default alone, and numbers become their
    // digits. For a repeated name the first value wins, and names are matched case-sensitively. A
    // name with an embedded NUL matches up to the NUL, so "name\0tail" finds "name".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", "default"},
        {"null", "default"},
        {"object", "default"},
        {"array", "default"},
        {"zero", "0"},
        {"port", "443"},
        {"twice", "first"},
        {"missing", "default"},
        {"name", "node"},
        {"Name", "default"},
        {std::string("name\0tail", 9), "node"},
    };
    for (const auto &[name, expected] : cases) {
        std::string out = "default";
        readJsonMember(document, name, out);
        EXPECT_EQ(out, expected) << name;
    }
}

TEST(ReadJsonMember, NonObjectValuesLeaveTheOutputAlone)
{
    // An array, a string, a number or null at the top level is not searched at all, and no
    // exception is thrown.
    for (const char *text : {"[\"name\"]", "\"name\"", "7", "null"}) {
        const rapidjson::Document document = parse(text);
        std::string out = "default";
        readJsonMember(document, "name", out);
        EXPECT_EQ(out, "default") << text;
    }
}

TEST(JsonAssertion, FailedConditionThrowsTheRuntimeError)
{
    EXPECT_NO_THROW(jsonAssertOrThrow(true));
    expectAssertionError([] { jsonAssertOrThrow(false); });
}

TEST(JsonAssertion, WrongShapeAccessThrowsInsteadOfAborting)
{
    const rapidjson::Document document = parse(R"({"port": 443, "list": [1]})");
    // Each access breaks a rapidjson precondition: a number read as a string, a lookup of a
    // missing member, Size on an object, and an index past the end. Each one must reach
    // jsonAssertOrThrow and throw.
    expectAssertionError([&] { document["port"].GetString(); });
    expectAssertionError([&] { document["missing"]; });
    expectAssertionError([&] { document.Size(); });
    expectAssertionError([&] { document["list"][5]; });
}

} // namespace
