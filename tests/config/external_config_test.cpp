/*
 * Tests fetchExternalConfig, which reads an external configuration in INI, YAML or TOML form into
 * an ExternalConfig record and into the template variables the record points to. The fixture
 * writes each text to ext.conf inside a fresh temporary folder that it makes the working
 * directory. It captures standard error into log and returns the loader's status. The cases cover
 * which fields each form fills or leaves alone, the fall-back to INI when YAML or TOML reading
 * fails, the rule-set count limit, and how the access settings limit where imported or rendered
 * content may come from.
 */
#include "config/external_config.h"

#include "common/file.h"
#include "common/log.h"
#include "support/capture_stderr.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> matchesOf(const std::vector<RegexRule> &rules)
{
    // Only the match side is kept, so checks compare the order of rules without depending on their
    // replacements.
    std::vector<std::string> matches;
    for (const RegexRule &rule : rules)
        matches.push_back(rule.match);
    return matches;
}

// Configurations are local files of a folder of their own.
class ExternalConfigTest : public testing::Test
{
  protected:
    ExternalConfigTest()
    {
        settings.cache_config = 0;
        // The loader writes template values through this pointer. The member order (variables
        // before record) means record is destroyed first, so the pointer never outlives its
        // target.
        record.tpl_args = &variables;
    }

    int load(const std::string &text, ImportAccess access = ImportFileAccess::InsideScope)
    {
        // Each call overwrites ext.conf, so one test can load several texts in turn. The relative
        // name resolves inside dir because inDir has already moved the working directory there.
        EXPECT_EQ(fileWrite("ext.conf", text, true), 0);
        // Capture lasts only for the load; its text is kept in log for failure messages.
        CaptureStderr capture;
        const int result = fetchExternalConfig("ext.conf", record, settings, access);
        log = capture.text();
        return result;
    }

    // dir is declared before inDir, so the folder exists before the working directory moves into
    // it. inDir is destroyed first, moving back out before the folder is removed.
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    PreferenceSettings settings;
    template_args variables;
    ExternalConfig record;
    std::string log;
};

