/*
 * Tests the line parsers for rule sets, proxy groups, regex rules and scheduled tasks, feeding
 * each one a single line at a time from a table of cases. The describe helpers flatten each result
 * into one string, so a whole record compares in one assertion and a failure prints the line that
 * caused it. An empty expected string marks a line the parser must drop.
 */
#include "config/config_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "group|url|interval" per record, so a whole result compares in one line.
std::string describe(const std::vector<RulesetConfig> &rulesets)
{
    std::string text;
    // The separator goes only between records, so an empty vector gives an empty string and a
    // single record gives no separator.
    for (const RulesetConfig &ruleset : rulesets)
        text +=
            (text.empty() ? "" : " ; ") + ruleset.group + "|" + ruleset.url + "|" + std::to_string(ruleset.interval);
    return text;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    // An empty list gives an empty string, so "[]" in a group's description means no rules.
    for (const std::string &item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

// "name kind [rules] {use} <url> interval/timeout/tolerance"
std::string describe(const ProxyGroupSpec &group)
{
    // The kind is printed as the enum's integer, so the expected strings rely on GroupKind's order
    // (select 0 through ssid 5 in the cases below). Reordering the enum changes every expected
    // string.
    return group.name + " " + std::to_string(static_cast<int>(group.type)) + " [" + joined(group.rule) + "] {" +
           joined(group.use) + "} <" + group.url + "> " + std::to_string(group.interval) + "/" +
           std::to_string(group.timeout) + "/" + std::to_string(group.tolerance);
}

TEST(ParseRulesetLines, ReadsGroupUrlAndInterval)
{
    struct Case
    {
        std::string line;
        std::string expected;
    };
    // When the interval is absent, 86400 is taken; text that is not a number gives 0. Only a
    // numeric last field counts as the interval, which is why "…x=1,2,7200" keeps "x=1,2" inside
    // the url.
    const Case cases[] = {
        {"Proxy,rules/proxy.list", "Proxy|rules/proxy.list|86400"},
        {"Proxy,https://example.com/a.list,3600", "Proxy|https://example.com/a.list|3600"},
        {"Proxy,https://example.com/a.list,hourly", "Proxy|https://example.com/a.list|0"},
        {"Proxy,", "Proxy||86400"},
        {",rules/a.list", "|rules/a.list|86400"},
        // An inline rule keeps every comma and ignores a trailing number.
        {"Direct,[]GEOIP,CN,no-resolve,600", "Direct|[]GEOIP,CN,no-resolve,600|86400"},
        {"Final,[]FINAL", "Final|[]FINAL|86400"},
        // A url with a comma needs an interval after it.
        {"Proxy,https://a/b?x=1,2,7200", "Proxy|https://a/b?x=1,2|7200"},
        {"Proxy,clash-domain:rules/a.yaml,86400", "Proxy|clash-domain:rules/a.yaml|86400"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(parseRulesetLines({c.line})), c.expected) << c.line;
}

TEST(ParseRulesetLines, SkipsLinesWithoutCommaAndKeepsOrder)
{
    // The line without a comma and the empty line produce no record, and the remaining records
    // keep their input order (B before A).
    EXPECT_EQ(describe(parseRulesetLines({"B,b.list", "no comma", "", "A,a.list"})), "B|b.list|86400 ; A|a.list|86400");
}

TEST(ParseGroupLines, ReadsEveryKindAndItsNumbers)
{
    struct Case
    {
        std::string line;
        std::string expected; // empty: the line is skipped
    };
    // Fields are split on backquotes as name, kind, then members. The testing kinds also take a
    // url and then "interval,timeout,tolerance". For example, "300,,50" gives 300/0/50 because the
    // empty timeout reads as 0, and a fourth number is ignored. Kind names must match exactly in
    // case and spacing.
    const Case cases[] = {
        {"Proxy`select`.*", "Proxy 0 [.*] {} <> 0/0/0"},
        {"Proxy`select`[]DIRECT`!!GROUP=US`HK", "Proxy 0 [[]DIRECT,!!GROUP=US,HK] {} <> 0/0/0"},
        {"Auto`url-test`.*`http://t.example/gen_204`300", "Auto 1 [.*] {} <http://t.example/gen_204> 300/0/0"},
        {"Auto`url-test`.*`http://t/`300,5,50", "Auto 1 [.*] {} <http://t/> 300/5/50"},
        {"Auto`url-test`.*`http://t/`300,,50", "Auto 1 [.*] {} <http://t/> 300/0/50"},
        {"Auto`url-test`.*`http://t/`300,5,50,99", "Auto 1 [.*] {} <http://t/> 300/5/50"},
        {"Auto`url-test`.*`http://t/`soon", "Auto 1 [.*] {} <http://t/> 0/0/0"},
        {"Back`fallback`A`B`http://t/`60", "Back 2 [A,B] {} <http://t/> 60/0/0"},
        {"Bal`load-balance`A`http://t/`60", "Bal 3 [A] {} <http://t/> 60/0/0"},
        {"Chain`relay`A`B", "Chain 4 [A,B] {} <> 0/0/0"},
        {"Wifi`ssid`default=Proxy`home=DIRECT", "Wifi 5 [default=Proxy,home=DIRECT] {} <> 0/0/0"},
        {"P`select`!!PROVIDER=one,,two", "P 0 [] {one,two} <> 0/0/0"},
        {"P`select`A`!!PROVIDER=one`B", "P 0 [A,B] {one} <> 0/0/0"},
        // Empty fields are dropped, so two backquotes count as one.
        {"Proxy``select``.*", "Proxy 0 [.*] {} <> 0/0/0"},
        {"Proxy`select", ""},
        {"Auto`url-test`.*`http://t/", ""},
        {"Proxy`Select`.*", ""},
        {"Proxy` select`.*", ""},
        {"Proxy`round-robin`.*", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::vector<ProxyGroupSpec> groups = parseGroupLines({c.line});
        if (c.expected.empty()) {
            EXPECT_TRUE(groups.empty()) << c.line;
            continue;
        }
        // ASSERT ends this case before groups[0] is read when the count is wrong.
        ASSERT_EQ(groups.size(), 1u) << c.line;
        EXPECT_EQ(describe(groups[0]), c.expected) << c.line;
        // The line format cannot set these fields, so every parsed group carries these defaults.
        EXPECT_EQ(groups[0].strategy, LoadBalanceStrategy::ConsistentHashing);
        EXPECT_EQ(groups[0].lazy, TriState::Undef);
        EXPECT_EQ(groups[0].disable_udp, TriState::Undef);
    }
}

TEST(ParseRegexRuleLines, CutsAtTheLastDelimiterUnlessScript)
{
    struct Case
    {
        std::string line;
        std::string delimiter;
        std::string match, replace, script;
    };
    // The split happens at the last delimiter, so "a@b@c" keeps "a@b" as the match. A "script:"
    // prefix takes the rest of the line whole as the script, ignoring delimiters, and leaves match
    // and replace empty. The delimiter is passed in.
    const Case cases[] = {
        {"(?i)hong kong@HK", "@", "(?i)hong kong", "HK", ""},
        {"a@b@c", "@", "a@b", "c", ""},
        {"no delimiter", "@", "no delimiter", "", ""},
        {"ends with@", "@", "ends with", "", ""},
        {"", "@", "", "", ""},
        {"script:function rename(n){return n.a@b;}", "@", "", "", "function rename(n){return n.a@b;}"},
        {"(Japan|JP),🇯🇵", ",", "(Japan|JP)", "🇯🇵", ""},
        {"^.*?(\\d+)GB.*$|total=$1", "|", "^.*?(\\d+)GB.*$", "total=$1", ""},
        {"script:x", "|", "", "", "x"},
    };
    for (const Case &c : cases) {
        std::vector<RegexRule> rules = parseRegexRuleLines({c.line}, c.delimiter);
        // Even an empty line yields exactly one rule, with all fields empty; the other parsers
        // drop such a line instead.
        ASSERT_EQ(rules.size(), 1u) << c.line;
        EXPECT_EQ(rules[0].match, c.match) << c.line;
        EXPECT_EQ(rules[0].replace, c.replace) << c.line;
        EXPECT_EQ(rules[0].script, c.script) << c.line;
    }
}

TEST(ParseTaskLines, ReadsThreeOrFourFields)
{
    struct Case
    {
        std::string line;
        std::string expected; // "name|cron|path|timeout", empty: skipped
    };
    // Empty fields are dropped, so "``" separates just once. A timeout that is not a number reads
    // as 0, a fifth field is ignored, and fewer than three fields skip the line.
    const Case cases[] = {
        {"tick`0 */5 * * * *`scripts/tick.js`30", "tick|0 */5 * * * *|scripts/tick.js|30"},
        {"tick``@hourly`scripts/tick.js", "tick|@hourly|scripts/tick.js|0"},
        {"tick`@daily`https://s.example/t.js`later`x", "tick|@daily|https://s.example/t.js|0"},
        {"tick`@daily", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::vector<ScheduledTask> tasks = parseTaskLines({c.line});
        if (c.expected.empty()) {
            EXPECT_TRUE(tasks.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(tasks.size(), 1u) << c.line;
        EXPECT_EQ(tasks[0].name + "|" + tasks[0].cronexp + "|" + tasks[0].path + "|" + std::to_string(tasks[0].timeout),
                  c.expected);
    }
}

} // namespace
