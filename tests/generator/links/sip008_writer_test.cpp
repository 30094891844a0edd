/*
 * Checks that buildSIP008Config writes SS nodes, and SSR nodes that are plain SS, as a JSON array
 * of objects with seven members each, merged with the members of a base JSON object text. write()
 * runs the call at error log level while stderr is captured, so a base that fails to parse shows
 * up as a log line next to the output. The BaseCase table covers how base members are merged and
 * which bases are refused. The other tests cover non-UTF-8 remarks, an empty node list, bases that
 * are not objects and extreme nesting.
 */
#include "generator/links/sip008_writer.h"

#include "common/log.h"
#include "support/capture_stderr.h"
#include "support/json_read_back.h"
#include "support/log_texts.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The seven members of a node from ssNode, without the closing brace.
std::string ssObject(const std::string &remark, const std::string &plugin = "", const std::string &options = "")
{
    // The remark is pasted in unescaped, so callers pass text already in JSON form, as the
    // \"quoted\" case does.
    return R"({"remarks":")" + remark +
           R"(","server":"ss.example.test","server_port":8388,"method":"aes-256-gcm","password":"pw","plugin":")" +
           plugin + R"(","plugin_opts":")" + options + "\"";
}

// The output and the log lines the call wrote.
struct Written
{
    std::string json;
    std::vector<std::string> log;
};

// The nodes are taken by value because the writer changes the nodes it is given, as the first test
// shows.
Written write(const std::string &base, std::vector<Proxy> nodes)
{
    ScopedLogLevel level(LOG_LEVEL_ERROR);
    CaptureStderr capture;
    // Built in braces, so the config is written while stderr is still captured; restore ends the
    // capture before the text is read.
    Written written{buildSIP008Config(base, nodes), {}};
    capture.restore();
    written.log = logTexts(capture.text());
    return written;
}

TEST(SIP008Writer, WritesSSNodesAndSSRNodesThatArePlainSS)
{
    const Proxy vmess = vmessNode("vmess", "tcp");
    std::vector<Proxy> nodes = {ssNode("obfs", "aes-256-gcm", "pw", "simple-obfs", "obfs=http"), vmess,
                                ssrNode("plain SSR", "aes-128-cfb", "origin", "plain"),
                                ssrNode("none is no SS cipher", "none", "origin", "plain"),
                                ssNode("\"quoted\" ✓", "aes-256-gcm", "pw", "obfs-local")};
    const std::string json = buildSIP008Config("", nodes);
    // The expected array shows that simple-obfs is written as obfs-local, that the VMess node and
    // the SSR node with cipher "none" are left out, and that a plugin without options is kept with
    // an empty plugin_opts.
    EXPECT_EQ(jsonReadBack(json),
              "[" + ssObject("obfs", "obfs-local", "obfs=http") +
                  R"(},{"remarks":"plain SSR","server":"ssr.example.test","server_port":9443,"method":"aes-128-cfb",)"
                  R"("password":"ssr-pass","plugin":"","plugin_opts":""},)" +
                  ssObject(R"(\"quoted\" ✓)", "obfs-local") + "}]");
    // The writer renames the plugin in the caller's vector, not only in its output.
    EXPECT_EQ(nodes[0].Plugin, "obfs-local") << "the caller's node changes";
}

struct BaseCase
{
    const char *name;
    std::string base;
    std::string members; // after the seven of the node, "}" omitted
    std::string log;     // the one log line, or empty
};

void PrintTo(const BaseCase &row, std::ostream *out)
{
    *out << row.name;
}

class SIP008BaseTest : public testing::TestWithParam<BaseCase>
{
};

TEST_P(SIP008BaseTest, AddsTheBaseMembers)
{
    const BaseCase &row = GetParam();
    const Written written = write(row.base, {ssNode("A", "aes-256-gcm", "pw")});
    // The text itself, so that a member written twice would show.
    EXPECT_EQ(written.json, "[" + row.members + "}]");
    EXPECT_EQ(written.log, row.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.log});
}

const std::string seven = ssObject("A");

