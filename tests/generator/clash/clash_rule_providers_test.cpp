/*
 * Checks the rule-provider writer: each test loads a base document, calls
 * writeClashProviderEntries with rule sets and the service prefix, emits the document and reads it
 * back through an independent reader as JSON. entries() turns each rule-providers item into one
 * line of text, decoding the service link so that the expected lines show the original source, and
 * rules() lists the rules block. The three flags after the prefix are script mode, overwrite of
 * the base's rules, and classic rules, in the order the writer tests' callback names them. In
 * script mode the returned facts are checked as well, and fileBaseName, which names the entries,
 * has its own cases.
 */
#include "generator/clash/clash_rule_providers.h"

#include "common/base64.h"
#include "generator/clash/yaml_emit.h"
#include "support/capture_stderr.h"
#include "support/loaded_ruleset.h"
#include "support/log_texts.h"
#include "support/yaml_read_back.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string prefix = "http://svc.test:25500";

RulesetContent configured(const std::string &group, const std::string &configuredUrl, const std::string &text,
                          RulesetFormat format, int32_t interval = 86400)
{
    const size_t colon = configuredUrl.find(':');
    const bool prefixed = format != RulesetFormat::Surge;
    RulesetContent ruleset =
        loadedRuleset(group, text, format, prefixed ? configuredUrl.substr(colon + 1) : configuredUrl);
    ruleset.configured_url = configuredUrl;
    ruleset.refresh_interval = interval;
    return ruleset;
}

// The emitted document as an independent reader sees it.
rapidjson::Document readBack(const YAML::Node &document)
{
    // Emits with the writer's own emitter, then parses with a second reader. A parse error is a
    // non-fatal failure, so the document is still returned and the caller's checks report the
    // rest.
    const std::string json = yamlReadBackAsJson(emitYaml(document));
    rapidjson::Document out;
    out.Parse(json.c_str());
    EXPECT_FALSE(out.HasParseError()) << json;
    return out;
}

// One provider entry as "behavior type=<n> <decoded source> path interval",
// the source decoded from the link the client is given.
std::string describeEntry(const std::string &name, const rapidjson::Value &entry)
{
    std::string keys;
    for (const auto &member : entry.GetObject())
        keys += std::string(keys.empty() ? "" : ",") + member.name.GetString();
    // The keys must come in this order, and interval is the only optional one.
    EXPECT_EQ(keys, entry.HasMember("interval") ? "type,behavior,url,path,interval" : "type,behavior,url,path") << name;
    EXPECT_STREQ(entry["type"].GetString(), "http");
    std::string url = entry["url"].GetString();
    std::string link = url;
    const std::string servicePart = prefix + "/getruleset?type=";
    if (url.compare(0, servicePart.size(), servicePart) == 0) {
        const size_t argument = url.find("&url=");
        // + 5 skips "&url=" itself.
        link = "type=" + url.substr(servicePart.size(), argument - servicePart.size()) + " " +
               base64UrlDecode(url.substr(argument + 5));
    }
    std::string out = std::string(entry["behavior"].GetString()) + " " + link + " " + entry["path"].GetString();
    if (entry.HasMember("interval"))
        out += " " + std::to_string(entry["interval"].GetInt());
    return out;
}

std::vector<std::string> entries(const rapidjson::Value &document)
{
    std::vector<std::string> out;
    // A document with no rule-providers gives no lines instead of failing.
    if (!document.HasMember("rule-providers"))
        return out;
    for (const auto &member : document["rule-providers"].GetObject())
        out.push_back(std::string(member.name.GetString()) + ": " +
                      describeEntry(member.name.GetString(), member.value));
    return out;
}

std::vector<std::string> rules(const rapidjson::Value &document)
{
    std::vector<std::string> out;
    // The document must hold a rules list of texts; every test that calls this writes one.
    for (const auto &item : document["rules"].GetArray())
        out.push_back(item.GetString());
    return out;
}

