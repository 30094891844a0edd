/*
 * Checks how setByDottedKey and placeOfDottedKey turn a dotted key into a JSON Pointer path and
 * write a text at that place. The checks cover escapes, empty pieces, existing scalars that block
 * the way, array growth limits and piece-count limits. The first test runs each case on a fresh
 * tree parsed from its starting text and compares the whole tree afterwards, so a refused key must
 * leave the tree unchanged. The last test reads the failure reason that placeOfDottedKey sets
 * beside its null result.
 */
#include "template/dotted_key.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Builds a key of count pieces joined by dots, so 3 gives "p.p.p"; any count below 2 gives the
// single piece "p".
std::string piecesKey(int count)
{
    std::string key = "p";
    for (int i = 1; i < count; ++i)
        key += ".p";
    return key;
}

TEST(DottedKeyTest, StoresTextsWherePointerRulesAllowAndSkipsTheRest)
{
    struct Case
    {
        std::string before, key, after;
    };
    // Dots and slashes both split pieces, and "~1" and "~0" unescape to "/" and "~". A tilde
    // followed by anything else refuses the key. A scalar on the way refuses it, while an object
    // in the end place is overwritten. A null becomes an array for index 0 but an object for index
    // 1. A 65-piece key is refused, including "a/" plus 64 pieces, because the slash adds a piece.
    const Case cases[] = {
        {"{}", "a", R"({"a":"v"})"},
        {"{}", "a.b", R"({"a":{"b":"v"}})"},
        {"{}", "rules.0.name", R"({"rules":[{"name":"v"}]})"},
        {"{}", "a.", R"({"a":"v"})"},
        {"{}", "a..b", R"({"a":{"":{"b":"v"}}})"},
        {"{}", ".a", R"({"":{"a":"v"}})"},
        {"{}", "", R"({"":"v"})"},
        {"{}", "a/b", R"({"a":{"b":"v"}})"},
        {"{}", "a~1b.c~0d", R"({"a/b":{"c~d":"v"}})"},
        {"{}", "a~b", "{}"},
        {"{}", "a~", "{}"},
        {R"({"a":"x"})", "a.b", R"({"a":"x"})"},
        {R"({"a":true})", "a.0", R"({"a":true})"},
        {R"({"a":{"b":1}})", "a", R"({"a":"v"})"},
        {R"({"a":null})", "a.0", R"({"a":["v"]})"},
        {R"({"a":null})", "a.1", R"({"a":{"1":"v"}})"},
        {R"({"l":["x"]})", "l.2", R"({"l":["x",null,"v"]})"},
        {R"({"l":["x"]})", "l.k", R"({"l":["x"]})"},
        {R"({"l":["x"]})", "l.01", R"({"l":["x"]})"},
        {R"({"l":["x"]})", "l.-", R"({"l":["x"]})"},
        // Far beyond the array: skipped instead of allocating.
        {R"({"l":[]})", "l.2000000000", R"({"l":[]})"},
        {R"({"l":[]})", "l.99999999999999999999999", R"({"l":[]})"},
        {R"({"l":[]})", "l.1025", R"({"l":[]})"},
        {R"({"l":[[]]})", "l.0.10001", R"({"l":[[]]})"},
        {"{}", piecesKey(65), "{}"},
        {"{}", "a/" + piecesKey(64), "{}"},
    };
    for (const Case &c : cases) {
        json tree = json::parse(c.before);
        setByDottedKey(tree, c.key, "v");
        EXPECT_EQ(tree, json::parse(c.after)) << c.before << " " << c.key;
    }
}

TEST(DottedKeyTest, ArraysGrowUpToTheirBounds)
{
    json tree = json::object();
    setByDottedKey(tree, "l.0", "v");
    // Index 1026 on an array of size 1 is refused, while index 1024 is accepted and fills the gap
    // with nulls to size 1025. Index 2048 then grows that array to 2049, so the allowed reach is
    // measured from the current size.
    setByDottedKey(tree, "l.1026", "v");
    ASSERT_EQ(tree["l"].size(), 1u);
    setByDottedKey(tree, "l.1024", "v");
    ASSERT_EQ(tree["l"].size(), 1025u);
    setByDottedKey(tree, "l.2048", "w");
    EXPECT_EQ(tree["l"].size(), 2049u);
    setByDottedKey(tree, "l.10001", "x");
    EXPECT_EQ(tree["l"].size(), 2049u);

    json deep = json::object();
    setByDottedKey(deep, piecesKey(64), "v");
    // Exactly 64 pieces are accepted; the single flattened path is 64 copies of "/p", which is 128
    // characters.
    EXPECT_EQ(deep.flatten().begin().key().size(), 64u * 2);
}

TEST(DottedKeyTest, PlaceReportsWhyAKeyNamesNoPlace)
{
    json tree = {{"s", "x"}, {"l", json::array()}};
    DottedKeyFailure failure;
    EXPECT_EQ(placeOfDottedKey(tree, "s.a", failure), nullptr);
    EXPECT_EQ(failure, DottedKeyFailure::Refused);
    EXPECT_EQ(placeOfDottedKey(tree, "a~2", failure), nullptr);
    EXPECT_EQ(failure, DottedKeyFailure::Refused);
    // A well-formed key that reaches too far past an array's end reports OutOfBounds, unlike the
    // Refused reports for a scalar on the way or a bad escape.
    EXPECT_EQ(placeOfDottedKey(tree, "l.5000", failure), nullptr);
    EXPECT_EQ(failure, DottedKeyFailure::OutOfBounds);
    // A key through missing members still yields a place, which holds null, and the failure is
    // reset to None.
    json *place = placeOfDottedKey(tree, "n.m", failure);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(failure, DottedKeyFailure::None);
    EXPECT_TRUE(place->is_null());
    EXPECT_EQ(dottedKeyPointer("a.b."), "/a/b");
}

} // namespace
