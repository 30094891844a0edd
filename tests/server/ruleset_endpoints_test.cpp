// The rule-set routes and the Clash profiles that point at them, on a real
// server with the service's route table; rule sets come from a loopback
// fixture server and from files in a working folder of the test's own,
// beside a preference file and gist credentials that no stranger may read.
#include "common/base64.h"
#include "common/file.h"
#include "common/url.h"
#include "config/ruleset_reload.h"
#include "config/settings.h"
#include "support/http_exchange.h"
#include "support/loopback_http_server.h"
#include "support/published_settings.h"
#include "support/python_run.h"
#include "support/service_routes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// This token is also written into pref.ini, and configure publishes it as the service's access
// token.
const std::string token = "owner-token";
const std::string prefText = "[common]\napi_access_token=owner-token\n";
const std::string lanRules = "DOMAIN-SUFFIX,lan.test\nIP-CIDR,192.168.0.0/16,no-resolve\n";
// Holds a comment line, a rule with a trailing " // note", and one rule of each kind that the type
// tests below keep or drop.
const std::string mixedRules = "# sample\n"
                               "DOMAIN-SUFFIX,a.b // note\n"
                               "DOMAIN,c.d\n"
                               "DOMAIN-KEYWORD,e\n"
                               "IP-CIDR,10.0.0.0/8,no-resolve\n"
                               "IP-CIDR6,2001:db8::/32\n"
                               "URL-REGEX,^https?://ads\\.test/\n"
                               "GEOIP,CN\n";

// The initializer list enters dir_ before the body runs; dir_ is declared before inside_, so it
// already exists then. fixtures_ is declared last, so it starts inside the working folder.
// noProxy_ is declared before both.
class RulesetEndpoints : public testing::Test
{
  protected:
    RulesetEndpoints() : inside_(dir_.path())
    {
        // These files are relative, so they are created in the test's working folder: a local rule
        // set, pref.ini, gist credentials and a minimal rule base.
        std::filesystem::create_directory("rules");
        fileWrite("rules/lan.list", lanRules, true);
        fileWrite("pref.ini", prefText, true);
        fileWrite("gistconf.ini", "[common]\ntoken=gist-secret\n", true);
        fileWrite("clash.yml", "mode: rule\nproxies: ~\nproxy-groups: ~\nrules: ~\n", true);
        fixtures_.on("/mixed.list", LoopbackResponse::ok(mixedRules));
        fixtures_.on("/second.list", LoopbackResponse::ok("GEOIP,US"));
        fixtures_.on("/quanx.list", LoopbackResponse::ok("host-suffix, q.test, Proxy\nip6-cidr, 2001:db8::/32, P\n"));
        fixtures_.on("/nodes",
                     LoopbackResponse::ok("ss://" + base64UrlEncode("aes-256-gcm:secret") + "@hk.example.net:8388#HK"));
        // Publishes with an empty managed prefix, so ScriptModeWithoutManagedPrefixIsRefused
        // relies on this constructor call alone.
        configure("");
    }

    // Publishes four rule sets: a local file, a fixture link and two inline "[]" rules.
    // refreshRulesets runs inside the callback so that the loaded rule sets are part of the record
    // being published.
    void configure(const std::string &managedPrefix)
    {
        publishSettings(PreferenceSettings(), [&](PreferenceSettings &settings) {
            settings.api_access_token = token;
            settings.managed_config_prefix = managedPrefix;
            settings.clash_rule_base = "clash.yml";
            settings.rulesets = {RulesetConfig{"Direct", "rules/lan.list", 86400},
                                 RulesetConfig{"Media", fixtures_.url("/mixed.list"), 86400},
                                 RulesetConfig{"Direct", "[]GEOIP,CN", 86400},
                                 RulesetConfig{"Proxy", "[]FINAL", 86400}};
            refreshRulesets(settings.rulesets, settings.loaded_rulesets, rulesetLoadSettings(settings));
        });
    }

    static HttpReply get(const std::string &target) { return httpGet(serviceRoutes().url(target)); }