TEST(FileBaseName, CutsDirectoryAndExtension)
{
    // The directory is cut at either kind of slash, and so is a query after the name. Only the
    // last extension is dropped, a dot inside a directory name does not count, and an empty path
    // stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"rules/lan.list", "lan"},
        {"rules.list", "rules"},
        {"a.b/c", "c"},
        {"https://r.test/sets/media.list?v=2", "media"},
        {"C:\\rules\\ads.yaml", "ads"},
        {"dir/archive.tar.gz", "archive.tar"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(fileBaseName(path), name) << path;
}

TEST(ClashProviderEntries, ManagedPrefixGivesProvidersAndTheirRules)
{
    // Captures stderr so that the single warning can be compared at the end.
    CaptureStderr capture;
    // The first lan.list mixes a comment line, a domain rule, an IP rule and a keyword with a
    // trailing "// note". It is split into a domain entry and an ipcidr entry, and the keyword is
    // kept as an inline rule without the note.
    const std::vector<RulesetContent> rulesets = {
        configured("Direct", "https://r.test/lan.list",
                   "# lan\nDOMAIN-SUFFIX,local\nIP-CIDR,192.168.0.0/16,no-resolve\nDOMAIN-KEYWORD,lan // note\n",
                   RulesetFormat::Surge),
        // Only lines of other kinds: a classical entry and no rule.
        configured("Proxy", "https://r.test/other/lan.list", "USER-AGENT,App*\r\n", RulesetFormat::Surge, 0),
        configured("Reject", "clash-domain:https://r.test/ads.yaml", "", RulesetFormat::ClashDomain, 0),
        configured("Proxy", "quanx:https://r.test/q.list", "ip-cidr, 1.1.1.0/24, Proxy\n", RulesetFormat::Quanx, 3600),
        // A failed download and a path that is neither a file nor a link:
        // left out, and the names after them are not affected.
        configured("Proxy", "https://r.test/gone.list", "", RulesetFormat::Surge),
        configured("Proxy", "missing/none.list", "DOMAIN,x.test\n", RulesetFormat::Surge),
        configured("Proxy", "clash-classic:https://r.test/lan.yaml", "", RulesetFormat::ClashClassic),
        inlineRule("Direct", "IP-CIDR,10.0.0.0/8,no-resolve"),
        inlineRule("Proxy", "FINAL"),
    };
    // The fifth argument, overwrite, is true, so the base's own "DOMAIN,own.test,DIRECT" is not
    // among the expected rules.
    YAML::Node document = YAML::Load("mode: rule\nrules:\n  - DOMAIN,own.test,DIRECT\n");
    writeClashProviderEntries(document, rulesets, prefix, false, true, false);
    const rapidjson::Document back = readBack(document);

    // Names count the uses of each file base name. The first lan.list takes "lan" and writes it as
    // lan_domain and lan_ipcidr, the next lan.list gets "lan_2", and the clash-classic lan.yaml
    // gets "lan_3"; the failed download and the path that is neither file nor link take no name.
    // Entries built with an interval of 0 carry no interval.
    const std::vector<std::string> expectedEntries = {
        "lan_domain: domain type=3 https://r.test/lan.list ./providers/rule-provider_lan_domain.yaml 86400",
        "lan_ipcidr: ipcidr type=4 https://r.test/lan.list ./providers/rule-provider_lan_ipcidr.yaml 86400",
        "lan_2: classical type=6 https://r.test/other/lan.list ./providers/rule-provider_lan_2.yaml",
        "ads: domain https://r.test/ads.yaml ./providers/rule-provider_ads.yaml",
        "q_ipcidr: ipcidr type=4 quanx:https://r.test/q.list ./providers/rule-provider_q_ipcidr.yaml 3600",
        "lan_3: classical https://r.test/lan.yaml ./providers/rule-provider_lan_3.yaml 86400",
    };
    EXPECT_EQ(entries(back), expectedEntries);
    // The kept keyword comes first, then one RULE-SET per entry in order. lan_2 has an entry but
    // no rule, because its only line is USER-AGENT. The inline IP-CIDR gets its group before
    // no-resolve, and FINAL becomes MATCH.
    const std::vector<std::string> expectedRules = {
        "DOMAIN-KEYWORD,lan,Direct",
        "RULE-SET,lan_domain,Direct",
        "RULE-SET,lan_ipcidr,Direct",
        "RULE-SET,ads,Reject",
        "RULE-SET,q_ipcidr,Proxy",
        "RULE-SET,lan_3,Proxy",
        "IP-CIDR,10.0.0.0/8,Direct,no-resolve",
        "MATCH,Proxy",
    };
    EXPECT_EQ(rules(back), expectedRules);
    // Only the failed download is logged; the path that is neither file nor link is left out
    // without a log line.
    EXPECT_EQ(
        logTexts(capture.text()),
        std::vector<std::string>{"[WARN] Failed to fetch ruleset or ruleset is empty: 'https://r.test/gone.list'!"});
}

TEST(ClashProviderEntries, ClassicRulesMakeOneClassicalEntryWithoutReadingTheText)
{
    // A promise that is never fulfilled, so calling get on its future would block forever.
    std::promise<std::string> never;
    RulesetContent pending = configured("Proxy", "https://r.test/media.list", "", RulesetFormat::Surge);
    // A text that is never produced: waiting for it would hang the test.
    pending.text = never.get_future().share();
    YAML::Node document = YAML::Load("{}");
    // classic is true, so finishing at all shows that the writer never waited for the text. The
    // entry is still named from the file and linked as classical.
    writeClashProviderEntries(document, {pending}, prefix, false, true, true);
    const rapidjson::Document back = readBack(document);
    EXPECT_EQ(entries(back), std::vector<std::string>{"media: classical type=6 https://r.test/media.list "
                                                      "./providers/rule-provider_media.yaml 86400"});
    EXPECT_EQ(rules(back), std::vector<std::string>{"RULE-SET,media,Proxy"});
}

TEST(ClashProviderEntries, OwnRulesAndProvidersStayWithoutOverwrite)
{
    // The base has its own provider of type file and its own rules, one of them a quoted '1.5'.
    YAML::Node document = YAML::Load("rule-providers:\n  mine:\n    type: file\n    behavior: domain\n"
                                     "rules:\n  - RULE-SET,mine,DIRECT\n  - 'DOMAIN,1.5,DIRECT'\n");
    // With overwrite false, the own provider stays, the own rules come first with '1.5' kept as
    // the text "1.5", and the generated GEOIP rule is appended with its group.
    writeClashProviderEntries(document, {inlineRule("Proxy", "GEOIP,CN")}, prefix, false, false, false);
    const rapidjson::Document back = readBack(document);
    EXPECT_TRUE(back["rule-providers"].HasMember("mine"));
    EXPECT_EQ(rules(back), (std::vector<std::string>{"RULE-SET,mine,DIRECT", "DOMAIN,1.5,DIRECT", "GEOIP,CN,Proxy"}));
}

TEST(ClashProviderEntries, ScriptModeGathersFactsAndLeavesRules)
{
    // The second keyword would close its quotes in the script: it is kept as
    // the rule set has it, and the script writer escapes it.
    const std::vector<RulesetContent> rulesets = {
        configured("Media", "https://r.test/media.list",
                   "DOMAIN-KEYWORD,video\nDOMAIN-KEYWORD,x\"]\\n  return \"Evil\nDOMAIN-KEYWORD,tube\nDOMAIN,m.test\n",
                   RulesetFormat::Surge),
        configured("Reject", "clash-ipcidr:https://r.test/bad.yaml", "", RulesetFormat::ClashIpcidr),
        inlineRule("Direct", "GEOIP,CN"),
        inlineRule("Direct", "GEOIP,LAN"),
        inlineRule("Proxy", "DOMAIN,dropped.test"),
        inlineRule("Proxy", "MATCH"),
    };
    YAML::Node document = YAML::Load("rules:\n  - DOMAIN,own.test,DIRECT\n");
    // Script mode with overwrite true; the function returns the facts the script writer needs.
    const ClashScriptFacts facts = writeClashProviderEntries(document, rulesets, prefix, true, true, false);
    // Two rule facts, for media and bad. The inline DOMAIN rule gives no fact, the GEOIP rules
    // become routes, and MATCH gives match_group.
    ASSERT_EQ(facts.rules.size(), 2u);
    EXPECT_EQ(facts.rules[0].name, "media");
    EXPECT_EQ(facts.rules[0].keywords, (std::vector<std::string>{"video", "x\"]\\n  return \"Evil", "tube"}));
    EXPECT_TRUE(facts.rules[0].has_domain);
    EXPECT_FALSE(facts.rules[0].has_ipcidr);
    // original is false for a set the service converts from Surge and true for a set that is
    // already in a Clash format.
    EXPECT_FALSE(facts.rules[0].original);
    EXPECT_EQ(facts.rules[1].name, "bad");
    EXPECT_TRUE(facts.rules[1].has_ipcidr);
    EXPECT_TRUE(facts.rules[1].original);
    std::vector<std::string> geoips;
    for (const ClashGeoipRoute &route : facts.geoips)
        geoips.push_back(route.code + ":" + route.group);
    EXPECT_EQ(geoips, (std::vector<std::string>{"CN:Direct", "LAN:Direct"}));
    EXPECT_EQ(facts.match_group, "Proxy");
    const rapidjson::Document back = readBack(document);
    // In script mode the base's rules list stays as it is, even with overwrite, while both
    // provider entries are still written.
    EXPECT_EQ(rules(back), std::vector<std::string>{"DOMAIN,own.test,DIRECT"});
    EXPECT_EQ(entries(back).size(), 2u);
}

TEST(ClashProviderEntries, EmptyPrefixLeavesConvertedRuleSetsOut)
{
    const RulesetContent surge =
        configured("Proxy", "https://r.test/media.list", "DOMAIN,m.test\n", RulesetFormat::Surge);
    // True only for a rule set that must go through the service's getruleset link. The path that
    // is neither file nor link and an inline rule need none.
    EXPECT_TRUE(needsGetrulesetLink(surge));
    EXPECT_FALSE(needsGetrulesetLink(configured("Proxy", "missing/none.list", "", RulesetFormat::Surge)));
    EXPECT_FALSE(needsGetrulesetLink(inlineRule("Proxy", "MATCH")));
    YAML::Node document = YAML::Load("{}");
    // With an empty prefix the converted set cannot be linked, so it gives no entry and no fact,
    // and no rule-providers key is added at all rather than an empty map.
    const ClashScriptFacts facts = writeClashProviderEntries(document, {surge}, "", true, true, false);
    EXPECT_TRUE(facts.rules.empty());
    // Read through a const node, so the lookup only reads the document.
    const YAML::Node &reader = document;
    EXPECT_FALSE(reader["rule-providers"]);
}

// The base's own rules are its text items; a "rules" that is no list, and
// items that are no text, are no rules, never an exception.
TEST(ClashProviderEntries, OwnRulesKeepOnlyTextItems)
{
    // A rules value that is absent, null, empty, a map or a plain text gives no own rules. In a
    // list, null items (~ and an empty item), lists and maps are skipped, while the quoted 'null'
    // and 1.5 are kept as their text.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"mode: rule\n", {}},
        {"rules: ~\n", {}},
        {"rules:\n", {}},
        {"rules: []\n", {}},
        {"rules: {a: b}\n", {}},
        {"rules: DOMAIN,a.test,DIRECT\n", {}},
        {"rules:\n  - A\n  - ~\n  - [x, y]\n  - {k: v}\n  -\n  - 'null'\n  - 1.5\n  - B\n", {"A", "null", "1.5", "B"}},
        {"rules:\n  - [[~]]\n", {}},
    };
    // Bound by value, so each case appends "MATCH,P" to its own copy of the expected list.
    for (auto [base, expected] : cases) {
        YAML::Node document = YAML::Load(base);
        // With overwrite false, the base's text items are kept ahead of the generated rule.
        ASSERT_NO_THROW(writeClashProviderEntries(document, {inlineRule("P", "MATCH")}, prefix, false, false, false))
            << base;
        expected.push_back("MATCH,P");
        EXPECT_EQ(rules(readBack(document)), expected) << base;
    }
}

