/*
 * Tests buildLoonConfig. A table run with nodes_only checks the single proxy line written for each
 * node kind, or its absence, under a given skip-cert-verify flag. Further tests check that the
 * VMess method is written back into the caller's node, that node-list mode keeps duplicate names,
 * which group kinds give a group line, and that a base which does not parse gives empty text and
 * one error.
 */
#include "generator/ini/loon_writer.h"

#include "ini_fixture.h"
#include "support/capture_stderr.h"
#include "support/ini_read_back.h"
#include "support/log_texts.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using LineCase = SkipCertLineCase;

// An empty body means the node gets no line. From the cases: SS obfs works with either plugin name
// and reads its options by name; other plugins, a quote in the password, VMess h2, HTTPS, SOCKS5
// and Snell give no line. Empty SSR parameters are written as {}. HTTP without an account ends in
// two commas. A request flag of True or False overrides the node's AllowInsecure, and Undef adds
// no flag.
const std::vector<LineCase> lineCases = {
    {"SSObfsOptionsInUsualOrder", iniSSNode("node", "obfs-local", "obfs=http;obfs-host=a.b"), TriState::True,
     "Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\",http,a.b"},
    // The options are taken by name: their order does not matter.
    {"SSObfsOptionsHostFirst", iniSSNode("node", "simple-obfs", "obfs-host=a.b;obfs=http"), TriState::Undef,
     "Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\",http,a.b"},
    {"SSObfsWithoutOptions", iniSSNode("node", "obfs-local"), TriState::Undef,
     "Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\""},
    {"SSOtherPluginHasNoLine", iniSSNode("node", "v2ray-plugin", "mode=websocket"), TriState::Undef, ""},
    {"SSPasswordWithQuoteHasNoLine", with(iniSSNode("node"), [](Proxy &p) { p.Password = "a\"b"; }), TriState::Undef,
     ""},
    {"SSREmptyParametersKeepBraces",
     with(iniSSRNode("node"), [](Proxy &p) { p.ProtocolParam.clear(), p.OBFSParam.clear(); }), TriState::True,
     "ShadowsocksR,198.51.100.20,9443,aes-128-cfb,\"ssr-secret\",auth_aes128_md5,{},tls1.2_ticket_auth,{}"},
    {"VMessAutoTlsTcpEmptyHost", with(iniVMessNode("node", "tcp", true), [](Proxy &p) { p.Host.clear(); }),
     TriState::Undef,
     "vmess,vmess.example.net,443,chacha20-ietf-poly1305,\"b831381d-6324-4d53-ad4f-8cda48b30811\",over-tls:true,"
     "tls-name:,transport:tcp"},
    {"VMessWsWithoutTlsHasNoTlsName", iniVMessNode("node", "ws", false), TriState::False,
     "vmess,vmess.example.net,443,chacha20-ietf-poly1305,\"b831381d-6324-4d53-ad4f-8cda48b30811\",over-tls:false,"
     "transport:ws,path:/ray,host:cdn.example.net,skip-cert-verify:0"},
    {"VMessH2HasNoLine", iniVMessNode("node", "h2", true), TriState::Undef, ""},
    {"TrojanOverridesNodeFlag", with(iniTrojanNode("node"), [](Proxy &p) { p.AllowInsecure = TriState::True; }),
     TriState::False, "trojan,trojan.example.net,443,trojan-secret,tls-name:sni.example.net,skip-cert-verify:0"},
    {"TrojanWithoutHost", with(iniTrojanNode("node"), [](Proxy &p) { p.Host.clear(); }), TriState::Undef,
     "trojan,trojan.example.net,443,trojan-secret"},
    {"HttpWithoutAccountEndsInTwoCommas", iniAuthNode(ProxyKind::HTTP, "node", "", ""), TriState::True,
     "http,auth.example.net,3128,,"},
    {"HttpsHasNoLine", iniAuthNode(ProxyKind::HTTPS, "node", "u", "p"), TriState::Undef, ""},
    {"Socks5HasNoLine", iniAuthNode(ProxyKind::SOCKS5, "node", "u", "p"), TriState::Undef, ""},
    {"SnellHasNoLine", iniNode(ProxyKind::Snell, "node", "h", 1), TriState::Undef, ""},
};

class LoonLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(LoonLineTest, WritesTheLineOfTheKind)
{
    const LineCase &line = GetParam();
    WriterOptions options;
    options.nodes_only = true;
    // Each case sets the request's flag. Undef leaves the choice to the node.
    options.skip_cert_verify_flag = line.skipCertVerify;
    std::vector<Proxy> nodes = {line.node};
    // Keeps the log output of skipped nodes out of the test output.
    CaptureStderr captured;
    const std::string text = buildLoonConfig(nodes, "", {}, {}, options);
    // A node with a line gives exactly "name = body". A skipped node gives empty text.
    EXPECT_EQ(text, line.body.empty() ? "" : "node = " + line.body + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoonLineTest, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

TEST(LoonProfile, VMessAutoMethodChangesInTheCallersNode)
{
    std::vector<Proxy> nodes = {iniVMessNode("node", "tcp", false)};
    WriterOptions options;
    options.nodes_only = true;
    buildLoonConfig(nodes, "", {}, {}, options);
    // The method is written into the caller's vector, so it changes after the call even though the
    // return value is ignored.
    EXPECT_EQ(nodes[0].EncryptMethod, "chacha20-ietf-poly1305");
}

TEST(LoonProfile, NodeListModeKeepsEqualNamesEqual)
{
    std::vector<Proxy> nodes = {iniSSNode("HK"), iniSSNode("HK"), iniSSNode("a,b")};
    WriterOptions options;
    options.nodes_only = true;
    const std::string text = buildLoonConfig(nodes, "", {}, {}, options);
    // In node-list mode no " 2" suffix is added to equal names. Only "a,b" is quoted for its
    // comma.
    EXPECT_EQ(text, "HK = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n"
                    "HK = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n"
                    "\"a,b\" = Shadowsocks,ss.example.net,8388,aes-256-gcm,\"ss-secret\"\n");
}

TEST(LoonProfile, GroupLinesByKind)
{
    std::vector<Proxy> nodes = {iniSSNode("a"), iniSSNode("b")};
    // S matches no node, so it lists DIRECT. L, R and W1 get no line at all. W3, with three
    // patterns, becomes default=A followed by B,C.
    std::vector<ProxyGroupSpec> groups = {
        iniGroup("S", GroupKind::Select, {"^zz$"}),    iniGroup("T", GroupKind::UrlTest, {".*"}),
        iniGroup("L", GroupKind::LoadBalance, {".*"}), iniGroup("R", GroupKind::Relay, {".*"}),
        iniGroup("W1", GroupKind::Ssid, {"a"}),        iniGroup("W3", GroupKind::Ssid, {"A", "B", "C"}),
    };
    // The tolerance and timeout set here do not appear in T's expected line, which carries only
    // url and interval.
    groups[1].tolerance = 50;
    groups[1].timeout = 5;
    WriterOptions options;
    const std::string text = buildLoonConfig(nodes, "[General]\nx = 1\n", {}, groups, options);
    EXPECT_EQ(text.substr(text.find("[Proxy Group]")),
              "[Proxy Group]\n"
              "S = select,DIRECT\n"
              "T = url-test,a,b,url=http://probe.example.net/generate_204,interval=300\n"
              "W3 = ssid,default=A,B,C\n\n");
    // Reading the text back as a Surge profile finds no problem and no group member that names an
    // absent proxy.
    const IniReadBack readBack = readIniProfileBack(text, IniProfileFormat::Surge);
    EXPECT_EQ(readBack.problem, "");
    EXPECT_EQ(readBack.danglingMembers, std::vector<std::string>());
}

TEST(LoonProfile, BaseThatCannotBeReadGivesEmptyText)
{
    std::vector<Proxy> nodes = {iniSSNode("node")};
    WriterOptions options;
    CaptureStderr captured;
    // "Proxy = x" stands before any section, so the base fails to parse. The result is empty and
    // exactly one error is logged.
    EXPECT_EQ(buildLoonConfig(nodes, "Proxy = x\n", {}, {}, options), "");
    captured.restore();
    EXPECT_EQ(logTexts(captured.text()),
              std::vector<std::string>{
                  "[ERRO] Loon base loader failed with error: line 1: Item exists outside of any section"});
}

} // namespace