    // The source list is base64url-encoded into url. Anything in "more" is appended to the query
    // without encoding.
    static HttpReply getRuleset(const std::string &sources, const std::string &type, const std::string &more = "")
    {
        return get("/getruleset?type=" + type + "&url=" + base64UrlEncode(sources) + more);
    }

    DefaultSettingsAtEnd defaults_;
    NoProxyEnvironment noProxy_;
    TempDir dir_;
    ScopedWorkingDirectory inside_;
    LoopbackHttpServer fixtures_;
};

TEST_F(RulesetEndpoints, EveryTypeConvertsALinkedRuleSet)
{
    struct Case
    {
        std::string type;
        std::string expected;
    };
    // In every type, the comment line is dropped and " // note" is trimmed. Type 2 needs a group
    // and inserts it before no-resolve, renames IP-CIDR6 to IP6-CIDR, and drops URL-REGEX. Types 3
    // and 5 keep only the suffix and exact domains, type 4 keeps only the CIDRs, and type 6 drops
    // URL-REGEX.
    const Case cases[] = {
        {"1", "DOMAIN-SUFFIX,a.b\nDOMAIN,c.d\nDOMAIN-KEYWORD,e\nIP-CIDR,10.0.0.0/8,no-resolve\nIP-CIDR6,2001:db8::/32\n"
              "URL-REGEX,^https?://ads\\.test/\nGEOIP,CN\n"},
        {"2", "DOMAIN-SUFFIX,a.b,G\nDOMAIN,c.d,G\nDOMAIN-KEYWORD,e,G\nIP-CIDR,10.0.0.0/8,G,no-resolve\n"
              "IP6-CIDR,2001:db8::/32,G\n"
              "GEOIP,CN,G\n"},
        {"3", "payload:\n  - '+.a.b'\n  - 'c.d'\n"},
        {"4", "payload:\n  - '10.0.0.0/8'\n  - '2001:db8::/32'\n"},
        {"5", "a.b\nc.d\n"},
        {"6", "payload:\n  - DOMAIN-SUFFIX,a.b\n  - DOMAIN,c.d\n  - DOMAIN-KEYWORD,e\n"
              "  - IP-CIDR,10.0.0.0/8,no-resolve\n  - IP-CIDR6,2001:db8::/32\n  - GEOIP,CN\n"},
    };
    for (const Case &c : cases) {
        // The group is base64url-encoded as well. Types other than 2 are expected to ignore it.
        const HttpReply reply = getRuleset(fixtures_.url("/mixed.list"), c.type, "&group=" + base64UrlEncode("G"));
        EXPECT_EQ(reply.status, 200) << c.type;
        EXPECT_EQ(reply.body, c.expected) << c.type;
        EXPECT_EQ(reply.header("Content-Type"), "text/plain;charset=utf-8");
    }
}

TEST_F(RulesetEndpoints, SourcesJoinInOrderWithInlineRulesAndFormats)
{
    // The "quanx:" prefix marks that source's format, and the empty item between "||" contributes
    // nothing. Items join in the order listed, and inline "[]" rules follow the fetched ones.
    const std::string sources = "quanx:" + fixtures_.url("/quanx.list") + "||" + fixtures_.url("/second.list") +
                                "|[]DOMAIN,inline.test|[]FINAL";
    EXPECT_EQ(getRuleset(sources, "1").body,
              "DOMAIN-SUFFIX,q.test\nIP-CIDR6,2001:db8::/32\nGEOIP,US\nDOMAIN,inline.test\nFINAL\n");
    // Type 6 writes FINAL as MATCH.
    EXPECT_EQ(getRuleset(sources, "6").body, "payload:\n  - DOMAIN-SUFFIX,q.test\n  - IP-CIDR6,2001:db8::/32\n"
                                             "  - GEOIP,US\n  - DOMAIN,inline.test\n  - MATCH\n");
    // A type 3 request with no domain rule left answers a one-item placeholder payload, without a
    // trailing newline.
    EXPECT_EQ(getRuleset("[]DOMAIN-KEYWORD,only", "3").body, "payload:\n  - '--placeholder--'");
}