TEST(ClashProviderEntries, PathWithoutFileNameGetsTheFallbackName)
{
    // "sets/" and ".yaml" have no file name and take the fallback "ruleset". The set really named
    // ruleset.yaml takes the plain name, so fallbacks and real names share one count: ruleset_2,
    // ruleset_3, then ruleset_4 for D, whose converted entry adds "_domain" after the number.
    const std::vector<RulesetContent> rulesets = {
        configured("A", "clash-classic:https://r.test/ruleset.yaml", "", RulesetFormat::ClashClassic, 0),
        configured("B", "clash-classic:https://r.test/sets/", "", RulesetFormat::ClashClassic, 0),
        configured("C", "clash-domain:https://r.test/.yaml", "", RulesetFormat::ClashDomain, 0),
        configured("D", "https://r.test/lists/", "DOMAIN,d.test\n", RulesetFormat::Surge, 0),
    };
    YAML::Node document = YAML::Load("{}");
    writeClashProviderEntries(document, rulesets, prefix, false, true, false);
    const rapidjson::Document back = readBack(document);
    const std::vector<std::string> expectedEntries = {
        "ruleset: classical https://r.test/ruleset.yaml ./providers/rule-provider_ruleset.yaml",
        "ruleset_2: classical https://r.test/sets/ ./providers/rule-provider_ruleset_2.yaml",
        "ruleset_3: domain https://r.test/.yaml ./providers/rule-provider_ruleset_3.yaml",
        "ruleset_4_domain: domain type=3 https://r.test/lists/ ./providers/rule-provider_ruleset_4_domain.yaml",
    };
    EXPECT_EQ(entries(back), expectedEntries);
    EXPECT_EQ(rules(back), (std::vector<std::string>{"RULE-SET,ruleset,A", "RULE-SET,ruleset_2,B",
                                                     "RULE-SET,ruleset_3,C", "RULE-SET,ruleset_4_domain,D"}));
}

