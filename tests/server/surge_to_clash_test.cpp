// "/surge2clash" on a real server with the service's route table: the Surge
// configuration, a node list of a policy path and a RULE-SET list come from
// a loopback fixture server, the Clash base from the working directory, and
// the answer is read back with an independent YAML reader.
#include "common/base64.h"
#include "common/file.h"
#include "common/url.h"
#include "support/http_exchange.h"
#include "support/loopback_http_server.h"
#include "support/published_settings.h"
#include "support/python_run.h"
#include "support/service_routes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The base renders request.target and local.clash.new_field_name, so the reply shows what the
// route hands the template; its FromBase group and MATCH rule show what the base keeps.
const std::string clashBase = "port: 7890\n"
                              "target: {{ request.target }}\n"
                              "new-names: {{ local.clash.new_field_name }}\n"
                              "proxy-groups:\n"
                              "  - {name: FromBase, type: select, proxies: [DIRECT]}\n"
                              "rules:\n"
                              "  - MATCH,DIRECT\n";

// The groups, the proxy names, the rules and the two template values of the
// document, as compact JSON; the keys follow the field-name setting.
std::string clashSummary(const std::string &yaml, bool newNames = true)
{
    // New field names read proxy-groups, proxies and rules; old ones read Proxy Group, Proxy and
    // Rule; target and new-names are keys of the base either way.
    const std::string keys = newNames ? "'proxy-groups', 'proxies', 'rules'" : "'Proxy Group', 'Proxy', 'Rule'";
    // Proxies are reduced to their names and the JSON is compact, so a whole summary can be
    // compared as one string.
    return pythonOutput(
        "import json, sys, yaml\n"
        "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
        "groups, proxies, rules = " +
            keys +
            "\n"
            "print(json.dumps({'groups': doc[groups], 'proxies': [p['name'] for p in doc[proxies]],\n"
            "                  'rules': doc[rules], 'target': doc['target'], 'new': doc['new-names']},\n"
            "                 separators=(',', ':')), end='')\n",
        yaml);
}

class SurgeToClashTest : public testing::Test
{
  protected:
    SurgeToClashTest()
    {
        // Fixtures: /extra serves a base64 node list for a policy path, /rules.list mixes
        // comments, blank lines and CRLF endings, /no-rule.conf lacks a Rule section,
        // /no-node.conf has only a direct entry, and /broken.conf has a line before any section.
        fixtures_.on("/surge.conf", LoopbackResponse::ok(surgeConfig()));
        fixtures_.on("/extra", LoopbackResponse::ok(base64Encode(extraNode + "\n")));
        fixtures_.on("/rules.list", LoopbackResponse::ok("# comment\r\nDOMAIN-SUFFIX,a.b\r\n\r\n// note\r\n"
                                                         "IP-CIDR,10.0.0.0/8,no-resolve\r\nUSER-AGENT,App*\r\n"));
        fixtures_.on("/no-rule.conf", LoopbackResponse::ok("[Proxy]\nHK = ss, hk.example.net, 8388, "
                                                           "encrypt-method=aes-256-gcm, password=pw\n"
                                                           "[Proxy Group]\nG = select, HK\n"));
        fixtures_.on("/no-node.conf", LoopbackResponse::ok("[Proxy]\nD = direct\n[Proxy Group]\n[Rule]\n"));
        fixtures_.on("/broken.conf", LoopbackResponse::ok("loose = item\n[Proxy]\n"));
        // The three bases: a working one, one that renders to a plain scalar and one whose
        // template does not parse.
        std::filesystem::create_directories(dir_.file("base"));
        std::filesystem::create_directories(dir_.file("templates"));
        fileWrite(dir_.file("base/clash.yml"), clashBase, true);
        fileWrite(dir_.file("base/scalar.yml"), "just text", true);
        fileWrite(dir_.file("base/broken.yml"), "{% if %}", true);
        // Tests that need other settings publish again with an edit on top of these.
        publishSettings(surgeSettings(), [](PreferenceSettings &) {});
    }