TEST_F(ExternalConfigTest, EachFormFillsTheRecord)
{
    using Check = std::function<void(const ExternalConfig &, const template_args &)>;
    struct Case
    {
        const char *what;
        std::string text;
        Check check;
    };
    const Case cases[] = {
        {"INI: items taken by prefix, empty bases kept as empty, flags only for true",
         "[custom]\nclash_rule_base=\nruleset=G,a.list\nrename_node=c@d\nrename=a@b\nemoji=x,y\n"
         "include_remarks=!!import:zz\nenable_rule_generator=yes\n[template]\nk=1\nk=2\n",
         [](const ExternalConfig &r, const template_args &v) {
             EXPECT_EQ(r.clash_rule_base, "");
             // The text never names surge_rule_base, so the preset survives, while the empty clash
             // value above does replace its preset.
             EXPECT_EQ(r.surge_rule_base, "preset");
             ASSERT_EQ(r.rulesets.size(), 1u);
             // The expected order puts rename's rule before rename_node's, even though rename_node
             // comes first in the text.
             EXPECT_EQ(matchesOf(r.rename_node), (std::vector<std::string>{"a", "c"}));
             EXPECT_EQ(matchesOf(r.emoji_rules), std::vector<std::string>{"x"});
             EXPECT_EQ(r.include_remarks, std::vector<std::string>{"!!import:zz"});
             // "yes" leaves this flag false in the INI form.
             EXPECT_FALSE(r.enable_rule_generator);
             // The text does not name add_emoji, yet it ends Undef rather than keeping the preset
             // True.
             EXPECT_EQ(r.add_emoji, TriState::Undef);
             // The key appears twice; the later value is kept.
             EXPECT_EQ(v.local_map.at("k"), "2");
         }},
        {"INI: items before any section belong to custom", "clash_rule_base=base/a.yml\nadd_emoji=true\n",
         [](const ExternalConfig &r, const template_args &) {
             EXPECT_EQ(r.clash_rule_base, "base/a.yml");
             EXPECT_EQ(r.add_emoji, TriState::True);
         }},
        {"YAML: null keeps, yes is true, lists replace",
         "custom:\n  clash_rule_base: ~\n  surge_rule_base: s.conf\n  enable_rule_generator: yes\n"
         "  proxy_groups: [{name: P, type: select, rule: [a]}]\n"
         "  rulesets: [{group: G, ruleset: a.list}, {group: H, rule: FINAL}]\n"
         "  rename_node: [{match: a, replace: b}]\n  emoji: [{match: x, emoji: y}]\n"
         "  include_remarks: [inc]\n  add_emoji: false\n"
         "version: 1\ntemplate_args: [{key: k, value: v}, {key: lonely}]\n",
         [](const ExternalConfig &r, const template_args &v) {
             // A YAML null ("~") keeps the preset, unlike INI, where an empty value replaces it.
             EXPECT_EQ(r.clash_rule_base, "preset");
             EXPECT_EQ(r.surge_rule_base, "s.conf");
             // YAML reads "yes" as true here, unlike the INI case above.
             EXPECT_TRUE(r.enable_rule_generator);
             EXPECT_EQ(r.custom_proxy_group.size(), 1u);
             EXPECT_EQ(r.rulesets.size(), 2u);
             EXPECT_EQ(matchesOf(r.rename_node), std::vector<std::string>{"a"});
             EXPECT_EQ(matchesOf(r.emoji_rules), std::vector<std::string>{"x"});
             EXPECT_EQ(r.include_remarks, std::vector<std::string>{"inc"});
             EXPECT_EQ(r.add_emoji, TriState::False);
             // The entry with no value is dropped, so only k reaches the map.
             EXPECT_EQ(v.local_map, (std::map<std::string, std::string>{{"k", "v"}}));
         }},
        {"YAML: a value of the wrong kind sends the text to the INI reader",
         "custom:\n  enable_rule_generator: maybe\n",
         [](const ExternalConfig &r, const template_args &) { EXPECT_TRUE(r.enable_rule_generator); }},
        {"TOML: typed keys, top-level lists, template arguments as TOML text, no Loon base",
         "version = 1\n[custom]\nadd_emoji = true\nloon_rule_base = \"l.conf\"\nquan_rule_base = \"q.conf\"\n"
         "template_args = [{key = \"s\", value = \"abc\"}, {key = \"n\", value = 10}, {key = \"b\", value = true}]\n"
         "emoji = [{match = \"inside\", emoji = \"i\"}]\n"
         "[[custom_groups]]\nname = \"P\"\ntype = \"select\"\nrule = [\"a\"]\n"
         "[[rulesets]]\ngroup = \"G\"\nruleset = \"a.list\"\n"
         "[[rename_node]]\nmatch = \"m\"\nreplace = \"r\"\n",
         [](const ExternalConfig &r, const template_args &v) {
             EXPECT_EQ(r.add_emoji, TriState::True);
             // The text never names remove_old_emoji, so the preset True survives the TOML form.
             EXPECT_EQ(r.remove_old_emoji, TriState::True);
             // loon_rule_base is set in the text, but the TOML form does not take it, so the
             // preset stays.
             EXPECT_EQ(r.loon_rule_base, "preset");
             EXPECT_EQ(r.quan_rule_base, "q.conf");
             EXPECT_EQ(r.custom_proxy_group.size(), 1u);
             ASSERT_EQ(r.rulesets.size(), 1u);
             // A rule set given without a format prefix is stored with "surge:" in front.
             EXPECT_EQ(r.rulesets[0].url, "surge:a.list");
             // emoji sits inside the custom table here; only the top-level lists are read, so no
             // emoji rule arrives.
             EXPECT_TRUE(r.emoji_rules.empty());
             EXPECT_EQ(matchesOf(r.rename_node), std::vector<std::string>{"m"});
             // Values are stored as TOML text: the string keeps its quotes, while the number and
             // the boolean appear as written.
             EXPECT_EQ(v.local_map, (std::map<std::string, std::string>{{"b", "true"}, {"n", "10"}, {"s", "\"abc\""}}));
         }},
        {"TOML: version 0 is read as INI", "version = 0\n[custom]\nclash_rule_base = \"q\"\n",
         [](const ExternalConfig &r, const template_args &) { EXPECT_EQ(r.clash_rule_base, "\"q\""); }},
        {"TOML: add_emoji as text is a type error, read as INI", "version = 1\n[custom]\nadd_emoji = \"true\"\n",
         [](const ExternalConfig &r, const template_args &) { EXPECT_EQ(r.add_emoji, TriState::Undef); }},
        {"rendered with the request's variables first", "[custom]\nclash_rule_base={{ request.base }}\n",
         [](const ExternalConfig &r, const template_args &) { EXPECT_EQ(r.clash_rule_base, "base/from-request.yml"); }},
    };
    for (const Case &c : cases) {
        // Every case starts from a fresh record with known presets (four bases set to "preset",
        // two tri-states set to True). A check can then tell whether a form overwrote a field or
        // left it alone.
        record = ExternalConfig();
        // Assigning a fresh record also resets this pointer, so it has to be set again.
        record.tpl_args = &variables;
        for (std::string ExternalConfig::*field : {&ExternalConfig::clash_rule_base, &ExternalConfig::surge_rule_base,
                                                   &ExternalConfig::quan_rule_base, &ExternalConfig::loon_rule_base})
            record.*field = "preset";
        record.add_emoji = TriState::True;
        record.remove_old_emoji = TriState::True;
        variables = template_args();
        // Only the last case uses this request variable, through "{{ request.base }}".
        variables.request_map["base"] = "base/from-request.yml";
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.text), 0) << log;
        c.check(record, variables);
    }
}