// A converted rule set writes its entries with "_domain" and "_ipcidr"
// appended; another rule set whose name is one of those, before or after
// it, gets a name of its own, so no entry overwrites another.
TEST(ClashProviderEntries, ConvertedEntryNamesAreTakenToo)
{
    const RulesetContent converted =
        configured("A", "https://r.test/apple.list", "DOMAIN,a.test\n", RulesetFormat::Surge, 0);
    const RulesetContent clash =
        configured("B", "clash-domain:https://r.test/apple_domain.yaml", "", RulesetFormat::ClashDomain, 0);
    const struct
    {
        std::vector<RulesetContent> rulesets;
        std::vector<std::string> rules;
    } cases[] = {
        {{converted, clash}, {"RULE-SET,apple_domain,A", "RULE-SET,apple_domain_2,B"}},
        {{clash, converted}, {"RULE-SET,apple_domain,B", "RULE-SET,apple_2_domain,A"}},
    };
    for (const auto &[rulesets, expectedRules] : cases) {
        YAML::Node document = YAML::Load("{}");
        writeClashProviderEntries(document, rulesets, prefix, false, true, false);
        const rapidjson::Document back = readBack(document);
        EXPECT_EQ(rules(back), expectedRules);
        // Two entries in both orders shows that neither overwrote the other.
        EXPECT_EQ(entries(back).size(), 2u);
    }
}

