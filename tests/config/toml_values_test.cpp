/*
 * Tests the TOML helpers: the converters that turn inline tables into rule-set, group, regex-rule
 * and task records, the assignIfPresent family, and array import expansion. Converter cases run
 * from a table. Each case is parsed into an inline table, passed to a lambda that flattens the
 * resulting record into a string, and the outcome is reduced to "ok" or an error summary. Import
 * tests run in a temporary directory and capture stderr to check the log messages.
 */
#include "config/toml_values.h"

#include "common/file.h"
#include "common/log.h"
#include "support/capture_stderr.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Wraps the fields in an inline table named entry and returns that table.
toml::value entryOf(const std::string &text)
{
    return parseTOMLText("entry = {" + text + "}\n", "test").at("entry");
}

// What a converter gave: "ok", or the error's kind and, for syntax errors,
// its text.
template <typename Convert> std::string outcome(Convert convert)
{
    // Each exception type becomes a short string, so the table can compare the outcome with one
    // EXPECT_EQ.
    try {
        convert();
        return "ok";
    } catch (const toml::syntax_error &error) {
        return std::string("syntax: ") + error.what();
    } catch (const toml::type_error &) {
        return "type";
    } catch (const std::out_of_range &error) {
        const std::string text = error.what();
        // Keeps the first double-quoted part of the message, quotes included. For example, a
        // message holding "group" gives missing "group", with the quotes kept.
        return "missing " + text.substr(text.find('"'), text.find('"', text.find('"') + 1) - text.find('"') + 1);
    }
}