TEST_F(ExternalConfigTest, FailuresAndTheRuleSetLimit)
{
    // Each case below holds three rule sets, one over this limit of two.
    settings.max_allowed_rulesets = 2;
    struct Case
    {
        const char *what;
        std::string text;
        std::string logged;
    };
    // The INI and TOML messages end with a space before the newline and the YAML message does not;
    // find matches exactly, so that difference is checked.
    const Case cases[] = {
        {"INI", "[custom]\nruleset=A,a\nruleset=B,b\nruleset=C,c\n",
         "Ruleset count in external config has exceeded limit. \n"},
        {"YAML", "custom:\n  rulesets: [{group: A, ruleset: a}, {group: B, ruleset: b}, {group: C, rule: FINAL}]\n",
         "Ruleset count in external config has exceeded limit.\n"},
        {"TOML",
         "version = 1\n[custom]\n[[custom_groups]]\nname = \"P\"\ntype = \"select\"\nrule = [\"a\"]\n"
         "[[rulesets]]\ngroup = \"A\"\nruleset = \"a\"\n[[rulesets]]\ngroup = \"B\"\nruleset = \"b\"\n"
         "[[rulesets]]\ngroup = \"C\"\nruleset = \"c\"\n",
         "Ruleset count in external config has exceeded limit. \n"},
        {"empty", "", "Load external configuration failed. Reason: line 0: Empty document"},
    };
    for (const Case &c : cases) {
        record = ExternalConfig();
        // The record is reset so the TOML check below sees only what this one load left.
        EXPECT_EQ(load(c.text), -1) << c.what;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << log;
        // The TOML form had stored its groups before it counted the rule sets.
        if (std::string(c.what) == "TOML") {
            EXPECT_EQ(record.custom_proxy_group.size(), 1u);
            EXPECT_TRUE(record.rulesets.empty());
        }
    }

    record = ExternalConfig();
    // Exactly two rule sets, equal to the limit, still load.
    EXPECT_EQ(load("[custom]\nruleset=A,a\nruleset=B,b\n"), 0);
    // A limit of 0 lifts the cap: the three-set INI text that failed above now loads all three.
    settings.max_allowed_rulesets = 0;
    EXPECT_EQ(load(cases[0].text), 0);
    EXPECT_EQ(record.rulesets.size(), 3u);

    // A version-1 text without a custom table makes the loader throw out_of_range instead of
    // returning -1.
    EXPECT_THROW(load("version = 1\n[other]\n"), std::out_of_range);
}