// A base's "rule-providers" that is no map gives way to the service's
// entries; one that is a map keeps its own entries.
TEST(ClashProviderEntries, ProvidersThatAreNoMapAreReplaced)
{
    // A text, a number, a list, a list of maps and null are all replaced by the service's entries;
    // a map keeps its own entry ahead of the new one.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"rule-providers: text\n", {}},
        {"rule-providers: 5\n", {}},
        {"rule-providers: [a, b]\n", {}},
        {"rule-providers:\n  - {own: {type: file}}\n", {}},
        {"rule-providers: ~\n", {}},
        {"rule-providers: {own: {type: http, behavior: domain, url: 'http://o.test', path: ./o.yaml}}\n",
         {"own: domain http://o.test ./o.yaml"}},
    };
    const RulesetContent classic =
        configured("P", "clash-classic:https://r.test/a.yaml", "", RulesetFormat::ClashClassic, 0);
    for (auto [base, expected] : cases) {
        YAML::Node document = YAML::Load(base);
        // The rule set is a Clash classic set linked directly, so no prefix decoding is involved
        // and only the base's shape differs between cases.
        ASSERT_NO_THROW(writeClashProviderEntries(document, {classic}, prefix, false, true, false)) << base;
        expected.push_back("a: classical https://r.test/a.yaml ./providers/rule-provider_a.yaml");
        const rapidjson::Document back = readBack(document);
        EXPECT_EQ(entries(back), expected) << base;
        EXPECT_EQ(rules(back), std::vector<std::string>{"RULE-SET,a,P"}) << base;
    }
}

