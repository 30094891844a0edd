/*
 * Checks writeServedRuleset, which merges loaded rule sets into one list in the form a client
 * expects. The forms are a Surge list, Quantumult X rules tagged with the group, three Clash
 * rule-provider payloads, and a bare domain list. The served helpers call it with group G and
 * expect success. A line table pins down per-line conversion; the remaining tests cover ordering,
 * inline rules, other source formats, YAML quoting checked by reading the output back, and the
 * all-empty failure.
 */
#include "generator/rules/served_ruleset.h"

#include "support/loaded_ruleset.h"
#include "support/yaml_read_back.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

std::string served(const std::vector<RulesetContent> &rulesets, ServedRulesetType type, const std::string &group = "G")
{
    std::string output;
    EXPECT_TRUE(writeServedRuleset(rulesets, type, group, output));
    return output;
}

std::string served(const std::string &text, ServedRulesetType type)
{
    return served({loadedRuleset("ruleset", text)}, type);
}

struct LineCase
{
    const char *name;
    ServedRulesetType type;
    std::string input;
    // What follows the head ("payload:\n" for the Clash types).
    std::string expected;
};

void PrintTo(const LineCase &row, std::ostream *out)
{
    *out << row.name;
}

class ServedLine : public testing::TestWithParam<LineCase>
{
};

TEST_P(ServedLine, BecomesTheClientsLine)
{
    const LineCase &row = GetParam();
    // The three Clash provider types start their output with a payload: line before the items; the
    // other types have no head.
    const bool clash = row.type == ServedRulesetType::ClashDomain || row.type == ServedRulesetType::ClashIpcidr ||
                       row.type == ServedRulesetType::ClashClassical;
    EXPECT_EQ(served(row.input, row.type), (clash ? "payload:\n" : "") + row.expected);
}