TEST(TomlConverters, RuleSetsGroupsRulesAndTasks)
{
    struct Case
    {
        std::string entry;
        std::function<void(const toml::value &)> convert;
        std::string expected; // "ok" or the error
        std::string record;   // what the record holds, when ok
    };
    std::string record;
    // Each lambda writes the converted record into the shared string as fields joined by "|", and
    // only on success.
    const auto ruleset = [&record](const toml::value &e) {
        const RulesetConfig r = rulesetFromTOML(e);
        record = r.group + "|" + r.url + "|" + std::to_string(r.interval);
    };
    const auto group = [&record](const toml::value &e) {
        const ProxyGroupSpec g = groupFromTOML(e);
        // The group layout is name|type|url|interval,timeout,tolerance|strategy|rule count,use
        // count|lazy then disable_udp. So "0,5,0" shows a default timeout of 5, and "32" means
        // lazy True and disable_udp False.
        record = g.name + "|" + std::to_string(static_cast<int>(g.type)) + "|" + g.url + "|" +
                 std::to_string(g.interval) + "," + std::to_string(g.timeout) + "," + std::to_string(g.tolerance) +
                 "|" + std::to_string(static_cast<int>(g.strategy)) + "|" + std::to_string(g.rule.size()) + "," +
                 std::to_string(g.use.size()) + "|" + std::to_string(static_cast<int>(g.lazy)) +
                 std::to_string(static_cast<int>(g.disable_udp));
    };
    const auto rule = [&record](const toml::value &e) {
        // The converters for rules and tasks take arrays, so the single entry is wrapped in a
        // one-element array.
        const std::vector<RegexRule> r = regexRulesFromTOML(toml::value(toml::array{e}));
        record = r[0].match + "|" + r[0].replace + "|" + r[0].script;
    };
    const auto task = [&record](const toml::value &e) {
        const ScheduledTask t = tasksFromTOML(toml::value(toml::array{e}))[0];
        record = t.name + "|" + t.cronexp + "|" + t.path + "|" + std::to_string(t.timeout);
    };
    const std::string typeMessage = "syntax: Ruleset has incorrect type, should be one of following:\n"
                                    "  surge-ruleset, quantumultx, clash-domain, clash-ipcidr, clash-classic";
    // Notable cases: a ruleset with no type gets the surge: prefix and an interval of 86400. A
    // string interval is ignored. The type "surge" is rejected, since the accepted name is
    // surge-ruleset. An emoji value fills replace. A script entry leaves match and replace empty.
    const Case cases[] = {
        {"group = \"G\", ruleset = \"a.list\"", ruleset, "ok", "G|surge:a.list|86400"},
        {"group = \"G\", ruleset = \"a\", type = \"quantumultx\", interval = 60", ruleset, "ok", "G|quanx:a|60"},
        {"group = \"G\", ruleset = \"[]FINAL\"", ruleset, "ok", "G|surge:[]FINAL|86400"},
        {"group = \"G\", ruleset = \"a\", interval = \"60\"", ruleset, "ok", "G|surge:a|86400"},
        {"group = \"G\", ruleset = \"a\", type = \"surge\"", ruleset, typeMessage, ""},
        {"ruleset = \"a\"", ruleset, "missing \"group\"", ""},
        {"name = \"S\", type = \"select\", rule = [\"a\"]", group, "ok", "S|0||0,5,0|0|1,0|00"},
        {"name = \"U\", type = \"url-test\", rule = [\"a\"], url = \"u\", interval = 300, tolerance = 50, "
         "lazy = true, disable-udp = false",
         group, "ok", "U|1|u|300,5,50|0|1,0|32"},
        {"name = \"L\", type = \"load-balance\", use = [\"p\"], url = \"u\", interval = 1, strategy = \"round-robin\", "
         "timeout = 2",
         group, "ok", "L|3|u|1,2,0|1|0,1|00"},
        {"name = \"L\", type = \"load-balance\", use = [\"p\"], url = \"u\", interval = 1, strategy = \"random\"",
         group, "ok", "L|3|u|1,5,0|0|0,1|00"},
        {"name = \"U\", type = \"url-test\", rule = [\"a\"], url = \"u\"", group, "missing \"interval\"", ""},
        {"name = \"S\", type = \"select\", rule = \"a\"", group,
         "syntax: Proxy Group must contains at least one of proxy match rule or provider", ""},
        {"name = \"S\", type = \"Select\", rule = [\"a\"]", group,
         "syntax: Proxy Group has incorrect type, should be one of following:\n"
         "  select, url-test, load-balance, fallback, relay, ssid",
         ""},
        {"match = \"m\", replace = \"r\", emoji = \"e\"", rule, "ok", "m|e|"},
        {"match = \"m\", script = \"s\"", rule, "ok", "||s"},
        {"replace = \"r\"", rule, "missing \"match\"", ""},
        {"match = \"m\", replace = 1", rule, "type", ""},
        {"name = \"t\", cronexp = \"@daily\", path = \"t.js\", timeout = 30", task, "ok", "t|@daily|t.js|30"},
        {"name = \"t\", path = \"t.js\"", task, "missing \"cronexp\"", ""},
    };
    for (const Case &c : cases) {
        // Cleared before each case, so a case that throws leaves an empty record, which is what
        // its expected record holds.
        record.clear();
        const toml::value entry = entryOf(c.entry);
        EXPECT_EQ(outcome([&] { c.convert(entry); }), c.expected) << c.entry;
        EXPECT_EQ(record, c.record) << c.entry;
    }
}