// Bytes that are not UTF-8, from a downloaded rule set or the base, would
// make the whole profile unreadable: such rules and keywords are left out.
TEST(ClashProviderEntries, RulesThatAreNotUtf8AreLeftOut)
{
    // Four lines: a stray byte, a cut-off sequence, a valid two-byte sequence, and a domain rule
    // with a stray byte.
    const RulesetContent surge =
        configured("Proxy", "https://r.test/media.list",
                   "DOMAIN-KEYWORD,bad\xff\nDOMAIN-KEYWORD,cut\xc3\nDOMAIN-KEYWORD,caf\xc3\xa9\nDOMAIN,m\xfe.test\n",
                   RulesetFormat::Surge);
    YAML::Node document = YAML::Load("rules:\n  - DOMAIN,own.test,DIRECT\n");
    // An inline rule with invalid bytes is dropped as well.
    const std::vector<RulesetContent> rulesets = {surge, inlineRule("Direct", "DOMAIN,in\xc0\xaf.test"),
                                                  inlineRule("Direct", "MATCH")};
    writeClashProviderEntries(document, rulesets, prefix, false, false, false);
    // With overwrite false, the result is the base's rule, the one valid keyword, the domain
    // entry's RULE-SET and MATCH; the invalid keywords and the inline rule are gone.
    EXPECT_EQ(rules(readBack(document)),
              (std::vector<std::string>{"DOMAIN,own.test,DIRECT", "DOMAIN-KEYWORD,caf\xc3\xa9,Proxy",
                                        "RULE-SET,media_domain,Proxy", "MATCH,Direct"}));

    YAML::Node scriptDocument = YAML::Load("{}");
    // In script mode the same rule applies to the keywords gathered for the script: only the valid
    // one stays.
    const ClashScriptFacts facts = writeClashProviderEntries(scriptDocument, {surge}, prefix, true, true, false);
    ASSERT_EQ(facts.rules.size(), 1u);
    EXPECT_EQ(facts.rules[0].keywords, std::vector<std::string>{"caf\xc3\xa9"});
}

} // namespace
