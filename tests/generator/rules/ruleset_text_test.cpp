/*
 * Tests the rule set text helpers. normalizeRuleset rewrites Clash payload documents and
 * Quantumult X lists into Surge rule lines. The per-client rule type lists are checked through
 * beginsWithRuleType, and reorderRuleFields is tested together with hasThreeCommas. Normalisation
 * runs as a parameterised table whose rows are named by their name field; the other two tests loop
 * over expected pairs.
 */
#include "generator/rules/ruleset_text.h"

#include "common/regex.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NormaliseCase
{
    const char *name;
    RulesetFormat format;
    std::string text;
    std::string expected;
};

// Lets gtest print a failing row by its name instead of by its raw bytes.
void PrintTo(const NormaliseCase &row, std::ostream *out)
{
    *out << row.name;
}

class NormalizeRuleset : public testing::TestWithParam<NormaliseCase>
{
};

TEST_P(NormalizeRuleset, GivesSurgeLines)
{
    EXPECT_EQ(normalizeRuleset(GetParam().text, GetParam().format), GetParam().expected);
}

const std::string domainPayload = "payload:\n"
                                  "  - '.a.test'\n"
                                  "  - 'b.test'\n"
                                  "  - '+.c.test'\n"
                                  "  - '.d.*'\n"
                                  "  - '1.2.3.0/24'\n"
                                  "  - '2001:db8::/32'\n"
                                  "# note\n";
// The expected form of domainPayload. The payload: header becomes an empty first line, and . or +.
// prefixes become DOMAIN-SUFFIX while a bare name becomes DOMAIN. A trailing .* gives
// DOMAIN-KEYWORD on what is left, address ranges become IP-CIDR or IP-CIDR6, and the # line stays.
const std::string domainRules = "\nDOMAIN-SUFFIX,a.test\nDOMAIN,b.test\nDOMAIN-SUFFIX,c.test\nDOMAIN-KEYWORD,d\n"
                                "IP-CIDR,1.2.3.0/24\nIP-CIDR6,2001:db8::/32\n# note\n";

// The format given for a row is only a hint. Quanx and ClashIpcidr texts with a payload header are
// read like ClashDomain, while a ClashDomain text without one is read as Quantumult X. In
// Quantumult X lists, geoip and final lines are left untouched.
const NormaliseCase normaliseCases[] = {
    {"SurgeKeepsEvenAPayloadDocument", RulesetFormat::Surge, domainPayload, domainPayload},
    {"DomainPayloadBecomesRules", RulesetFormat::ClashDomain, domainPayload, domainRules},
    {"IpcidrPayloadReadsLikeDomainPayload", RulesetFormat::ClashIpcidr, domainPayload, domainRules},
    {"QuanxWithPayloadHeaderReadsLikeDomainPayload", RulesetFormat::Quanx, domainPayload, domainRules},
    {"ClassicPayloadLosesHeaderAndDashesOnly", RulesetFormat::ClashClassic,
     "payload:\n  - DOMAIN-SUFFIX,a.test\n  - 'IP-CIDR,10.0.0.0/8,no-resolve'\n  - \"GEOIP,CN\"\n",
     "\nDOMAIN-SUFFIX,a.test\nIP-CIDR,10.0.0.0/8,no-resolve\nGEOIP,CN\n"},
    {"BlankLinesBetweenItemsVanish", RulesetFormat::ClashDomain, "payload:\n  - a.test\n\n\n  - b.test\n",
     "\nDOMAIN,a.test\nDOMAIN,b.test\n"},
    {"UnmatchedQuoteIsKept", RulesetFormat::ClashDomain, "payload:\n  - 'a.test\n  - \"b.test'\n",
     "\nDOMAIN,'a.test\nDOMAIN,\"b.test'\n"},
    {"CommentAfterDoubleSlashIsCut", RulesetFormat::ClashDomain, "payload:\n  - .e.test // old\n",
     "\nDOMAIN-SUFFIX,e.test\n"},
    // "//" starts a comment only at the start or after a blank or a tab.
    {"DoubleSlashInsideAValueStays", RulesetFormat::ClashDomain, "payload:\n  - 'a.test//b'\n  - '.c.test\t// x'\n",
     "\nIP-CIDR6,a.test//b\nDOMAIN-SUFFIX,c.test\n"},
    {"RepeatedWildcardEndsMakeOneKeyword", RulesetFormat::ClashDomain, "payload:\n  - '+.e.*.*'\n  - '.*'\n",
     "\nDOMAIN-KEYWORD,e\nDOMAIN-KEYWORD,\n"},
    {"SemicolonCommentStays", RulesetFormat::ClashDomain, "payload:\n  - a.test\n; end\n", "\nDOMAIN,a.test\n; end\n"},
    {"CrLfLinesLoseTheirCarriageReturn", RulesetFormat::ClashDomain, "payload:\r\n  - a.test\r\n  - .b.test\r\n",
     "\nDOMAIN,a.test\nDOMAIN-SUFFIX,b.test\n"},
    // A line of blanks after the items would otherwise become "DOMAIN,   ".
    {"BlankOnlyLineGivesNoRule", RulesetFormat::ClashDomain, "payload:\n  - a.test\n   \n\t\n",
     "\nDOMAIN,a.test\n\n\n"},
    {"QuantumultXListLosesPolicies", RulesetFormat::Quanx,
     "host-suffix, f.test, Proxy\nHOST-KEYWORD,g,reject\nhost, h.test, direct\nip6-cidr, 2001:db8::/32, Proxy\n"
     "ip-cidr, 10.0.0.0/8, direct,no-resolve\nuser-agent, App*, proxy\ngeoip, cn, Proxy\nfinal, Proxy\n",
     "DOMAIN-SUFFIX,f.test\nDOMAIN-KEYWORD,g\nDOMAIN,h.test\nIP-CIDR6,2001:db8::/32\n"
     "IP-CIDR,10.0.0.0/8,no-resolve\nUSER-AGENT,App*\ngeoip, cn, Proxy\nfinal, Proxy\n"},
    {"DomainListWithoutHeaderIsReadAsQuantumultX", RulesetFormat::ClashDomain, "host, a.test, proxy\n.b.test\n",
     "DOMAIN,a.test\n.b.test\n"},
    {"QuantumultXLineWithoutPolicyStays", RulesetFormat::Quanx, "host-suffix, a.test\n", "DOMAIN-suffix, a.test\n"},
};

