/*
 * Checks buildClashRulesText(base, rulesets, overwrite, newNames, limit), which writes a YAML
 * rules block: the base's own rules first unless overwrite is set, then the rules generated from
 * each rule set with its group placed before any options. The call also takes the rules key out of
 * the base document. One table covers base handling and one covers rule generation. Other tests
 * cover logging of empty rule sets, rethrowing of stored fetch failures, quoting, dropping of
 * non-UTF-8 rules, and rule sets fetched from a loopback server through refreshRulesets, both
 * synchronously and asynchronously.
 */
#include "generator/rules/clash_rules.h"

#include "generator/rules/ruleset_loading.h"
#include "support/capture_stderr.h"
#include "support/loaded_ruleset.h"
#include "support/log_texts.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "support/yaml_read_back.h"

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The block as the writer lays it out: key line, then " - " + item per line.
std::string rulesBlock(const std::string &key, const std::vector<std::string> &items)
{
    // The expected text starts with a newline before the key, exactly as the writer lays it out.
    std::string text = "\n" + key + ":\n";
    for (const std::string &item : items)
        text += " - " + item + "\n";
    return text;
}

// The base is emitted after the call, which shows what the writer took out of it.
std::string emitted(const YAML::Node &node)
{
    YAML::Emitter out;
    out << node;
    return out.c_str();
}

// Base documents, key choice and the overwrite flag.
struct BaseCase
{
    const char *name;
    std::string base;
    bool overwrite;
    bool newNames;
    std::string text;
    // The base document after the call, emitted.
    std::string baseAfter;
};

void PrintTo(const BaseCase &row, std::ostream *out)
{
    *out << row.name;
}

class ClashRulesBase : public testing::TestWithParam<BaseCase>
{
};

TEST_P(ClashRulesBase, KeepsOrDropsTheBaseRules)
{
    const BaseCase &row = GetParam();
    YAML::Node base = YAML::Load(row.base);
    // Every row adds the same single inline FINAL rule after whatever the base gives.
    const std::vector<RulesetContent> rulesets = {inlineRule("Proxy", "FINAL")};
    EXPECT_EQ(buildClashRulesText(base, rulesets, row.overwrite, row.newNames, 0), row.text);
    EXPECT_EQ(emitted(base), row.baseAfter);
}

const std::string twoRules = "mode: rule\nrules:\n  - DOMAIN,a.test,DIRECT\n  - GEOIP,CN,DIRECT\n";

