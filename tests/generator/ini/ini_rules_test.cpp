/*
 * Tests appendIniRules, which writes rule sets into an IniDocument in the form one client code
 * asks for. A table of RuleCase values drives one parameterized test. Each case builds its rule
 * sets with the link, localFile or inlineRule helpers and compares the local rule section and the
 * remote rule section line by line. The tests after the table cover the rule limit, the overwrite
 * switch, empty rule sets, and link rule sets whose text is never read.
 */
#include "generator/ini/ini_rules.h"

#include "common/base64.h"
#include "generator/rules/ruleset_loading.h"
#include "ini_fixture.h"
#include "support/capture_stderr.h"
#include "support/log_texts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Lines = std::vector<std::string>;

// An empty prefix makes getAllWithPrefix return every line of the section, so bare rule lines are
// compared as well as keyed ones.
Lines sectionLines(IniDocument &document, const std::string &section)
{
    Lines lines;
    document.getAllWithPrefix(section, "", lines);
    return lines;
}

// When a case passes this as the managed prefix, some rule sets become links to its /getruleset
// endpoint instead of being expanded or dropped.
const std::string prefix = "http://127.0.0.1:25500";

RulesetContent link(const std::string &group, const std::string &configuredUrl, RulesetFormat format,
                    const std::string &text, int32_t interval = 0)
{
    const size_t scheme = configuredUrl.find("http");
    return iniRuleset(group, configuredUrl, configuredUrl.substr(scheme), format, text, interval);
}

// Builds a rule set read from iniRulesFile, using that path both as the configured path and as the
// fetched one.
RulesetContent localFile(const std::string &group, const std::string &text, RulesetFormat format = RulesetFormat::Surge)
{
    return iniRuleset(group, iniRulesFile, iniRulesFile, format, text);
}

// One client scenario: the client code, the rule sets fed in, the managed prefix ("" for none),
// and the lines expected in the local and remote rule sections.
struct RuleCase
{
    std::string name;
    int32_t clientCode;
    std::vector<RulesetContent> rulesets;
    std::string managedPrefix;
    Lines rules;
    Lines remote;
};

// Lets gtest print a failing parameter by its case name instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const RuleCase &rule)
{
    return out << rule.name;
}

// These four rules are shared by several cases: an IPv4 CIDR with a trailing option, a domain with
// an extra field, an IPv6 CIDR, and a logical AND rule. Comparing the cases shows which clients
// keep, drop or rewrite each one. When expanded, the group goes after the second field, ahead of
// any trailing option.
const std::string surgeList = "IP-CIDR,10.0.0.0/8,no-resolve\nDOMAIN,a.test,extra\nIP-CIDR6,2001:db8::/32\n"
                              "AND,((DOMAIN,a.test),(DST-PORT,443))\n";