TEST(TomlValues, AssignIfPresentTakesOnlyItsTypes)
{
    // n is 4294967297, which is 2^32 + 1. Assigning it to an int32_t keeps only the low bit, which
    // gives 1.
    const toml::value table = parseTOMLText("b = true\ns = \"x\"\nn = 4294967297\nl = [\"a\"]\nt = false\n", "t");
    bool b = false;
    std::string s;
    int32_t n = 0;
    std::vector<std::string> l;
    TriState t = TriState::Undef;
    std::string untouched = "kept";
    // Takes key and target pairs in turn. A key that is absent leaves its target as it was, and
    // the boolean false becomes TriState::False.
    assignIfPresent(table, "b", b, "s", s, "n", n, "l", l, "t", t, "absent", untouched);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "x");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(l, std::vector<std::string>{"a"});
    EXPECT_EQ(t, TriState::False);
    EXPECT_EQ(untouched, "kept");
    TriState fromInteger = TriState::Undef;
    // A TriState accepts only a boolean, and reading a key from a string value rather than a table
    // throws type_error.
    EXPECT_THROW(assignIfPresent(table, "n", fromInteger), toml::type_error);
    EXPECT_THROW(assignIfPresent(table.at("s"), "x", s), toml::type_error);
    // The Or helpers return the default when the key's value has the wrong type or the value is
    // not a table.
    EXPECT_EQ(tomlStringOr(table, "n", "d"), "d");
    EXPECT_EQ(tomlIntegerOr(table.at("s"), "n", 7), 7);
    // One hundred nested arrays are rejected as a syntax error instead of being parsed.
    EXPECT_THROW(parseTOMLText("x = " + std::string(100, '[') + std::string(100, ']'), "deep"), toml::syntax_error);
}

class TomlImports : public testing::Test
{
  protected:
    // Raises the log level so the import messages reach stderr, and sets it back to INFO
    // afterwards.
    TomlImports() { logLevel = LOG_LEVEL_VERBOSE; }
    ~TomlImports() override { logLevel = LOG_LEVEL_INFO; }
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    PreferenceSettings settings;
};

TEST_F(TomlImports, ImportedEntriesTakeThePlaceOfTheImport)
{
    ASSERT_EQ(fileWrite("more.toml", "emoji = [{match = \"b\", emoji = \"B\"}, {import = \"nested.toml\"}]\n", true),
              0);
    // Four entries go in: a, an import of more.toml (which gives b plus a nested import), an
    // import of a missing file, and c. The result is a, b, the nested import entry and c, with two
    // items imported.
    toml::array array = parseTOMLText("emoji = [{match = \"a\", emoji = \"A\"}, {import = \"more.toml\"}, "
                                      "{import = \"missing.toml\"}, {match = \"c\", emoji = \"C\"}]",
                                      "t")
                            .at("emoji")
                            .as_array();
    CaptureStderr capture;
    expandTOMLImports(array, "emoji", ImportFileAccess::AnyFile, settings);
    capture.restore();
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(array[1].at("match").as_string().str, "b");
    EXPECT_TRUE(array[2].contains("import")); // not expanded again
    EXPECT_EQ(array[3].at("match").as_string().str, "c");
    EXPECT_NE(capture.text().find("File not found or not a valid URL: missing.toml"), std::string::npos);
    EXPECT_NE(capture.text().find("Imported 2 item(s)."), std::string::npos);

    // more.toml has no rename_node key, so looking it up throws out_of_range.
    toml::array lacking = parseTOMLText("x = [{import = \"more.toml\"}]", "t").at("x").as_array();
    EXPECT_THROW(expandTOMLImports(lacking, "rename_node", ImportFileAccess::AnyFile, settings), std::out_of_range);
}

TEST_F(TomlImports, OutOfScopeFilesAreNotReadWhenLimited)
{
    ASSERT_EQ(fileWrite("more.toml", "emoji = [{match = \"secret\", emoji = \"S\"}]\n", true), 0);
    const std::string absolute = dir.file("more.toml");
    // The same absolute path is read with AnyFile, giving one entry, but is dropped with
    // InsideScope, giving none.
    for (const auto access : {ImportFileAccess::AnyFile, ImportFileAccess::InsideScope}) {
        toml::array array = parseTOMLText("emoji = [{import = \"" + absolute + "\"}]", "t").at("emoji").as_array();
        CaptureStderr quiet;
        expandTOMLImports(array, "emoji", access, settings);
        EXPECT_EQ(array.size(), access == ImportFileAccess::AnyFile ? 1u : 0u);
    }
}

} // namespace