// Whichever key the call uses, rules or Rule, is removed from the base, and the other key is left
// alone. With overwrite set, the base items are dropped. Only scalar items count as rules: null
// and nested items are skipped, while 'null' and 1.5 stay but are quoted when written. An empty
// base stays null.
const BaseCase baseCases[] = {
    {"OverwriteDropsBaseRules", twoRules, true, true, rulesBlock("rules", {"MATCH,Proxy"}), "mode: rule"},
    {"WithoutOverwriteBaseRulesComeFirst", twoRules, false, true,
     rulesBlock("rules", {"DOMAIN,a.test,DIRECT", "GEOIP,CN,DIRECT", "MATCH,Proxy"}), "mode: rule"},
    {"OldNamesUseRuleAndLeaveRulesAlone", twoRules, false, false, rulesBlock("Rule", {"MATCH,Proxy"}),
     "mode: rule\nrules:\n  - DOMAIN,a.test,DIRECT\n  - GEOIP,CN,DIRECT"},
    {"OldNamesCopyAndRemoveRule", "Rule:\n  - DOMAIN,a.test,DIRECT\nmode: rule\n", false, false,
     rulesBlock("Rule", {"DOMAIN,a.test,DIRECT", "MATCH,Proxy"}), "mode: rule"},
    // Only text items of a list are rules: anything else there is no rule,
    // never an exception.
    {"NullItemsAreLeftOut", "rules:\n  - ~\n  -\n  - MATCH,DIRECT\n", false, true,
     rulesBlock("rules", {"MATCH,DIRECT", "MATCH,Proxy"}), "{}"},
    {"NestedItemsAreLeftOut", "rules:\n  - [DOMAIN, a.test]\n  - {DOMAIN: a.test}\n  - [[~]]\n  - 'null'\n  - 1.5\n",
     false, true, rulesBlock("rules", {"\"null\"", "\"1.5\"", "MATCH,Proxy"}), "{}"},
    {"TextRulesAreNone", "Rule: DOMAIN,a.test,DIRECT\n", false, false, rulesBlock("Rule", {"MATCH,Proxy"}), "{}"},
    {"MapRulesAreNone", "rules: {DOMAIN: a.test}\n", false, true, rulesBlock("rules", {"MATCH,Proxy"}), "{}"},
    {"NullRulesAreNone", "rules: ~\n", false, true, rulesBlock("rules", {"MATCH,Proxy"}), "{}"},
    {"EmptyBaseStaysNull", "", false, true, rulesBlock("rules", {"MATCH,Proxy"}), "~"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClashRulesBase, testing::ValuesIn(baseCases),
                         [](const testing::TestParamInfo<BaseCase> &info) { return std::string(info.param.name); });

// Rules generated from loaded rule sets.
struct GeneratedCase
{
    const char *name;
    std::vector<RulesetContent> rulesets;
    uint32_t limit;
    std::vector<std::string> items;
};

void PrintTo(const GeneratedCase &row, std::ostream *out)
{
    *out << row.name;
}

class ClashRulesGenerated : public testing::TestWithParam<GeneratedCase>
{
};

TEST_P(ClashRulesGenerated, WritesTheItems)
{
    YAML::Node base;
    // Overwrite on an empty base, so only generated rules appear.
    EXPECT_EQ(buildClashRulesText(base, GetParam().rulesets, true, true, GetParam().limit),
              rulesBlock("rules", GetParam().items));
}

// The #, ; and // lines and the blank line are comments. USER-AGENT, URL-REGEX and AND lines from
// a list are dropped. The trailing " // note" is cut, and surrounding spaces and the \r are
// trimmed.
const std::string surgeList = "# comment\n"
                              "; comment\n"
                              "// comment\n"
                              "\n"
                              "DOMAIN-SUFFIX,a.test\n"
                              "USER-AGENT,App*\n"
                              "URL-REGEX,^http://u.test\n"
                              "AND,((DOMAIN,a.test),(DST-PORT,443))\n"
                              "IP-CIDR,10.0.0.0/8,no-resolve\n"
                              "IP-CIDR6,2001:db8::/32,no-resolve\n"
                              "SRC-PORT,7000\n"
                              "DST-PORT,443\n"
                              "PROCESS-NAME,app\n"
                              "DOMAIN,b.test // note\n"
                              "  DOMAIN-KEYWORD,spaced  \r\n";

const std::string fiveLines = "DOMAIN,1.test\nDOMAIN,2.test\nDOMAIN,3.test\nDOMAIN,4.test\nDOMAIN,5.test\n";

// FINAL becomes MATCH, and an option such as no-resolve moves after the group. The limit is
// checked after each rule and before each rule set, and writing stops once the count exceeds it.
// With limit 2, five lines give three rules. A count of exactly 2 still opens the next set. A
// fetched text starting with "[]" is one inline rule, newline included, so it is quoted.
const GeneratedCase generatedCases[] = {
    {"InlineFinalBecomesMatch", {inlineRule("Proxy", "FINAL")}, 0, {"MATCH,Proxy"}},
    {"InlineGeoip", {inlineRule("DIRECT", "GEOIP,CN")}, 0, {"GEOIP,CN,DIRECT"}},
    {"InlineOptionFollowsTheGroup",
     {inlineRule("DIRECT", "IP-CIDR,10.0.0.0/8,no-resolve")},
     0,
     {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"}},
    {"InlineRulesSkipTheKeywordTest", {inlineRule("P", "USER-AGENT,App*")}, 0, {"USER-AGENT,App*,P"}},
    // The commas inside a logical rule's conditions are no options.
    {"InlineLogicalRuleEndsInTheGroup",
     {inlineRule("Proxy", "AND,((DOMAIN,a.test),(DST-PORT,443))")},
     0,
     {"AND,((DOMAIN,a.test),(DST-PORT,443)),Proxy"}},
    {"SurgeListKeepsClashKeywordsOnly",
     {loadedRuleset("Proxy", surgeList)},
     0,
     {"DOMAIN-SUFFIX,a.test,Proxy", "IP-CIDR,10.0.0.0/8,Proxy,no-resolve", "IP-CIDR6,2001:db8::/32,Proxy,no-resolve",
      "SRC-PORT,7000,Proxy", "DST-PORT,443,Proxy", "PROCESS-NAME,app,Proxy", "DOMAIN,b.test,Proxy",
      "DOMAIN-KEYWORD,spaced,Proxy"}},
    // "//" starts a comment only at the start or after a blank or a tab.
    {"DoubleSlashInsideARuleStays",
     {loadedRuleset("P", "DOMAIN-KEYWORD,a//b\nDOMAIN,c.test\t// note\n")},
     0,
     {"DOMAIN-KEYWORD,a//b,P", "DOMAIN,c.test,P"}},
    {"CarriageReturnsSplitWithoutLineFeeds",
     {loadedRuleset("P", "DOMAIN,a.test\rDOMAIN,b.test")},
     0,
     {"DOMAIN,a.test,P", "DOMAIN,b.test,P"}},
    {"FetchedTextBeginningWithInlineMarkIsOneRule",
     {loadedRuleset("P", "[]GEOIP,CN\nDOMAIN,a.test")},
     0,
     {"\"GEOIP,CN\\nDOMAIN,a.test,P\""}},
    {"LimitIsPassedByOne",
     {loadedRuleset("P", fiveLines)},
     2,
     {"DOMAIN,1.test,P", "DOMAIN,2.test,P", "DOMAIN,3.test,P"}},
    {"LimitStopsTheNextRuleSet",
     {loadedRuleset("P", "DOMAIN,1.test\nDOMAIN,2.test\nDOMAIN,3.test\n"), inlineRule("Q", "FINAL")},
     2,
     {"DOMAIN,1.test,P", "DOMAIN,2.test,P", "DOMAIN,3.test,P"}},
    {"LimitReachedExactlyStillReadsTheNextRuleSet",
     {loadedRuleset("P", "DOMAIN,1.test\n"), inlineRule("Q", "FINAL"), loadedRuleset("R", fiveLines)},
     2,
     {"DOMAIN,1.test,P", "MATCH,Q", "DOMAIN,1.test,R"}},
    {"ZeroLimitWritesAll",
     {loadedRuleset("P", fiveLines)},
     0,
     {"DOMAIN,1.test,P", "DOMAIN,2.test,P", "DOMAIN,3.test,P", "DOMAIN,4.test,P", "DOMAIN,5.test,P"}},
    {"ClassicPayloadIsNormalised",
     {loadedRuleset("P", "payload:\n  - DOMAIN-SUFFIX,a.test\n  - 'IP-CIDR,10.0.0.0/8,no-resolve'\n",
                    RulesetFormat::ClashClassic)},
     0,
     {"DOMAIN-SUFFIX,a.test,P", "IP-CIDR,10.0.0.0/8,P,no-resolve"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClashRulesGenerated, testing::ValuesIn(generatedCases),
                         [](const testing::TestParamInfo<GeneratedCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ClashRules, EmptyRuleSetTextIsLoggedAndSkipped)
{
    // This log level lets the warnings through.
    ScopedLogLevel level(2);
    YAML::Node base;
    CaptureStderr capture;
    // Two rule sets with empty text, one with a URL and one with an empty URL.
    const std::string text =
        buildClashRulesText(base,
                            {loadedRuleset("P", "", RulesetFormat::Surge, "http://rules.test/a.list"),
                             loadedRuleset("Q", "", RulesetFormat::Quanx, "")},
                            true, true, 0);
    capture.restore();
    // Only the key line is written, since no rules come from either set.
    EXPECT_EQ(text, "\nrules:\n");
    EXPECT_EQ(
        logTexts(capture.text()),
        (std::vector<std::string>{"[WARN] Failed to fetch ruleset or ruleset is empty: 'http://rules.test/a.list'!",
                                  "[WARN] Failed to fetch ruleset or ruleset is empty: ''!"}));
}

TEST(ClashRules, FailureStoredInARuleSetIsRaisedAgain)
{
    RulesetContent failed;
    failed.group = "P";
    std::promise<std::string> promise;
    promise.set_exception(std::make_exception_ptr(std::runtime_error("fetch broke")));
    // The rule set's text is a shared future that holds an exception.
    failed.text = promise.get_future().share();
    YAML::Node base;
    // The exception comes out of buildClashRulesText when it reads that text, even though an
    // inline rule comes before it.
    EXPECT_THROW(buildClashRulesText(base, {inlineRule("Q", "FINAL"), failed}, true, true, 0), std::runtime_error);
}

// A rule or a policy name that a plain scalar would cut or retype is quoted,
// and an independent reader gets every rule back as the same string.
TEST(ClashRules, RulesThatWouldNotReadBackPlainAreQuoted)
{
    // The base holds a rule containing ": ", one starting with a quote, and a plain one.
    YAML::Node base = YAML::Load("rules:\n"
                                 "  - 'DOMAIN,q.test,Proxy: US'\n"
                                 "  - \"'DOMAIN,lead.test,DIRECT\"\n"
                                 "  - DOMAIN,plain.test,DIRECT\n");
    const std::vector<RulesetContent> rulesets = {
        loadedRuleset("Proxy: US", "DOMAIN,a.test\nIP-CIDR,10.0.0.0/8,no-resolve\n"),
        inlineRule("A #1", "FINAL"),
        inlineRule("DIRECT", "GEOIP,CN"),
    };
    const std::string text = buildClashRulesText(base, rulesets, false, true, 0);
    const std::vector<std::string> rules = {
        "DOMAIN,q.test,Proxy: US",
        "'DOMAIN,lead.test,DIRECT",
        "DOMAIN,plain.test,DIRECT",
        "DOMAIN,a.test,Proxy: US",
        "IP-CIDR,10.0.0.0/8,Proxy: US,no-resolve",
        "MATCH,A #1",
        "GEOIP,CN,DIRECT",
    };
    // Rules holding ": " or " #", or starting with a quote, are double-quoted; the others stay
    // plain.
    EXPECT_EQ(text, rulesBlock("rules",
                               {"\"DOMAIN,q.test,Proxy: US\"", "\"'DOMAIN,lead.test,DIRECT\"",
                                "DOMAIN,plain.test,DIRECT", "\"DOMAIN,a.test,Proxy: US\"",
                                "\"IP-CIDR,10.0.0.0/8,Proxy: US,no-resolve\"", "\"MATCH,A #1\"", "GEOIP,CN,DIRECT"}));
    // The independent reader must get the unquoted strings back, base rules first.
    EXPECT_EQ(yamlReadBackAsJson("mode: rule" + text), "{\"mode\":\"rule\",\"rules\":" + jsonList(rules) + "}");
}

// Bytes that are not UTF-8, from a downloaded rule set or an inline rule,
// would make the whole profile unreadable: such rules are left out.
TEST(ClashRules, RulesThatAreNotUtf8AreLeftOut)
{
    YAML::Node base = YAML::Load("rules:\n  - DOMAIN,own.test,DIRECT\n");
    // The bad bytes are a lone 0xFF, a cut-off 0xC3, the overlong 0xC0 0xAF, an encoded surrogate,
    // and 0xFE in an inline rule. The valid é stays.
    const std::vector<RulesetContent> rulesets = {
        loadedRuleset("Proxy", "DOMAIN,bad\xff.test\nDOMAIN-SUFFIX,cut\xc3\nDOMAIN,caf\xc3\xa9.test\n"
                               "DOMAIN,over\xc0\xaf.test\nDOMAIN,sur\xed\xa0\x80.test\nDOMAIN,b.test\n"),
        inlineRule("Direct", "DOMAIN,in\xfe.test"),
        inlineRule("Direct", "FINAL"),
    };
    const std::string text = buildClashRulesText(base, rulesets, false, true, 0);
    const std::vector<std::string> rules = {"DOMAIN,own.test,DIRECT", "DOMAIN,caf\xc3\xa9.test,Proxy",
                                            "DOMAIN,b.test,Proxy", "MATCH,Direct"};
    EXPECT_EQ(text, rulesBlock("rules", rules));
    EXPECT_EQ(yamlReadBackAsJson(text), "{\"rules\":" + jsonList(rules) + "}");
}

// Rule sets fetched from a server in the three formats, loaded by
// refreshRulesets with and without waiting, then written as rules; the limit
// of 7 is passed by the eighth rule, so the last rule set is not read.
class ClashRulesFromServer : public testing::TestWithParam<bool>
{
  protected:
    // Each path is served with a fixed body. The parameter sets async_fetch_ruleset, and
    // cache_ruleset is 0, so every run fetches from the server.
    ClashRulesFromServer()
    {
        LoopbackResponse surge;
        surge.body = "DOMAIN-SUFFIX,s.test\nUSER-AGENT,App*\nIP-CIDR,10.0.0.0/8,no-resolve\n";
        server.on("/surge.list", surge);
        LoopbackResponse quanx;
        quanx.body = "host-suffix, q.test, proxy\nip6-cidr, 2001:db8::/32, direct,no-resolve\nuser-agent, App*, "
                     "reject\n";
        server.on("/quanx.list", quanx);
        LoopbackResponse payload;
        payload.body = "payload:\n  - '+.c.test'\n  - 'd.test'\n  - '10.1.0.0/16'\n";
        server.on("/domains.yaml", payload);
        LoopbackResponse inlineLooking;
        inlineLooking.body = "[]FINAL";
        server.on("/inline.list", inlineLooking);
        settings.async_fetch_ruleset = GetParam();
        settings.cache_ruleset = 0;
    }

    // The members are built in declaration order: the working directory moves into the temporary
    // directory after it exists, and moves back before the directory is removed.
    NoProxyEnvironment noProxy;
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    LoopbackHttpServer server;
    RulesetLoadSettings settings;
};

TEST_P(ClashRulesFromServer, WritesEveryFormat)
{
    // The quanx: and clash-domain: prefixes choose the format. /missing.list has no response set,
    // and "[]GEOIP,CN" is an inline rule.
    const std::vector<RulesetConfig> configs = {
        {"Proxy", server.url("/surge.list"), 86400},  {"Quanx", "quanx:" + server.url("/quanx.list"), 86400},
        {"Gone", server.url("/missing.list"), 86400}, {"Domains", "clash-domain:" + server.url("/domains.yaml"), 86400},
        {"Final", server.url("/inline.list"), 86400}, {"Limit", "[]GEOIP,CN", 86400},
    };
    std::vector<RulesetContent> rulesets;
    {
        // This swallows the loading logs, so only the writer's warnings are checked.
        CaptureStderr quiet;
        refreshRulesets(configs, rulesets, settings);
    }
    YAML::Node base;
    CaptureStderr capture;
    // newNames is false, so the key is "Rule"; the limit is 7.
    const std::string text = buildClashRulesText(base, rulesets, true, false, 7);
    capture.restore();
    // USER-AGENT lines are dropped from both lists. Quantumult X names become Clash names, and the
    // list's own policy gives way to the group. In the payload, "+." gives DOMAIN-SUFFIX, a bare
    // name gives DOMAIN and a CIDR gives IP-CIDR. The fetched "[]FINAL" becomes MATCH,Final. That
    // is the eighth rule, past the limit of 7, so the Limit set is never written.
    EXPECT_EQ(text, rulesBlock("Rule", {
                                           "DOMAIN-SUFFIX,s.test,Proxy",
                                           "IP-CIDR,10.0.0.0/8,Proxy,no-resolve",
                                           "DOMAIN-SUFFIX,q.test,Quanx",
                                           "IP-CIDR6,2001:db8::/32,Quanx,no-resolve",
                                           "DOMAIN-SUFFIX,c.test,Domains",
                                           "DOMAIN,d.test,Domains",
                                           "IP-CIDR,10.1.0.0/16,Domains",
                                           "MATCH,Final",
                                       }));
    // Only the missing rule set warns.
    EXPECT_EQ(logTexts(capture.text()),
              (std::vector<std::string>{"[WARN] Failed to fetch ruleset or ruleset is empty: '" +
                                        server.url("/missing.list") + "'!"}));
}

INSTANTIATE_TEST_SUITE_P(Loading, ClashRulesFromServer, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Async" : "Sync");
                         });

} // namespace
