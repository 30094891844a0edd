/*
 * Tests the Mellow writer. endpointsOnly runs fillMellowIni over a base holding only an empty
 * Endpoint section and returns its endpoint lines. A table drives it once per node kind and flag
 * pair. buildMellowConfig is compared with a golden profile and read back by an independent
 * reader. The remaining tests cover a base lacking the sections, a group with no endpoints, a base
 * that does not parse, and blank payload lines in a rule set.
 */
#include "generator/ini/mellow_writer.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/log.h"
#include "ini_fixture.h"
#include "support/capture_stderr.h"
#include "support/golden_file.h"
#include "support/ini_read_back.h"
#include "support/log_texts.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Folder holding the Mellow base file and its golden output.
const std::string basesFolder = "fixtures/generator/ini/";

// The profile of the nodes over a base holding only an empty endpoint
// section, without groups or rules.
std::string endpointsOnly(std::vector<Proxy> &nodes, const WriterOptions &options)
{
    // Keeps bare lines, so endpoint lines without "=" survive as items of the section.
    IniDocument document;
    document.keepBareLines = true;
    // parse returns 0 on success; the helper then writes endpoints into this document.
    EXPECT_EQ(document.parse("[Endpoint]\n"), 0);
    // No rule sets and no groups are passed, so only the Endpoint section gets new lines.
    fillMellowIni(nodes, document, {}, {}, options);
    IniItems items;
    document.getSectionItems("Endpoint", items);
    std::string lines;
    for (const auto &item : items)
        lines += item.second + "\n";
    return lines;
}

// One endpoint scenario: the node, the request's TCP Fast Open and skip-cert-verify flags, and the
// expected line.
struct LineCase
{
    std::string name;
    Proxy node;
    TriState tcpFastOpen;
    TriState skipCertVerify;
    std::string line; // the endpoint line after "node, ", or "" when none
};

std::ostream &operator<<(std::ostream &out, const LineCase &line)
{
    return out << line.name;
}

// Every VMess endpoint starts with the scheme, the id, and the server and port. The path and the
// query follow.
const std::string vmessStart = "vmess1, vmess1://b831381d-6324-4d53-ad4f-8cda48b30811@vmess.example.net:443";

std::vector<LineCase> lineCases()
{
    return {
        {"SSWithoutPlugin", iniSSNode("node"), TriState::True, TriState::True,
         "ss, ss://" + base64UrlEncode("aes-256-gcm:ss-secret") + "@ss.example.net:8388"},
        {"SSWithPluginHasNoLine", iniSSNode("node", "obfs-local", "obfs=http"), TriState::Undef, TriState::Undef, ""},
        {"VMessWsTlsWithHost", iniVMessNode("node", "ws", true), TriState::Undef, TriState::Undef,
         vmessStart + "/ray?network=ws&ws.host=cdn.example.net&tls=true&tls.servername=cdn.example.net"},
        {"VMessWsWithoutHostStillNamesIt", with(iniVMessNode("node", "ws", false), [](Proxy &p) { p.Host.clear(); }),
         TriState::Undef, TriState::Undef, vmessStart + "/ray?network=ws&ws.host=&tls=false"},
        {"VMessTcpWithoutPath", with(iniVMessNode("node", "tcp", false), [](Proxy &p) { p.Path.clear(); }),
         TriState::Undef, TriState::Undef, vmessStart + "?network=tcp&tls=false"},
        {"VMessTlsWithoutHostHasNoServerName",
         with(iniVMessNode("node", "tcp", true), [](Proxy &p) { p.Host.clear(); }), TriState::Undef, TriState::Undef,
         vmessStart + "/ray?network=tcp&tls=true"},
        {"VMessHttpHostIsEncoded",
         with(iniVMessNode("node", "http", false), [](Proxy &p) { p.Host = "a.example.net,b.example.net"; }),
         TriState::Undef, TriState::Undef,
         vmessStart + "/ray?network=http&http.host=a.example.net%2Cb.example.net&tls=false"},
        {"VMessHttpWithoutHost", with(iniVMessNode("node", "http", false), [](Proxy &p) { p.Host.clear(); }),
         TriState::Undef, TriState::Undef, vmessStart + "/ray?network=http&tls=false"},
        {"VMessQuicSecurityAndKey",
         with(iniVMessNode("node", "quic", false),
              [](Proxy &p) {
                  // With no path, the query follows the port directly. The QUIC security and key
                  // are written only when set.
                  p.Path.clear();
                  p.QUICSecure = "aes-128-gcm";
                  p.QUICSecret = "quic-key";
              }),
         TriState::Undef, TriState::Undef,
         vmessStart + "?network=quic&quic.security=aes-128-gcm&quic.key=quic-key&tls=false"},
        {"VMessQuicWithoutSecurity", with(iniVMessNode("node", "quic", false), [](Proxy &p) { p.Path.clear(); }),
         TriState::Undef, TriState::Undef, vmessStart + "?network=quic&tls=false"},
        {"VMessUpperCaseWsIsNoWebSocket", iniVMessNode("node", "WS", false), TriState::Undef, TriState::Undef,
         vmessStart + "/ray?network=WS&tls=false"},
        {"RequestFlagsOverrideTheNode",
         with(iniVMessNode("node", "tcp", false),
              [](Proxy &p) {
                  // The node says True but the request says False, and the request wins. The
                  // allowinsecure flag is written before the TCP Fast Open one.
                  p.AllowInsecure = TriState::True;
                  p.TCPFastOpen = TriState::True;
              }),
         TriState::False, TriState::False,
         vmessStart + "/ray?network=tcp&tls=false&tls.allowinsecure=false&sockopt.tcpfastopen=false"},
        {"NodeFlagsCountWhenTheRequestGivesNone",
         with(iniVMessNode("node", "tcp", false),
              [](Proxy &p) {
                  // The request gives Undef for both flags, so the node's values are used, and the
                  // False one is still written.
                  p.AllowInsecure = TriState::True;
                  p.TCPFastOpen = TriState::False;
              }),
         TriState::Undef, TriState::Undef,
         vmessStart + "/ray?network=tcp&tls=false&tls.allowinsecure=true&sockopt.tcpfastopen=false"},
        {"Socks5", iniAuthNode(ProxyKind::SOCKS5, "node", "user", "pw"), TriState::True, TriState::True,
         "builtin, socks, address=auth.example.net, port=3128, user=user, pass=pw"},
        {"HttpWithoutAccount", iniAuthNode(ProxyKind::HTTP, "node", "", ""), TriState::Undef, TriState::Undef,
         "builtin, http, address=auth.example.net, port=3128, user=, pass="},
        {"HttpsHasNoLine", iniAuthNode(ProxyKind::HTTPS, "node", "u", "p"), TriState::Undef, TriState::Undef, ""},
        {"SSRHasNoLine", iniSSRNode("node"), TriState::Undef, TriState::Undef, ""},
        {"TrojanHasNoLine", iniTrojanNode("node"), TriState::Undef, TriState::Undef, ""},
        {"SnellHasNoLine", iniNode(ProxyKind::Snell, "node", "h", 1), TriState::Undef, TriState::Undef, ""},
    };
}

class MellowLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(MellowLineTest, WritesTheEndpointOfTheKind)
{
    const LineCase &line = GetParam();
    WriterOptions options;
    // Both request flags are taken from the case.
    options.tcp_fast_open_flag = line.tcpFastOpen;
    options.skip_cert_verify_flag = line.skipCertVerify;
    std::vector<Proxy> nodes = {line.node};
    // An empty expected line means the Endpoint section stays empty.
    EXPECT_EQ(endpointsOnly(nodes, options), line.line.empty() ? "" : "node, " + line.line + "\n");
}

// lineCases() is called once, when the suite is instantiated.
INSTANTIATE_TEST_SUITE_P(Table, MellowLineTest, testing::ValuesIn(lineCases()),
                         [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

TEST(MellowWriter, NamesAreUniqueQuotedAndTyped)
{
    WriterOptions options;
    // The second "HK" becomes "HK 2", and "a,b" is quoted for its comma.
    std::vector<Proxy> nodes = {iniAuthNode(ProxyKind::SOCKS5, "HK", "u", "p"),
                                iniAuthNode(ProxyKind::SOCKS5, "HK", "u", "p"),
                                iniAuthNode(ProxyKind::SOCKS5, "a,b", "u", "p")};
    const std::string socks = ", builtin, socks, address=auth.example.net, port=3128, user=u, pass=p\n";
    EXPECT_EQ(endpointsOnly(nodes, options), "HK" + socks + "HK 2" + socks + "\"a,b\"" + socks);
    options.append_proxy_type = true;
    // With append_proxy_type set, the remark gets a "[SS] " prefix written into the caller's node.
    nodes = {iniSSNode("HK")};
    endpointsOnly(nodes, options);
    EXPECT_EQ(nodes[0].Remark, "[SS] HK");
}

// The whole profile over the shared fixture: the base's sections keep their
// order, groups list only endpoints, and an independent reader reads it.
TEST(MellowWriter, MatchesGoldenProfileAndReadsBackWhole)
{
    // Fixture nodes, base, rule sets and groups. The managed prefix lets remote rule sets be
    // written as service links.
    std::vector<Proxy> nodes = iniFixtureNodes();
    WriterOptions options;
    options.managed_config_prefix = "http://127.0.0.1:25500";
    const std::string text = buildMellowConfig(nodes, fileGet(basesFolder + "mellow_base.conf"),
                                               iniFixtureRulesets(fileGet(iniRulesFile)), iniFixtureGroups(), options);
    // The whole text must match the golden file byte for byte.
    expectMatchesGoldenFile(text, basesFolder + "golden/mellow.conf");

    // The built-in Direct and Reject come first, then the endpoints in node order. The second "HK
    // SS" is renamed "HK SS 2".
    const IniReadBack readBack = readIniProfileBack(text, IniProfileFormat::Mellow);
    EXPECT_EQ(readBack.problem, "");
    EXPECT_EQ(readBack.sections, (std::vector<std::string>{"General", "Endpoint", "EndpointGroup", "RoutingRule", "Dns",
                                                           "DnsServer", "Log"}));
    EXPECT_EQ(readBack.proxies, (std::vector<std::string>{"Direct", "Reject", "HK SS", "JP VMess ws", "SG VMess tcp",
                                                          "SG VMess h2", "DE HTTP", "NL SOCKS5", "HK SS 2"}));
    EXPECT_EQ(readBack.danglingMembers, std::vector<std::string>());
    // "[]" names are no literal members here; select, url-test, fallback and
    // load-balance groups only, a group that selects nothing lists every
    // endpoint.
    const std::vector<std::string> endpoints = {"HK SS",   "JP VMess ws", "SG VMess tcp", "SG VMess h2",
                                                "DE HTTP", "NL SOCKS5",   "HK SS 2"};
    // Fallback and Balance list only some endpoints, while Blocked and Nothing list every one.
    EXPECT_EQ(readBack.groups, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                   {"Proxy", endpoints},
                                   {"Auto", endpoints},
                                   {"Fallback", {"JP VMess ws", "SG VMess tcp", "SG VMess h2"}},
                                   {"Balance", {"HK SS", "JP VMess ws", "HK SS 2"}},
                                   {"Blocked", endpoints},
                                   {"Nothing", endpoints}}));
}