    static PreferenceSettings surgeSettings()
    {
        PreferenceSettings settings;
        settings.clash_rule_base = "base/clash.yml";
        settings.clash_use_new_field_name = true;
        settings.config_update_interval = 7200;
        settings.api_mode = false;
        return settings;
    }

    // The configuration holds cases the conversion skips or reshapes: a nameless direct line, a
    // nameless group, an ssid group, a policy-path group, a rule-set list named twice and one that
    // is missing, and USER-AGENT and URL-REGEX rules.
    std::string surgeConfig() const
    {
        return "[General]\n"
               "loglevel = notify\n"
               "[Proxy]\n"
               "HK = ss, hk.example.net, 8388, encrypt-method=aes-256-gcm, password=pw\n"
               "Direct Out = direct\n"
               "Block = reject\n"
               "Tiny = reject-tinygif, x\n"
               "direct\n"
               "[Proxy Group]\n"
               "Zeta = select, HK, Direct Out\n"
               "Alpha = url-test,HK,Block,url=http://probe.test/,interval=600\n"
               "Spaced = fallback, HK, url=http://probe.test/\n"
               "Wifi = ssid, default=HK\n"
               "select, HK\n"
               "Extra = select,policy-path=" +
               fixtures_.url("/extra") +
               "\n"
               "[Rule]\n"
               "RULE-SET," +
               fixtures_.url("/rules.list") + ",Alpha\n" + "RULE-SET," + fixtures_.url("/rules.list") +
               ",Zeta,no-resolve\n" + "RULE-SET," + fixtures_.url("/missing.list") + ",Zeta\n" +
               "USER-AGENT,App*,DIRECT\n"
               "URL-REGEX,^http://ad\\.test,REJECT\n"
               "DOMAIN-SUFFIX,example.org,Zeta\n"
               "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve\n"
               "FINAL,Zeta\n";
    }

    HttpReply convert(const std::string &query) const { return httpGet(serviceRoutes().url("/surge2clash" + query)); }

    // An ss link whose fragment EX%2001 names the node EX 01.
    const std::string extraNode = "ss://" + base64UrlEncode("aes-256-gcm:pw") + "@ex.example.net:8388#EX%2001";
    // Members are destroyed in reverse order, so dir_ goes first and defaults_ last.
    DefaultSettingsAtEnd defaults_;
    NoProxyEnvironment noProxy_;
    LoopbackHttpServer fixtures_;
    TempDir dir_;
};