// When a type keeps none of the lines, it writes one quoted placeholder item without a final line
// feed. Quantumult X puts the group after the second field, so no-resolve follows the group. In
// quoted values, single quotes are doubled, and a carriage return makes the value double-quoted
// with \r. Classical lines holding ": " or " #" are quoted. Provider types leave out lines that
// are not UTF-8, while the domain list copies their bytes unchanged.
const LineCase lineCases[] = {
    {"SurgeCutsComment", ServedRulesetType::SurgeList, "DOMAIN,a.b // note\n", "DOMAIN,a.b\n"},
    {"SurgeKeepsUrlRegexSlashes", ServedRulesetType::SurgeList, "URL-REGEX,^https?://ads\\.test/\n",
     "URL-REGEX,^https?://ads\\.test/\n"},
    {"SurgeDropsCommentsBlanksAndForeignKeywords", ServedRulesetType::SurgeList,
     "# head\n\n// note\nDOMAIN,a.b\nHOSTNAME,x\n;x\n", "DOMAIN,a.b\n"},
    {"SurgeLosesCarriageReturn", ServedRulesetType::SurgeList, "DOMAIN,a.b\r\nGEOIP,CN\r\n", "DOMAIN,a.b\nGEOIP,CN\n"},
    {"QuantumultXMovesNoResolveBehindGroup", ServedRulesetType::QuantumultX, "IP-CIDR,10.0.0.0/8,no-resolve\n",
     "IP-CIDR,10.0.0.0/8,G,no-resolve\n"},
    {"QuantumultXRenamesIpv6Ranges", ServedRulesetType::QuantumultX, "IP-CIDR6,2001:db8::/32\n",
     "IP6-CIDR,2001:db8::/32,G\n"},
    {"QuantumultXDropsMiddleFields", ServedRulesetType::QuantumultX, "DOMAIN-SUFFIX,a.b,x,y\n",
     "DOMAIN-SUFFIX,a.b,G\n"},
    {"DomainProviderMarksSuffixes", ServedRulesetType::ClashDomain,
     "DOMAIN-SUFFIX,a.b\nDOMAIN,c.d\nDOMAIN-KEYWORD,e\nIP-CIDR,1.1.1.0/24\n", "  - '+.a.b'\n  - 'c.d'\n"},
    {"DomainProviderPlaceholder", ServedRulesetType::ClashDomain, "DOMAIN-KEYWORD,e\n", "  - '--placeholder--'"},
    {"IpcidrProviderTakesBothFamilies", ServedRulesetType::ClashIpcidr,
     "IP-CIDR,1.1.1.0/24,no-resolve\nIP-CIDR6,2001:db8::/32\nDOMAIN,a.b\n", "  - '1.1.1.0/24'\n  - '2001:db8::/32'\n"},
    {"IpcidrProviderPlaceholder", ServedRulesetType::ClashIpcidr, "DOMAIN,a.b\n", "  - '0.0.0.0/32'"},
    {"DomainListHasValuesOnly", ServedRulesetType::DomainList, "DOMAIN-SUFFIX,a.b\nDOMAIN,c.d,extra\nGEOIP,CN\n",
     "a.b\nc.d\n"},
    {"DomainListWithoutDomainsIsEmpty", ServedRulesetType::DomainList, "GEOIP,CN\n", ""},
    {"ClassicalListsClashRules", ServedRulesetType::ClashClassical, "GEOIP,CN\nUSER-AGENT,x\nDST-PORT,443\n",
     "  - GEOIP,CN\n  - DST-PORT,443\n"},
    {"ClassicalPlaceholder", ServedRulesetType::ClashClassical, "USER-AGENT,x\n", "  - 'DOMAIN,--placeholder--'"},
    {"DomainProviderDoublesSingleQuotes", ServedRulesetType::ClashDomain, "DOMAIN-SUFFIX,it's.test\nDOMAIN,c.d\n",
     "  - '+.it''s.test'\n  - 'c.d'\n"},
    {"IpcidrProviderDoublesSingleQuotes", ServedRulesetType::ClashIpcidr, "IP-CIDR,1.1.1.0/24'\n",
     "  - '1.1.1.0/24'''\n"},
    {"ProviderValueWithLineBreakIsDoubleQuoted", ServedRulesetType::ClashDomain, "DOMAIN,x'\r  - 'y\n",
     "  - \"x'\\r  - 'y\"\n"},
    {"ClassicalQuotesLinesThatReadBackOtherwise", ServedRulesetType::ClashClassical,
     "DOMAIN,a: b\nDOMAIN,a #b\nGEOIP,CN\n", "  - \"DOMAIN,a: b\"\n  - \"DOMAIN,a #b\"\n  - GEOIP,CN\n"},
    {"DomainProviderLeavesOutLinesThatAreNotUtf8", ServedRulesetType::ClashDomain, "DOMAIN,a\xff.test\nDOMAIN,c.d\n",
     "  - 'c.d'\n"},
    {"ClassicalLeavesOutLinesThatAreNotUtf8", ServedRulesetType::ClashClassical, "DOMAIN,\xc3(\n",
     "  - 'DOMAIN,--placeholder--'"},
    {"DomainListKeepsBytesAsTheyAre", ServedRulesetType::DomainList, "DOMAIN,a\xff'.test\n", "a\xff'.test\n"},
    {"CarriageReturnsAloneSeparateLines", ServedRulesetType::DomainList, "DOMAIN,a.b\rDOMAIN,c.d\r", "a.b\nc.d\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ServedLine, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

TEST(ServedRuleset, RuleSetsFollowInOrderWithoutRunningTogether)
{
    // The first text lacks its final line feed.
    const std::vector<RulesetContent> rulesets = {loadedRuleset("a", "DOMAIN,a.test"),
                                                  loadedRuleset("b", "DOMAIN,b.test\n")};
    // Unless a line break is added after a text that lacks one, a.test and the next rule would run
    // together into one line.
    EXPECT_EQ(served(rulesets, ServedRulesetType::SurgeList), "DOMAIN,a.test\nDOMAIN,b.test\n");
}

TEST(ServedRuleset, InlineRulesAppearInEveryType)
{
    const std::vector<RulesetContent> rulesets = {inlineRule("ruleset", "DOMAIN-SUFFIX,in.test"),
                                                  inlineRule("ruleset", "IP-CIDR,10.0.0.0/8,no-resolve"),
                                                  inlineRule("ruleset", "FINAL")};
    // Inline rules go through the same conversion: FINAL gets the group in Quantumult X and
    // becomes MATCH in the classical list. The domain types keep only the DOMAIN-SUFFIX value, and
    // the ipcidr provider keeps only the range.
    EXPECT_EQ(served(rulesets, ServedRulesetType::SurgeList),
              "DOMAIN-SUFFIX,in.test\nIP-CIDR,10.0.0.0/8,no-resolve\nFINAL\n");
    EXPECT_EQ(served(rulesets, ServedRulesetType::QuantumultX),
              "DOMAIN-SUFFIX,in.test,G\nIP-CIDR,10.0.0.0/8,G,no-resolve\nFINAL,G\n");
    EXPECT_EQ(served(rulesets, ServedRulesetType::ClashDomain), "payload:\n  - '+.in.test'\n");
    EXPECT_EQ(served(rulesets, ServedRulesetType::ClashIpcidr), "payload:\n  - '10.0.0.0/8'\n");
    EXPECT_EQ(served(rulesets, ServedRulesetType::DomainList), "in.test\n");
    EXPECT_EQ(served(rulesets, ServedRulesetType::ClashClassical),
              "payload:\n  - DOMAIN-SUFFIX,in.test\n  - IP-CIDR,10.0.0.0/8,no-resolve\n  - MATCH\n");
}

TEST(ServedRuleset, OtherFormatsAreNormalisedFirst)
{
    const std::vector<RulesetContent> rulesets = {
        loadedRuleset("q", "host-suffix, q.test, Proxy\n", RulesetFormat::Quanx),
        loadedRuleset("c", "payload:\n  - '+.c.test'\n", RulesetFormat::ClashDomain)};
    // The Quantumult X line loses its policy and the +. item becomes DOMAIN-SUFFIX before the
    // Surge list is written.
    EXPECT_EQ(served(rulesets, ServedRulesetType::SurgeList), "DOMAIN-SUFFIX,q.test\nDOMAIN-SUFFIX,c.test\n");
}

// Every rule the Clash providers keep comes back from an independent YAML
// reader exactly as the rule set held it, whatever quotes, indicators or
// line breaks it holds; lines that are not UTF-8 are left out.
TEST(ServedRuleset, ClashProvidersReadBackValueForValue)
{
    // Each value goes in three ways: as a DOMAIN rule, as an IP-CIDR rule with no-resolve, and as
    // a classical DOMAIN rule. The first two must read back as exactly these values, so the ipcidr
    // provider must drop no-resolve. The third must read back as the full rule list.
    const std::vector<std::string> values = {"it's.test",
                                             "''",
                                             "x'\r  - 'injected: 1",
                                             "tab\there",
                                             "a: b",
                                             "a #b",
                                             "bell\x07",
                                             "\xc3\xbcn\xc3\xaf"
                                             "code.test",
                                             " lead",
                                             "trail ",
                                             "'",
                                             "\"dq\"\\"};
    const std::string notUtf8 = "a\xc0\xaf.test";
    std::string domains;
    std::string ranges;
    std::vector<std::string> rules = {"DOMAIN-SUFFIX,[x]", "PROCESS-NAME,&a *b", "DST-PORT,443"};
    for (const std::string &value : values) {
        domains += "DOMAIN," + value + "\n";
        ranges += "IP-CIDR," + value + ",no-resolve\n";
        rules.push_back("DOMAIN," + value);
    }
    std::string classical;
    for (const std::string &rule : rules)
        classical += rule + "\n";
    // The invalid sequence is added last to each text; since no expected payload includes it, each
    // provider must skip that line.
    domains += "DOMAIN," + notUtf8 + "\n";
    ranges += "IP-CIDR," + notUtf8 + "\n";
    classical += "DOMAIN," + notUtf8 + "\n";

    // jsonList renders the expected values as a JSON array, which is compared with the served YAML
    // once yamlReadBackAsJson has parsed it and written it as JSON.
    const std::string payload = "{\"payload\":" + jsonList(values) + "}";
    EXPECT_EQ(yamlReadBackAsJson(served(domains, ServedRulesetType::ClashDomain)), payload);
    EXPECT_EQ(yamlReadBackAsJson(served(ranges, ServedRulesetType::ClashIpcidr)), payload);
    EXPECT_EQ(yamlReadBackAsJson(served(classical, ServedRulesetType::ClashClassical)),
              "{\"payload\":" + jsonList(rules) + "}");
}

TEST(ServedRuleset, AllTextsEmptyIsAFailure)
{
    std::string output = "old";
    // Two empty texts make the call fail, and the output, which held "old" beforehand, is cleared
    // rather than left as it was.
    EXPECT_FALSE(writeServedRuleset({loadedRuleset("a", ""), loadedRuleset("b", "")}, ServedRulesetType::ClashDomain,
                                    "", output));
    EXPECT_EQ(output, "");
    // One readable rule set is enough.
    EXPECT_EQ(served({loadedRuleset("a", ""), loadedRuleset("b", "GEOIP,CN\n")}, ServedRulesetType::SurgeList),
              "GEOIP,CN\n");
}

} // namespace