// The base has only General, so Endpoint and EndpointGroup are appended after it. With the rule
// generator off, no RoutingRule section is written.
TEST(MellowWriter, BaseWithoutTheSectionsGetsThemAfterItsOwn)
{
    std::vector<Proxy> nodes = {iniAuthNode(ProxyKind::SOCKS5, "A", "u", "p")};
    WriterOptions options;
    options.enable_rule_generator = false;
    // "^B" matches no endpoint, so Proxy lists every endpoint, here just A. The select group is
    // written as latency with interval=300 and timeout=6. The relay group Chain gets no line.
    EXPECT_EQ(buildMellowConfig(
                  nodes, "[General]\nloglevel = info\n", {},
                  {iniGroup("Proxy", GroupKind::Select, {"^B"}), iniGroup("Chain", GroupKind::Relay, {".*"})}, options),
              "[General]\nloglevel=info\n\n[Endpoint]\nA, builtin, socks, address=auth.example.net, port=3128, "
              "user=u, pass=p\n\n[EndpointGroup]\nProxy, A, latency, interval=300, timeout=6\n\n");
}

// With no endpoint at all, a group lists DIRECT.
TEST(MellowWriter, GroupWithoutEndpointsListsDirect)
{
    // Trojan gives no Mellow endpoint, so the group has nothing to list.
    std::vector<Proxy> nodes = {iniTrojanNode("T")};
    WriterOptions options;
    options.enable_rule_generator = false;
    EXPECT_EQ(
        buildMellowConfig(nodes, "[EndpointGroup]\n", {}, {iniGroup("Proxy", GroupKind::UrlTest, {".*"})}, options),
        "[EndpointGroup]\nProxy, DIRECT, latency, interval=300, timeout=6\n\n");
}

TEST(MellowWriter, BaseThatDoesNotParseGivesNothing)
{
    // Logging is set to error level for this scope, so the parse error still reaches the captured
    // output.
    ScopedLogLevel level(LOG_LEVEL_ERROR);
    std::vector<Proxy> nodes = {iniSSNode("HK")};
    WriterOptions options;
    options.append_proxy_type = true;
    CaptureStderr capture;
    // An empty base fails with "Empty document" and the result is empty text.
    const std::string text = buildMellowConfig(nodes, "", {}, {}, options);
    capture.restore();
    EXPECT_EQ(text, "");
    EXPECT_EQ(logTexts(capture.text()),
              std::vector<std::string>{"[ERRO] Mellow base loader failed with error: line 0: Empty document"});
    // append_proxy_type is set, yet the remark keeps no prefix, so parsing fails before any node
    // is changed.
    EXPECT_EQ(nodes[0].Remark, "HK") << "nodes untouched";
}

// A blank line or an item without a value among the payload items of a rule
// set is no rule, and does not swallow the next item.
TEST(MellowWriter, BlankPayloadLineIsNoRule)
{
    std::vector<Proxy> nodes;
    WriterOptions options;
    // In the payload, '.example.com' becomes DOMAIN-SUFFIX. The blank line and the "-" items with
    // no value give no rule, and 'a.example.net' becomes DOMAIN.
    const std::string text =
        buildMellowConfig(nodes, "[RoutingRule]\n",
                          {iniRuleset("Proxy", "clash-domain:https://rules.example.net/rules.yaml",
                                      "https://rules.example.net/rules.yaml", RulesetFormat::ClashDomain,
                                      "payload:\n  - '.example.com'\n   \n  -  \n  -\n"
                                      "  - 'a.example.net'\n")},
                          {}, options);
    // The group follows each rule, and no line is dropped or merged.
    EXPECT_EQ(text, "[RoutingRule]\nDOMAIN-SUFFIX,example.com,Proxy\nDOMAIN,a.example.net,Proxy\n\n");
}

} // namespace