// A configuration may import local files only inside the working folder
// unless the caller allows any file; the same in all three forms.
TEST_F(ExternalConfigTest, ImportsOfEveryFormKeepToTheScope)
{
    // The import targets sit in a second temporary folder, so their absolute paths lie outside the
    // working directory. The INI and YAML forms import a line file, and the TOML form imports a
    // TOML table.
    TempDir elsewhere;
    const std::string lines = elsewhere.file("groups.txt");
    const std::string table = elsewhere.file("groups.toml");
    ASSERT_EQ(fileWrite(lines, "Secret`select`.*\n", true), 0);
    ASSERT_EQ(fileWrite(table, "custom_groups = [{name = \"Secret\", type = \"select\", rule = [\".*\"]}]\n", true), 0);
    const std::string forms[] = {
        "[custom]\ncustom_proxy_group=!!import:" + lines + "\n",
        "custom:\n  proxy_groups: [{import: \"" + lines + "\"}]\n",
        "version = 1\n[custom]\n[[custom_groups]]\nimport = \"" + table + "\"\n",
    };
    for (const std::string &text : forms) {
        // AnyFile must import the file. InsideScope must skip it, and the load must still return
        // 0.
        for (const auto access : {ImportFileAccess::AnyFile, ImportFileAccess::InsideScope}) {
            record = ExternalConfig();
            EXPECT_EQ(load(text, access), 0) << text << log;
            // The name check makes sure the group came from the imported file and not from
            // somewhere else.
            const bool imported = !record.custom_proxy_group.empty() && record.custom_proxy_group[0].name == "Secret";
            EXPECT_EQ(imported, access == ImportFileAccess::AnyFile) << text;
        }
    }
}

// With public addresses only, neither the configuration nor what it imports
// or fetches while rendering comes from an inward address (loopback stands
// in for one).
TEST_F(ExternalConfigTest, PublicAddressesOnlyReachesNothingInward)
{
    // The loopback server serves the remote configuration, a line file to import, and a word for
    // the template's fetch.
    LoopbackHttpServer fixtures;
    const std::pair<const char *, const char *> bodies[] = {{"/ext.ini", "[custom]\nclash_rule_base=base/x.yml\n"},
                                                            {"/groups.txt", "Inward`select`.*\n"},
                                                            {"/word", "inward"}};
    for (const auto &[path, body] : bodies) {
        LoopbackResponse response;
        response.body = body;
        fixtures.on(path, response);
    }
    for (const bool publicOnly : {false, true}) {
        SCOPED_TRACE(publicOnly);
        // The second argument asks for public addresses only; file access stays InsideScope either
        // way.
        const ImportAccess access(ImportFileAccess::InsideScope, publicOnly);
        record = ExternalConfig();
        // Capture only silences the expected error. It is restored before the next assertion so
        // any failure output stays visible.
        CaptureStderr quiet;
        // With public addresses only, the remote configuration at a loopback address is not loaded
        // at all, and the record keeps its empty default.
        EXPECT_EQ(fetchExternalConfig(fixtures.url("/ext.ini"), record, settings, access), publicOnly ? -1 : 0);
        quiet.restore();
        EXPECT_EQ(record.clash_rule_base, publicOnly ? "" : "base/x.yml");

        record = ExternalConfig();
        // The configuration itself is a local file and loads in both modes. Only the fetch and the
        // import inside it are refused, so the status stays 0 and the fetch renders as empty text,
        // leaving just "x".
        EXPECT_EQ(load("custom:\n  surge_rule_base: '{{ fetch(\"" + fixtures.url("/word") +
                           "\") }}x'\n  proxy_groups: [{import: \"" + fixtures.url("/groups.txt") + "\"}]\n",
                       access),
                  0)
            << log;
        EXPECT_EQ(record.custom_proxy_group.size(), publicOnly ? 0u : 1u);
        EXPECT_EQ(record.surge_rule_base, publicOnly ? "x" : "inwardx");
    }
}

} // namespace