TEST_F(RulesetEndpoints, BadArgumentsAreInvalidRequests)
{
    const std::string link = base64UrlEncode(fixtures_.url("/mixed.list"));
    // Covers a missing type, type 0, type 7, a non-numeric type, type 2 without a group, a missing
    // url and a link that cannot be fetched.
    const std::string queries[] = {
        "url=" + link,
        "type=0&url=" + link,
        "type=7&url=" + link,
        "type=x&url=" + link,
        "type=2&url=" + link,
        "type=1",
        "type=1&url=" + base64UrlEncode(fixtures_.url("/missing.list")),
    };
    for (const std::string &query : queries) {
        const HttpReply reply = get("/getruleset?" + query);
        EXPECT_EQ(reply.status, 400) << query;
        EXPECT_EQ(reply.body, "Invalid request!") << query;
    }
}

TEST_F(RulesetEndpoints, LocalFilesOnlyForTrustedRequestsOrConfiguredRuleSets)
{
    const std::string refused = "Local files are not served to this request.";
    // Each path is refused by both routes: plain, with a format prefix, and reached through "..".
    for (const std::string path : {"pref.ini", "gistconf.ini", "clash-classic:pref.ini", "rules/../pref.ini"}) {
        const HttpReply ruleset = getRuleset(path, "6");
        EXPECT_EQ(ruleset.status, 403) << path;
        EXPECT_EQ(ruleset.body, refused) << path;
        const HttpReply converted = get("/convert?url=" + urlEncode(path));
        EXPECT_EQ(converted.status, 403) << path;
        EXPECT_EQ(converted.body, refused) << path;
    }
    // A local source among links refuses the whole request.
    EXPECT_EQ(getRuleset(fixtures_.url("/second.list") + "|pref.ini", "1").status, 403);
    // A wrong token is refused like a missing one.
    EXPECT_EQ(get("/convert?url=pref.ini&token=wrong").status, 403);

    // With the service's token, a local file is returned as its raw text.
    const HttpReply trusted = get("/convert?url=pref.ini&token=" + token);
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, prefText);
    // Read, but no line of it is a rule.
    const HttpReply trustedRuleset = getRuleset("gistconf.ini", "1", "&token=" + token);
    EXPECT_EQ(trustedRuleset.status, 200);
    EXPECT_EQ(trustedRuleset.body, "");

    // The preference file's own rule set is what the profiles link to.
    const HttpReply configured = getRuleset("rules/lan.list", "3");
    EXPECT_EQ(configured.status, 200);
    EXPECT_EQ(configured.body, "payload:\n  - '+.lan.test'\n");
    EXPECT_EQ(get("/convert?url=rules%2Flan.list").body, lanRules);
}

TEST_F(RulesetEndpoints, ConvertGivesNeutralRuleLines)
{
    const std::string quanx = urlEncode(fixtures_.url("/quanx.list"));
    // With type=1, each line becomes a rule: spaces and the policy are dropped, host-suffix
    // becomes DOMAIN-SUFFIX, and ip6-cidr becomes IP-CIDR6. Without a type, the fetched text comes
    // back unchanged.
    EXPECT_EQ(get("/convert?url=" + quanx + "&type=1").body, "DOMAIN-SUFFIX,q.test\nIP-CIDR6,2001:db8::/32\n");
    EXPECT_EQ(get("/convert?url=" + quanx).body, "host-suffix, q.test, Proxy\nip6-cidr, 2001:db8::/32, P\n");
    // No url and an unfetchable url both give 200 with an empty body rather than an error.
    const HttpReply empty = get("/convert");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    const HttpReply missing = get("/convert?url=" + urlEncode(fixtures_.url("/missing.list")) + "&type=3");
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(missing.body, "");
}