TEST_F(SurgeToClashTest, ConvertsGroupsNodesAndRules)
{
    // The base path is relative, so it resolves inside the temporary directory.
    ScopedWorkingDirectory inside(dir_.path());
    const HttpReply reply = convert("?link=" + fixtures_.url("/surge.conf"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The interval setting of 7200 seconds is sent in hours: 7200 / 3600 = 2.
    EXPECT_EQ(reply.header("profile-update-interval"), "2");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain;charset=utf-8");
    // The base's group comes first, the Surge groups follow by name rather than source order, and
    // the direct and reject nodes become select groups of DIRECT or REJECT after them. Wifi and
    // the nameless group are gone, and the base's MATCH rule is replaced. The list's USER-AGENT
    // line, the repeated and the missing list, and the USER-AGENT and URL-REGEX rules add nothing.
    EXPECT_EQ(clashSummary(reply.body),
              "{\"groups\":["
              "{\"name\":\"FromBase\",\"type\":\"select\",\"proxies\":[\"DIRECT\"]},"
              "{\"name\":\"Alpha\",\"type\":\"url-test\",\"proxies\":[\"HK\",\"Block\"],"
              "\"url\":\"http://probe.test/\",\"interval\":600},"
              "{\"name\":\"Extra\",\"type\":\"select\"},"
              "{\"name\":\"Spaced\",\"type\":\"fallback\",\"proxies\":[\"HK\",\"url=http://probe.test/\"]},"
              "{\"name\":\"Zeta\",\"type\":\"select\",\"proxies\":[\"HK\",\"Direct Out\"]},"
              "{\"name\":\"Block\",\"type\":\"select\",\"proxies\":[\"REJECT\"]},"
              "{\"name\":\"Direct Out\",\"type\":\"select\",\"proxies\":[\"DIRECT\"]},"
              "{\"name\":\"Tiny\",\"type\":\"select\",\"proxies\":[\"REJECT\"]}],"
              "\"proxies\":[\"HK\",\"EX 01\"],"
              "\"rules\":[\"DOMAIN-SUFFIX,a.b,Alpha\",\"IP-CIDR,10.0.0.0/8,Alpha,no-resolve\","
              "\"DOMAIN-SUFFIX,example.org,Zeta\",\"IP-CIDR,192.168.0.0/16,DIRECT,no-resolve\",\"FINAL,Zeta\"],"
              "\"target\":\"clash\",\"new\":true}");
}

TEST_F(SurgeToClashTest, OldFieldNamesAndALinkHoldingItsOwnQuery)
{
    ScopedWorkingDirectory inside(dir_.path());
    publishSettings(surgeSettings(), [](PreferenceSettings &settings) {
        settings.clash_use_new_field_name = false;
        settings.config_update_interval = 0;
    });
    // The link's own ?a=1&b=2 is not encoded, so b=2 sits in the route's query as well; the
    // recorded requests show the fixture was still asked for the whole link.
    const HttpReply reply = convert("?link=" + fixtures_.url("/surge.conf?a=1&b=2"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // A zero interval is sent as 0.
    EXPECT_EQ(reply.header("profile-update-interval"), "0");
    const std::string summary = clashSummary(reply.body, false);
    EXPECT_NE(summary.find("\"proxies\":[\"HK\",\"EX 01\"]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("{\"name\":\"Zeta\",\"type\":\"select\",\"proxies\":[\"HK\",\"Direct Out\"]}"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"new\":false"), std::string::npos) << summary;
    bool linkWhole = false;
    for (const RecordedRequest &request : fixtures_.requests())
        linkWhole = linkWhole || request.target == "/surge.conf?a=1&b=2";
    EXPECT_TRUE(linkWhole);
}

TEST_F(SurgeToClashTest, RefusedRequests)
{
    ScopedWorkingDirectory inside(dir_.path());
    const std::string noNodes =
        "The following link doesn't contain any valid node info: " + fixtures_.url("/no-node.conf");
    struct Case
    {
        std::string query;
        std::string body;
    };
    // No link, an empty link and the wrong parameter name are invalid; the literal word link gets
    // the placeholder message; a configuration without a Rule section is incomplete; an unknown
    // path gives an empty document; one with no usable node names the link.
    const Case cases[] = {
        {"", "Invalid request!"},
        {"?link=", "Invalid request!"},
        {"?url=" + fixtures_.url("/surge.conf"), "Invalid request!"},
        {"?link=link", "Please insert your subscription link instead of clicking the default link."},
        {"?link=" + fixtures_.url("/no-rule.conf"), "Incomplete surge config! Missing critical sections!"},
        {"?link=" + fixtures_.url("/missing.conf"), "Parsing Surge config failed! Reason: line 0: Empty document"},
        {"?link=" + fixtures_.url("/no-node.conf"), noNodes},
    };
    for (const Case &c : cases) {
        const HttpReply reply = convert(c.query);
        EXPECT_EQ(reply.status, 400) << c.query;
        EXPECT_EQ(reply.body, c.body) << c.query;
    }
    const HttpReply broken = convert("?link=" + fixtures_.url("/broken.conf"));
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body.rfind("Parsing Surge config failed! Reason: line 1: ", 0), 0u) << broken.body;

    // With skip_failed_links the node-less link is still refused, but with a message that does not
    // name it.
    publishSettings(surgeSettings(), [](PreferenceSettings &settings) { settings.skip_failed_links = true; });
    EXPECT_EQ(convert("?link=" + fixtures_.url("/no-node.conf")).body, "No nodes were found!");
    publishSettings(surgeSettings(),
                    [this](PreferenceSettings &settings) { settings.default_url = fixtures_.url("/surge.conf"); });
    EXPECT_EQ(convert("?link=").status, 200);
}

TEST_F(SurgeToClashTest, BasesThatFailToRenderOrLoad)
{
    ScopedWorkingDirectory inside(dir_.path());
    const std::string link = "?link=" + fixtures_.url("/surge.conf");
    publishSettings(surgeSettings(),
                    [](PreferenceSettings &settings) { settings.clash_rule_base = "base/broken.yml"; });
    // A base whose template does not parse is a client error naming the render failure.
    const HttpReply broken = convert(link);
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body.rfind("Template render failed! Reason: ", 0), 0u) << broken.body;
    publishSettings(surgeSettings(),
                    [](PreferenceSettings &settings) { settings.clash_rule_base = "base/scalar.yml"; });
    // A base that renders to a plain scalar is answered with 500 instead.
    EXPECT_EQ(convert(link).status, 500);
}

// One configuration could otherwise name thousands of lists, each a
// download held in memory.
TEST_F(SurgeToClashTest, RuleSetsAndRulesStayWithinTheConfiguredLimits)
{
    ScopedWorkingDirectory inside(dir_.path());
    const std::string list = fixtures_.url("/rules.list");
    // Two RULE-SET lines, then a plain rule and FINAL.
    fixtures_.on("/limits.conf", LoopbackResponse::ok(
                                     "[Proxy]\nHK = ss, hk.example.net, 8388, encrypt-method=aes-256-gcm, password=pw\n"
                                     "[Proxy Group]\nG = select, HK\n[Rule]\nRULE-SET," +
                                     list + ",G\nRULE-SET," + list + ",H\nDOMAIN,x.test,G\nFINAL,G\n"));
    // Limits of one rule set and three rules: only the first list, for G, is read, giving two
    // rules; DOMAIN,x.test makes the third, so FINAL,G is left out and the list for H is never
    // used.
    publishSettings(surgeSettings(), [](PreferenceSettings &settings) {
        settings.max_allowed_rulesets = 1;
        settings.max_allowed_rules = 3;
    });
    const HttpReply reply = convert("?link=" + fixtures_.url("/limits.conf"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string summary = clashSummary(reply.body);
    EXPECT_NE(
        summary.find("\"rules\":[\"DOMAIN-SUFFIX,a.b,G\",\"IP-CIDR,10.0.0.0/8,G,no-resolve\",\"DOMAIN,x.test,G\"]"),
        std::string::npos)
        << summary;
}

// Only a trusted service reads a local Surge file: with API mode on, a
// stranger could otherwise read local files through the route.
TEST_F(SurgeToClashTest, LocalConfigurationsOnlyWithApiModeOff)
{
    ScopedWorkingDirectory inside(dir_.path());
    fileWrite(dir_.file("local.conf"), surgeConfig(), true);
    // API mode is off in the published settings, so the local file is read and converted like the
    // fetched one.
    const HttpReply trusted = convert("?link=local.conf");
    EXPECT_EQ(trusted.status, 200) << trusted.body;
    EXPECT_NE(clashSummary(trusted.body).find("\"proxies\":[\"HK\",\"EX 01\"]"), std::string::npos);

    publishSettings(surgeSettings(), [](PreferenceSettings &settings) { settings.api_mode = true; });
    // With API mode on, the same path is refused with 403.
    const HttpReply refused = convert("?link=local.conf");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "Local files are not served to this request.");
}

} // namespace
