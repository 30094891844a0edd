/*
 * Runs forEachGeneratedRule over small in-memory rule sets and checks which rules reach the
 * callback, and in what order. Each case builds its records with inlineRule or loadedRuleset and
 * picks options with surgeRules. It then compares the flattened "group|rule" strings from walk.
 * The cases cover line cleanup, the rule limit, inline detection and the expand filter.
 */
#include "generator/rules/generated_rules.h"

#include "generator/rules/ruleset_text.h"
#include "support/capture_stderr.h"
#include "support/loaded_ruleset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every rule handed over, as "group|rule" with "[]" in front of inline ones.
std::vector<std::string> walk(const std::vector<RulesetContent> &rulesets, GeneratedRuleOptions options,
                              const std::string &dropPrefix = "")
{
    std::vector<std::string> seen;
    // The callback's return value tells the walker whether the rule was written. Here it returns
    // false for a rule whose text starts with dropPrefix, and an empty dropPrefix never skips
    // anything.
    forEachGeneratedRule(rulesets, options, [&](GeneratedRule &rule) {
        if (!dropPrefix.empty() && rule.text.compare(0, dropPrefix.size(), dropPrefix) == 0)
            return false;
        seen.push_back(rule.ruleset->group + "|" + (rule.is_inline ? "[]" : "") + rule.text);
        return true;
    });
    return seen;
}

// Lines are filtered against the Surge 3 type list, so a line such as FOO,bar is dropped. A limit
// of 0 puts no cap on the rules, as the limit test shows when all four DOMAIN rules come through.
GeneratedRuleOptions surgeRules(uint32_t limit = 0)
{
    GeneratedRuleOptions options;
    options.rule_types = &surge3RuleTypes;
    options.max_allowed_rules = limit;
    return options;
}

TEST(GeneratedRules, LinesAreTrimmedFilteredAndCutAtComments)
{
    const std::vector<RulesetContent> rulesets = {
        inlineRule("Proxy", "MATCH"),
        loadedRuleset("A", "  DOMAIN,a.test  \r\n# note\n; note\n// note\n\nUSER-AGENT,x*\nFOO,bar\n"
                           "DOMAIN-SUFFIX,b.test // why\n"),
        loadedRuleset("B", "DOMAIN,c.test\rDOMAIN,d.test"),
    };
    // Blanks and the CRLF ending are trimmed. Blank lines and lines starting with #, ; or // are
    // dropped. FOO is not a Surge 3 type, " // why" is cut off, and the lone \r in B splits it
    // into two rules.
    EXPECT_EQ(walk(rulesets, surgeRules()),
              (std::vector<std::string>{"Proxy|[]MATCH", "A|DOMAIN,a.test", "A|USER-AGENT,x*", "A|DOMAIN-SUFFIX,b.test",
                                        "B|DOMAIN,c.test", "B|DOMAIN,d.test"}));
}

TEST(GeneratedRules, OnlyWrittenRulesCountTowardsTheLimit)
{
    const std::vector<RulesetContent> rulesets = {
        loadedRuleset("A", "IP-CIDR6,2001:db8::/32\nDOMAIN,a.test\nDOMAIN,b.test\nDOMAIN,c.test\n"),
        loadedRuleset("B", "DOMAIN,d.test\n"),
    };
    // The limit is passed once more rules than it were written: the dropped
    // line does not count, and the next rule set is not looked at.
    EXPECT_EQ(walk(rulesets, surgeRules(1), "IP-CIDR6"),
              (std::vector<std::string>{"A|DOMAIN,a.test", "A|DOMAIN,b.test"}));
    EXPECT_EQ(walk(rulesets, surgeRules(0), "IP-CIDR6").size(), 4u);
}

// A loaded text starting with [] comes through whole, as one inline rule with the marker removed.
// With inline_by_fetch_path the fetch path decides instead, so Fetched is read line by line and
// its [] line, being no known type, is dropped. Bare has an empty text and an empty fetch path, so
// it adds no rule in either walk, and the log reports it as failed or empty.
TEST(GeneratedRules, InlineRulesByTextOrByEmptyFetchPath)
{
    const std::vector<RulesetContent> rulesets = {
        loadedRuleset("Fetched", "[]DOMAIN,a.test\nDOMAIN,b.test"),
        inlineRule("Proxy", "FINAL"),
        loadedRuleset("Bare", "", RulesetFormat::Surge, ""),
    };
    CaptureStderr capture;
    EXPECT_EQ(walk(rulesets, surgeRules()),
              (std::vector<std::string>{"Fetched|[]DOMAIN,a.test\nDOMAIN,b.test", "Proxy|[]FINAL"}));
    GeneratedRuleOptions byPath = surgeRules();
    byPath.inline_by_fetch_path = true;
    EXPECT_EQ(walk(rulesets, byPath), (std::vector<std::string>{"Fetched|DOMAIN,b.test", "Proxy|[]FINAL"}));
    EXPECT_NE(capture.text().find("Failed to fetch ruleset or ruleset is empty: ''!"), std::string::npos)
        << capture.text();
}

TEST(GeneratedRules, RuleSetsTheWriterHandlesAreNotExpanded)
{
    const std::vector<RulesetContent> rulesets = {loadedRuleset("A", "DOMAIN,a.test\n", RulesetFormat::Surge, "a"),
                                                  loadedRuleset("B", "DOMAIN,b.test\n", RulesetFormat::Surge, "b")};
    GeneratedRuleOptions options = surgeRules();
    // Returning false for a rule set leaves it to the writer, so none of A's rules reach the
    // callback.
    options.expand = [](const RulesetContent &ruleset) { return ruleset.fetch_path != "a"; };
    EXPECT_EQ(walk(rulesets, options), std::vector<std::string>{"B|DOMAIN,b.test"});
}

} // namespace