// A script-mode profile as a client gets it, then each provider link
// followed back to the service.
TEST_F(RulesetEndpoints, ScriptModeProfileLinksBackToTheService)
{
    // Uses the service's own address as managed prefix, so the provider links in the profile lead
    // back to this server.
    configure(serviceRoutes().url(""));
    const HttpReply profile = get("/sub?target=clash&script=true&url=" + urlEncode(fixtures_.url("/nodes")));
    ASSERT_EQ(profile.status, 200) << profile.body;
    // The script prints the mode, one line per provider (name, behavior, url, path, interval), the
    // script lines that mention rule_providers or "geoips =" joined by "|", and the last script
    // line. That makes seven lines for these four providers.
    const std::string read =
        pythonOutput("import sys, yaml\n"
                     "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                     "print(doc['mode'])\n"
                     "for name, entry in doc['rule-providers'].items():\n"
                     "    print(name, entry['behavior'], entry['url'], entry['path'], entry.get('interval'))\n"
                     "code = doc['script']['code']\n"
                     "print('|'.join(line.strip() for line in code.splitlines() if 'rule_providers' in line or 'geoips "
                     "=' in line))\n"
                     "print(code.splitlines()[-1].strip(), end='')\n",
                     profile.body);
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits on newlines, then keeps the text after the last one, because the script's final print
    // adds no newline.
    for (size_t end; (end = read.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(read.substr(start, end - start));
    lines.push_back(read.substr(start));
    ASSERT_EQ(lines.size(), 7u) << read;
    EXPECT_EQ(lines[0], "script");
    // Each fetched rule set becomes a domain provider and an ipcidr provider. The inline GEOIP,CN
    // rule goes into the geoips map with its group "Direct", and the inline FINAL becomes the
    // closing return of "Proxy".
    EXPECT_EQ(lines[5], "if ctx.rule_providers[\"lan_domain\"].match(md):|"
                        "if ctx.rule_providers[\"lan_ipcidr\"].match(md):|"
                        "if ctx.rule_providers[\"mixed_domain\"].match(md):|"
                        "if ctx.rule_providers[\"mixed_ipcidr\"].match(md):|"
                        "geoips = { \"CN\": \"Direct\" }");
    EXPECT_EQ(lines[6], "return \"Proxy\"");

    struct Entry
    {
        std::string name, behavior, source, body;
    };
    // Each provider body is what "/getruleset" answers for the same source with type 3 or type 4.
    const Entry expected[] = {
        {"lan_domain", "domain", "rules/lan.list", "payload:\n  - '+.lan.test'\n"},
        {"lan_ipcidr", "ipcidr", "rules/lan.list", "payload:\n  - '192.168.0.0/16'\n"},
        {"mixed_domain", "domain", fixtures_.url("/mixed.list"), "payload:\n  - '+.a.b'\n  - 'c.d'\n"},
        {"mixed_ipcidr", "ipcidr", fixtures_.url("/mixed.list"), "payload:\n  - '10.0.0.0/8'\n  - '2001:db8::/32'\n"},
    };
    for (size_t i = 0; i < 4; ++i) {
        const Entry &e = expected[i];
        const std::string line = lines[i + 1];
        std::vector<std::string> fields;
        // Splits one provider line at single spaces. This works because names, links and paths
        // contain no spaces, and the assertion below requires exactly five fields.
        for (size_t from = 0, blank; from != std::string::npos; from = blank == std::string::npos ? blank : blank + 1) {
            blank = line.find(' ', from);
            fields.push_back(line.substr(from, blank == std::string::npos ? blank : blank - from));
        }
        ASSERT_EQ(fields.size(), 5u) << line;
        EXPECT_EQ(fields[0], e.name);
        EXPECT_EQ(fields[1], e.behavior);
        EXPECT_EQ(fields[3], "./providers/rule-provider_" + e.name + ".yaml");
        EXPECT_EQ(fields[4], "86400");
        const std::string link = fields[2];
        // Domain providers link with type 3 and ipcidr providers with type 4. The url argument is
        // then the base64url of the configured source.
        const std::string head =
            serviceRoutes().url("/getruleset?type=") + (e.behavior == "domain" ? "3" : "4") + "&url=";
        ASSERT_EQ(link.compare(0, head.size(), head), 0) << link;
        EXPECT_EQ(base64UrlDecode(link.substr(head.size())), e.source);
        // Follows the link as a client would, so the provider body comes from the service itself.
        const HttpReply provider = httpGet(link);
        EXPECT_EQ(provider.status, 200) << link;
        EXPECT_EQ(provider.body, e.body) << link;
    }
}

// A base whose "rule-providers" is a text and whose "rules" hold a list, a
// map and a null item, and a downloaded rule set holding bytes that are not
// UTF-8: the profile is readable, with and without providers, and the
// service's providers take the place of the unusable ones.
TEST_F(RulesetEndpoints, HostileBaseAndRuleSetStillGiveAReadableProfile)
{
    // "rule-providers" is a plain string. The rules hold a list, a map, a null item and one usable
    // rule line.
    fileWrite("clash.yml",
              "mode: rule\nrule-providers: text\nrules:\n  - [DOMAIN, x.test]\n  - {a: b}\n  -\n"
              "  - DOMAIN,own.test,DIRECT\n",
              true);
    // The first and third lines hold bytes that are not valid UTF-8. Only the middle line survives
    // in the expected output.
    fixtures_.on("/bytes.list",
                 LoopbackResponse::ok("DOMAIN-KEYWORD,bad\xff\nDOMAIN-KEYWORD,good\nDOMAIN,b\xfe.test\n"));
    // Prints the providers (kept as is if they are a string, otherwise the list of their names)
    // together with the rules, as JSON.
    const std::string readProfile = "import json, sys, yaml\n"
                                    "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                                    "providers = doc['rule-providers']\n"
                                    "print(json.dumps([providers if isinstance(providers, str) else list(providers),\n"
                                    "                  doc['rules']]), end='')\n";
    const std::string prefixes[] = {"", serviceRoutes().url("")};
    // In both cases, the list, map and null items are dropped while the base's own rule is kept.
    // With no prefix the "text" providers are left alone. With the service prefix they are
    // replaced by bytes_domain plus a RULE-SET line, and no ipcidr provider appears because the
    // usable lines hold no CIDR.
    const std::string expected[] = {
        R"(["text", ["DOMAIN,own.test,DIRECT", "DOMAIN-KEYWORD,good,Media", "MATCH,Proxy"]])",
        R"([["bytes_domain"], ["DOMAIN,own.test,DIRECT", "DOMAIN-KEYWORD,good,Media", "RULE-SET,bytes_domain,Media", )"
        R"("MATCH,Proxy"]])",
    };
    for (size_t i = 0; i < 2; ++i) {
        publishSettings(PreferenceSettings(), [&](PreferenceSettings &settings) {
            settings.managed_config_prefix = prefixes[i];
            settings.clash_rule_base = "clash.yml";
            // Keeps the base's own rules, which is why DOMAIN,own.test,DIRECT comes first in both
            // results.
            settings.overwrite_original_rules = false;
            settings.rulesets = {RulesetConfig{"Media", fixtures_.url("/bytes.list"), 86400},
                                 RulesetConfig{"Proxy", "[]FINAL", 86400}};
            refreshRulesets(settings.rulesets, settings.loaded_rulesets, rulesetLoadSettings(settings));
        });
        // Providers only in a profile that is not expanded.
        const HttpReply profile =
            get("/sub?target=clash&new_name=true&expand=" + std::string(i == 0 ? "true" : "false") +
                "&url=" + urlEncode(fixtures_.url("/nodes")));
        ASSERT_EQ(profile.status, 200) << profile.body;
        EXPECT_EQ(pythonOutput(readProfile, profile.body), expected[i]) << prefixes[i];
    }
}

TEST_F(RulesetEndpoints, ScriptModeWithoutManagedPrefixIsRefused)
{
    // The constructor published an empty managed prefix, so the script-mode request is refused
    // with 400.
    const HttpReply reply = get("/sub?target=clash&script=true&url=" + urlEncode(fixtures_.url("/nodes")));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "Clash script mode needs managed_config_prefix for rule sets not in a Clash format!");
}

} // namespace