std::string normaliseCaseName(const testing::TestParamInfo<NormaliseCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, NormalizeRuleset, testing::ValuesIn(normaliseCases), normaliseCaseName);

TEST(RuleTypes, KeywordTestIsAPrefixTest)
{
    // Counts of each client's accepted rule types; a line passes only if it begins with one of the
    // entries in the list it is tested against.
    EXPECT_EQ(clashRuleTypes.size(), 12u);
    EXPECT_EQ(surge2RuleTypes.size(), 15u);
    EXPECT_EQ(surge3RuleTypes.size(), 18u);
    EXPECT_EQ(quantumultRuleTypes.size(), 12u);
    EXPECT_EQ(surfboardRuleTypes.size(), 13u);

    struct Case
    {
        std::string line;
        const std::vector<std::string> *types;
        bool passes;
    };
    // Matching is a case-sensitive prefix test. DOMAIN-SET passes Clash through DOMAIN, while
    // lowercase domain and the empty line fail. Of the lists tried, AND passes only the Surge 3
    // one.
    const Case cases[] = {
        {"DOMAIN-SUFFIX,a.test", &clashRuleTypes, true},
        {"DST-PORT,443", &clashRuleTypes, true},
        {"PROCESS-NAME,app", &clashRuleTypes, true},
        {"USER-AGENT,App*", &clashRuleTypes, false},
        {"URL-REGEX,^http://a", &clashRuleTypes, false},
        {"AND,((DOMAIN,a.test),(DST-PORT,443))", &clashRuleTypes, false},
        {"AND,((DOMAIN,a.test),(DST-PORT,443))", &surge3RuleTypes, true},
        {"AND,((DOMAIN,a.test),(DST-PORT,443))", &surge2RuleTypes, false},
        {"DOMAIN-SET,https://a.test/list", &clashRuleTypes, true},
        {"IP-CIDR6,2001:db8::/32", &quantumultRuleTypes, true},
        {"HOST-SUFFIX,a.test", &quantumultRuleTypes, true},
        {"USER-AGENT,App*", &surfboardRuleTypes, false},
        {"domain,a.test", &clashRuleTypes, false},
        {"", &clashRuleTypes, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(beginsWithRuleType(c.line, *c.types), c.passes) << c.line;
}

TEST(RuleReorder, MovesTheLastFieldAfterTheSecondLikeThePattern)
{
    // Example: in A,B,c,d,G the first two fields A,B stay, the last field ,G moves up and ,c,d
    // follows, giving A,B,G,c,d. Lines with fewer than three commas, such as X,Y,G, are left
    // alone, and each line of a multi-line text is handled on its own.
    const std::pair<std::string, std::string> cases[] = {
        {"IP-CIDR,10.0.0.0/8,no-resolve,DIRECT", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {"DOMAIN,a.test,DIRECT", "DOMAIN,a.test,DIRECT"},
        {"A,B,c,d,G", "A,B,G,c,d"},
        {"A,,c,G", "A,,G,c"},
        {",,,", ",,,"},
        {"A,B,c,G\nX,Y,G", "A,B,G,c\nX,Y,G"},
        {"A,B\nc,d,e,G\n", "A,B\nc,d,G,e\n"},
        {"A,B,c\r,G", "A,B,G,c\r"},
        {"", ""},
    };
    for (const auto &[rule, reordered] : cases) {
        EXPECT_EQ(reorderRuleFields(rule), reordered) << rule;
        // Each case is also checked against the regex it mirrors: the lazy first group takes the
        // first two fields and the last comma splits off the final field.
        EXPECT_EQ(reorderRuleFields(rule), regexReplace(rule, "^(.*?,.*?)(,.*)(,.*)$", "$1$3$2")) << rule;
    }
    // Three commas count even with empty fields between them; two are not enough.
    EXPECT_TRUE(hasThreeCommas("a,b,c,d"));
    EXPECT_TRUE(hasThreeCommas(",,,"));
    EXPECT_FALSE(hasThreeCommas("a,b,c"));
}

} // namespace