// Base members come after the seven, in the base's order. A base member with one of the standard
// names replaces that member in place, even with a value of another type. A name given twice keeps
// its first position and its last value. A parse error, non-UTF-8 text, or nesting beyond 256
// levels leaves the base out and logs one error line.
const BaseCase baseCases[] = {
    {"EmptyBaseIsAnEmptyObject", "", seven, ""},
    {"WhiteSpaceBaseIsAnEmptyObject", " \t\r\n", seven, ""},
    {"ExtraMemberComesLast", R"({"timeout": 300})", seven + R"(,"timeout":300)", ""},
    {"MembersKeepTheirOrderAndValues", "{\"b\": [1, {\"c\": null}], \"a\": \"x\\u0001\"}\n",
     seven + R"(,"b":[1,{"c":null}],"a":"x\u0001")", ""},
    {"BaseMemberOfAStandardNameTakesItsPlace", R"({"remarks": "from base", "plugin_opts": 1})",
     R"({"remarks":"from base","server":"ss.example.test","server_port":8388,"method":"aes-256-gcm",)"
     R"("password":"pw","plugin":"","plugin_opts":1)",
     ""},
    {"MemberTheBaseNamesTwiceKeepsItsFirstPlaceAndLastValue", R"({"a": 1, "b": 2, "a": 3})", seven + R"(,"a":3,"b":2)",
     ""},
    {"TrailingCommaIsAParseError", R"({"timeout": 300,})", seven,
     "[ERRO] SIP008 base loader failed with error: Missing a name for object member. (16)"},
    {"TwoRootValuesAreAParseError", "{} {}", seven,
     "[ERRO] SIP008 base loader failed with error: The document root must not be followed by other values. (3)"},
    {"CommentIsAParseError", "// note\n{}", seven, "[ERRO] SIP008 base loader failed with error: Invalid value. (0)"},
    {"BaseThatIsNotUtf8IsAParseError", "{\"a\": \"caf\xE9\"}", seven,
     "[ERRO] SIP008 base loader failed with error: Invalid encoding in string. (10)"},
    {"DeeplyNestedBaseIsLeftOut", R"({"a":)" + std::string(300, '[') + std::string(300, ']') + "}", seven,
     "[ERRO] SIP008 base loader failed with error: nested deeper than 256 levels"},
};

INSTANTIATE_TEST_SUITE_P(Table, SIP008BaseTest, testing::ValuesIn(baseCases),
                         [](const testing::TestParamInfo<BaseCase> &info) { return std::string(info.param.name); });

// JSON text is UTF-8; a remark from a subscription may hold any bytes.
TEST(SIP008Writer, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    std::vector<Proxy> nodes = {ssNode("caf\xE9 \xC0\x80", "aes-256-gcm", "pw")};
    // The overlong pair 0xC0 0x80 gives two replacement characters, one for each byte.
    EXPECT_EQ(jsonReadBack(buildSIP008Config("", nodes)), "[" + ssObject("caf\uFFFD \uFFFD\uFFFD") + "}]");
}

TEST(SIP008Writer, NoNodesGiveAnEmptyArray)
{
    std::vector<Proxy> nodes;
    // With no nodes the result is "[]", whatever the base holds.
    EXPECT_EQ(buildSIP008Config(R"({"a": 1})", nodes), "[]");
}

TEST(SIP008Writer, BaseThatIsNotAnObjectRaisesTheJsonAssertion)
{
    // A base that parses but is not an object trips a rapidjson assertion, which surfaces as
    // std::runtime_error with that message. The inner catch checks the message and rethrows, so
    // that EXPECT_THROW still sees the exception.
    for (const std::string base : {"[]", "\"text\"", "1", "true", "null"}) {
        std::vector<Proxy> nodes = {ssNode("A", "aes-256-gcm", "pw")};
        EXPECT_THROW(
            {
                try {
                    buildSIP008Config(base, nodes);
                } catch (const std::runtime_error &error) {
                    EXPECT_STREQ(error.what(), "rapidjson assertion failed");
                    throw;
                }
            },
            std::runtime_error)
            << base;
    }
}

// A hundred thousand nested brackets parse without recursion and are refused before
// anything recurses over them.
TEST(SIP008Writer, HugelyNestedBaseNeitherCrashesNorIsUsed)
{
    // A hundred thousand brackets give the same output as no base at all.
    const Written written = write("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
                                  {ssNode("A", "aes-256-gcm", "pw")});
    EXPECT_EQ(written.json, "[" + seven + "}]");
}

} // namespace