// Read together, the cases show the rules below. For code 4, a plain link becomes RULE-SET, with
// update-interval only when the interval is non-zero, but a Clash-format link needs the prefix or
// it is dropped. Without a prefix, a local file is expanded line by line. In a service url, type
// is 2 in the Quantumult X case and 1 elsewhere, and only the type-2 url adds the group. Code -1
// drops the extra middle fields and writes IP6-CIDR. MATCH is always written as FINAL. A path that
// is neither a file nor a link gives no line.
const std::vector<RuleCase> ruleCases = {
    {"Surge4SurgeLinkWithInterval",
     4,
     {link("Proxy", "https://r.example/a.list", RulesetFormat::Surge, "DOMAIN,x", 86400),
      link("Proxy", "https://r.example/b.list", RulesetFormat::Surge, "DOMAIN,x")},
     "",
     {"RULE-SET,https://r.example/a.list,Proxy,update-interval=86400", "RULE-SET,https://r.example/b.list,Proxy"},
     {}},
    {"Surge4ClashLinkWithoutPrefixIsDropped",
     4,
     {link("Proxy", "clash-domain:https://r.example/c.yaml", RulesetFormat::ClashDomain, "payload:\n- a.test\n")},
     "",
     {},
     {}},
    {"Surge4ClashLinkWithPrefixGoesThroughTheService",
     4,
     {link("Proxy", "clash-domain:https://r.example/c.yaml", RulesetFormat::ClashDomain, "payload:\n- a.test\n")},
     prefix,
     {"RULE-SET," + prefix + "/getruleset?type=1&url=" + base64UrlEncode("clash-domain:https://r.example/c.yaml") +
      ",Proxy"},
     {}},
    {"Surge4LocalFileWithoutPrefixIsExpanded",
     4,
     {localFile("DIRECT", surgeList)},
     "",
     {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN,a.test,DIRECT,extra", "IP-CIDR6,2001:db8::/32,DIRECT",
      "AND,((DOMAIN,a.test),(DST-PORT,443)),DIRECT"},
     {}},
    {"Surge2DropsLogicalRules",
     2,
     {localFile("DIRECT", surgeList)},
     prefix,
     {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN,a.test,DIRECT,extra", "IP-CIDR6,2001:db8::/32,DIRECT"},
     {}},
    {"SurfboardKeepsIpv6",
     -3,
     {localFile("DIRECT", surgeList)},
     prefix,
     {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN,a.test,DIRECT,extra", "IP-CIDR6,2001:db8::/32,DIRECT"},
     {}},
    {"QuantumultXDropsMiddleFieldsAndRenamesIpv6",
     -1,
     {localFile("DIRECT", surgeList)},
     "",
     {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN,a.test,DIRECT", "IP6-CIDR,2001:db8::/32,DIRECT"},
     {}},
    {"QuantumultDropsIpv6",
     -2,
     {localFile("DIRECT", surgeList)},
     prefix,
     {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN,a.test,DIRECT"},
     {}},
    {"QuantumultXQuanxLinkIsRemote",
     -1,
     {link("Proxy", "quanx:https://r.example/q.list", RulesetFormat::Quanx, "host, a.test, proxy")},
     "",
     {},
     {"https://r.example/q.list, tag=Proxy, force-policy=Proxy, enabled=true"}},
    {"QuantumultXOtherLinkWithPrefixGoesThroughTheService",
     -1,
     {link("Proxy", "https://r.example/a.list", RulesetFormat::Surge, "DOMAIN,x")},
     prefix,
     {},
     {prefix + "/getruleset?type=2&url=" + base64UrlEncode("https://r.example/a.list") +
      "&group=" + base64UrlEncode("Proxy") + ", tag=Proxy, enabled=true"}},
    {"QuantumultXOtherLinkWithoutPrefixIsExpanded",
     -1,
     {link("Proxy", "https://r.example/a.list", RulesetFormat::Surge, "DOMAIN,x")},
     "",
     {"DOMAIN,x,Proxy"},
     {}},
    {"LoonLinkOfAnyFormatIsRemote",
     -4,
     {link("Proxy", "clash-classic:https://r.example/c.yaml", RulesetFormat::ClashClassic, "payload:\n")},
     "",
     {},
     {"https://r.example/c.yaml,Proxy"}},
    {"LoonLocalFileWithPrefixGoesThroughTheService",
     -4,
     {localFile("DIRECT", surgeList)},
     prefix,
     {},
     {prefix + "/getruleset?type=1&url=" + base64UrlEncode(iniRulesFile) + ",DIRECT"}},
    {"InlineRulesForQuantumultX",
     -1,
     {inlineRule("DIRECT", "GEOIP,CN"), inlineRule("Proxy", "MATCH"),
      inlineRule("DIRECT", "IP-CIDR,10.0.0.0/8,no-resolve"), inlineRule("DIRECT", "DOMAIN,a.test,x,y")},
     "",
     {"GEOIP,CN,DIRECT", "FINAL,Proxy", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "DOMAIN,a.test,DIRECT"},
     {}},
    {"InlineRulesForSurge",
     4,
     {inlineRule("Proxy", "MATCH"), inlineRule("DIRECT", "IP-CIDR,10.0.0.0/8,no-resolve"),
      inlineRule("Proxy", "AND,((DOMAIN,a.test),(DST-PORT,443))"), inlineRule("", "DOMAIN,a.test")},
     "",
     {"FINAL,Proxy", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "AND,((DOMAIN,a.test),(DST-PORT,443)),Proxy",
      "DOMAIN,a.test,"},
     {}},
    {"MellowWritesRoutingRules",
     0,
     {inlineRule("Proxy", "MATCH"), localFile("DIRECT", "DOMAIN,a.test\n")},
     prefix,
     {"FINAL,Proxy", "DOMAIN,a.test,DIRECT"},
     {}},
    {"PathNeitherFileNorLinkIsDropped",
     4,
     {iniRuleset("DIRECT", "rules/missing.list", "rules/missing.list", RulesetFormat::Surge, "DOMAIN,a.test")},
     prefix,
     {},
     {}},
    // A "//" starts a comment only at the start or after a blank or a tab.
    {"CommentsAreCutOnlyWhereTheyStart",
     4,
     {localFile("DIRECT", "URL-REGEX,^https?://ads\\.a\\.test/\n// note\nDOMAIN,b.test // note\n"
                          "DOMAIN,c.test\t// note\nUSER-AGENT,x//y\n")},
     "",
     {"URL-REGEX,^https?://ads\\.a\\.test/,DIRECT", "DOMAIN,b.test,DIRECT", "DOMAIN,c.test,DIRECT",
      "USER-AGENT,x//y,DIRECT"},
     {}},
    {"ClashPayloadIsNormalised",
     -3,
     {localFile("Proxy", "payload:\n  - '.a.test'\n  - '1.2.3.0/24'\n", RulesetFormat::ClashDomain)},
     "",
     {"DOMAIN-SUFFIX,a.test,Proxy", "IP-CIDR,1.2.3.0/24,Proxy"},
     {}},
};

// An empty fixture, needed only so TEST_P can draw each RuleCase through GetParam.
class IniRulesTest : public testing::TestWithParam<RuleCase>
{
};

TEST_P(IniRulesTest, WritesTheClientsLines)
{
    const RuleCase &rule = GetParam();
    IniDocument document;
    // Overwrite is on, so the base is cleared, and a limit of 0 means no limit, as the limit test
    // shows by writing all six rules.
    appendIniRules(document, rule.rulesets, rule.clientCode, true, rule.managedPrefix, 0);
    // Maps each code to the section it writes. The document must also be left with that section
    // current, which the next check asserts.
    const std::string ruleSection = rule.clientCode == 0    ? "RoutingRule"
                                    : rule.clientCode == -1 ? "filter_local"
                                    : rule.clientCode == -2 ? "TCP"
                                                            : "Rule";
    EXPECT_EQ(document.currentSection, ruleSection);
    EXPECT_EQ(sectionLines(document, ruleSection), rule.rules);
    // Most cases expect nothing in the remote section. Code -1 uses filter_remote, and every other
    // code uses "Remote Rule".
    const std::string remoteSection = rule.clientCode == -1 ? "filter_remote" : "Remote Rule";
    EXPECT_EQ(sectionLines(document, remoteSection), rule.remote);
}

// The lambda makes each case name the test name, so the names must stay unique and made of letters
// and digits only.
INSTANTIATE_TEST_SUITE_P(Clients, IniRulesTest, testing::ValuesIn(ruleCases),
                         [](const testing::TestParamInfo<RuleCase> &info) { return info.param.name; });

TEST(IniRules, LimitIsCheckedWhenTheCountIsAboveIt)
{
    // Five expanded DOMAIN rules, then MATCH, which becomes FINAL.
    const std::vector<RulesetContent> rulesets = {
        localFile("DIRECT", "DOMAIN,a\nDOMAIN,b\nDOMAIN,c\nDOMAIN,d\nDOMAIN,e\n"), inlineRule("Proxy", "MATCH")};
    IniDocument document;
    // With a limit of 2, three lines are written: the count is checked after each rule and writing
    // stops once it is above the limit (a gives 1, b gives 2, c gives 3, which is above 2). FINAL
    // is never reached.
    appendIniRules(document, rulesets, 4, true, "", 2);
    EXPECT_EQ(sectionLines(document, "Rule"), (Lines{"DOMAIN,a,DIRECT", "DOMAIN,b,DIRECT", "DOMAIN,c,DIRECT"}));
    IniDocument unlimited;
    appendIniRules(unlimited, rulesets, 4, true, "", 0);
    // With no limit, all five rules plus FINAL give six lines.
    EXPECT_EQ(sectionLines(unlimited, "Rule").size(), 6u);
}

TEST(IniRules, OverwriteDecidesWhetherTheBaseRulesStay)
{
    for (bool overwrite : {false, true}) {
        IniDocument document;
        // Keeps bare lines such as "host, a.test, proxy" from the parsed base, so they can be seen
        // after the call.
        document.keepBareLines = true;
        ASSERT_EQ(document.parse("[filter_local]\nhost, a.test, proxy\n[filter_remote]\nhttps://x/y\n"), 0);
        // With overwrite on, both filter_local and filter_remote are emptied before writing. With
        // it off, the new rules follow the base lines and the remote section keeps its line.
        appendIniRules(document, {inlineRule("Proxy", "MATCH")}, -1, overwrite, "", 0);
        EXPECT_EQ(sectionLines(document, "filter_local"),
                  overwrite ? Lines{"FINAL,Proxy"} : (Lines{"host, a.test, proxy", "FINAL,Proxy"}));
        EXPECT_EQ(sectionLines(document, "filter_remote"), overwrite ? Lines{} : Lines{"https://x/y"});
    }
}

TEST(IniRules, EmptyRuleSetsAreReportedAndSkipped)
{
    // A url made of a format prefix alone loads with no path and no text:
    // an empty rule set for every client, never a failed request.
    std::vector<RulesetContent> rulesets;
    // The url "quanx:" loads as a single entry whose path and text are both empty.
    refreshRulesets({{"Proxy", "quanx:", 86400}}, rulesets, RulesetLoadSettings());
    ASSERT_EQ(rulesets.size(), 1u);
    rulesets.push_back(localFile("DIRECT", ""));
    rulesets.push_back(inlineRule("Proxy", "MATCH"));
    // Every client code must skip both empty rule sets and write only FINAL into its current
    // section.
    for (int32_t clientCode : {0, -1, -2, -3, -4, 2, 4}) {
        IniDocument document;
        CaptureStderr captured;
        appendIniRules(document, rulesets, clientCode, true, "", 0);
        captured.restore();
        EXPECT_EQ(sectionLines(document, document.currentSection), Lines{"FINAL,Proxy"}) << clientCode;
        const Lines logs = logTexts(captured.text());
        // The first warning belongs to the "quanx:" set, whose empty path is shown as ''.
        EXPECT_EQ(logs.front(), "[WARN] Failed to fetch ruleset or ruleset is empty: ''!") << clientCode;
    }
}

TEST(IniRules, LinkLinesDoNotWaitForTheText)
{
    // A link rule set with no update interval.
    RulesetContent pending = link("Proxy", "https://r.example/a.list", RulesetFormat::Surge, "");
    {
        // Reading this text throws: the promise is gone without a value.
        std::promise<std::string> never;
        // The future's promise dies without a value, so reading the text would throw. The expected
        // RULE-SET line shows that a link line is written without reading its text.
        pending.text = never.get_future().share();
    }
    IniDocument document;
    appendIniRules(document, {pending}, 4, true, "", 0);
    EXPECT_EQ(sectionLines(document, "Rule"), Lines{"RULE-SET,https://r.example/a.list,Proxy"});
}

} // namespace
