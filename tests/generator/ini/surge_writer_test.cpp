/*
 * Tests the Surge writer through buildSurgeConfig: one exact proxy line per node kind, version and
 * request-flag combination, the SSR external-process lines with their local ports and resolved
 * addresses, behavior on a base that cannot be read or an empty node list, and [Proxy Group] lines
 * with their alias fallbacks in [Proxy]. The version argument picks the output form: cases use 2,
 * 3, 4 and -3, and a kind may be written for some of them and left out for others. Group tests
 * read the profile back to check that the result parses.
 */
#include "generator/ini/surge_writer.h"

#include "ini_fixture.h"
#include "support/capture_stderr.h"
#include "support/ini_read_back.h"
#include "support/log_texts.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

// The smallest base the loader accepts; it has no group section, so one appears only when a group
// line is written.
const std::string minimalBase = "[General]\nloglevel = notify\n";

// One parameterized case with the Surge version the line is built for; the four request flags are
// copied into WriterOptions in the order udp, tfo, scv, tls13.
struct LineCase
{
    std::string name;
    int32_t version;
    Proxy node;
    // Request flags: udp, tfo, scv, tls13.
    TriState requestFlags[4];
    // The line after "node = ", or "" when the node has no line.
    std::string body;
};

// Lets gtest print a failing parameter by its name and not as raw bytes.
std::ostream &operator<<(std::ostream &out, const LineCase &line)
{
    return out << line.name;
}

// SS obfs options are appended with no blank after their commas, and version 2 uses the custom
// form with surgeSSModuleUrl. scv is never written for SS. VMess and Trojan get no line for
// version 3, and VMess also none for an upper-case or h2 transport. A request flag overrides the
// node's own UDP value. HTTPS becomes http with tls=true for version 4, but https with empty user
// and password slots for -3. SSR gets no line for -3.
const std::vector<LineCase> lineCases = {
    {"SSNativeWithObfsOptions",
     3,
     iniSSNode("node", "obfs-local", "obfs=http;obfs-host=a.b"),
     {undef, undef, undef, undef},
     "ss, ss.example.net, 8388, encrypt-method=aes-256-gcm, password=ss-secret,obfs=http,obfs-host=a.b"},
    {"SSCustomFormForSurge2",
     2,
     iniSSNode("node"),
     {undef, undef, undef, undef},
     "custom, ss.example.net, 8388, aes-256-gcm, ss-secret, " + std::string(surgeSSModuleUrl)},
    {"SSObfsWithoutOptionsHasNoPluginPart",
     4,
     iniSSNode("node", "simple-obfs"),
     {undef, undef, undef, undef},
     "ss, ss.example.net, 8388, encrypt-method=aes-256-gcm, password=ss-secret"},
    {"SSOtherPluginHasNoLine",
     4,
     iniSSNode("node", "v2ray-plugin", "mode=websocket"),
     {undef, undef, undef, undef},
     ""},
    {"SSNeverGetsSkipCertVerify",
     4,
     iniSSNode("node"),
     {yes, yes, yes, undef},
     "ss, ss.example.net, 8388, encrypt-method=aes-256-gcm, password=ss-secret, tfo=true, udp-relay=true"},
    {"VMessWsWithoutEdge",
     4,
     iniVMessNode("node", "ws", false),
     {undef, undef, undef, yes},
     "vmess, vmess.example.net, 443, username=b831381d-6324-4d53-ad4f-8cda48b30811, tls=false, vmess-aead=true, "
     "ws=true, ws-path=/ray, sni=cdn.example.net, ws-headers=Host:cdn.example.net"},
    {"VMessTcpTlsWithFlags",
     4,
     with(iniVMessNode("node", "tcp", true), [](Proxy &p) { p.AlterId = 2; }),
     {no, undef, yes, no},
     "vmess, vmess.example.net, 443, username=b831381d-6324-4d53-ad4f-8cda48b30811, tls=true, vmess-aead=false, "
     "tls13=false, skip-cert-verify=true, udp-relay=false"},
    {"VMessUpperCaseTransportHasNoLine", 4, iniVMessNode("node", "WS", true), {undef, undef, undef, undef}, ""},
    {"VMessH2HasNoLine", 4, iniVMessNode("node", "h2", true), {undef, undef, undef, undef}, ""},
    {"VMessNotForSurge3", 3, iniVMessNode("node", "tcp", false), {undef, undef, undef, undef}, ""},
    {"TrojanWithoutHostHasNoSni",
     -3,
     with(iniTrojanNode("node"), [](Proxy &p) { p.Host.clear(); }),
     {undef, undef, no, undef},
     "trojan, trojan.example.net, 443, password=trojan-secret, skip-cert-verify=false"},
    {"TrojanNotForSurge3", 3, iniTrojanNode("node"), {undef, undef, undef, undef}, ""},
    {"SnellPlain",
     2,
     with(iniNode(ProxyKind::Snell, "node", "snell.example.net", 6160), [](Proxy &p) { p.Password = "k"; }),
     {undef, undef, yes, undef},
     "snell, snell.example.net, 6160, psk=k"},
    {"HttpWithoutAccount",
     4,
     iniAuthNode(ProxyKind::HTTP, "node", "", ""),
     {undef, yes, undef, undef},
     "http, auth.example.net, 3128, tls=false, tfo=true"},
    {"HttpsForSurgeIsHttpWithTls",
     4,
     iniAuthNode(ProxyKind::HTTPS, "node", "u", "p"),
     {undef, undef, undef, undef},
     "http, auth.example.net, 3128, username=u, password=p, tls=true"},
    {"HttpsForSurfboardHasItsOwnForm",
     -3,
     iniAuthNode(ProxyKind::HTTPS, "node", "", ""),
     {undef, undef, yes, undef},
     "https, auth.example.net, 3128, , , skip-cert-verify=true"},
    {"Socks5WithUserOnly",
     4,
     iniAuthNode(ProxyKind::SOCKS5, "node", "u", ""),
     {undef, undef, undef, undef},
     "socks5, auth.example.net, 3128, username=u"},
    {"RequestFlagOverridesNode",
     4,
     with(iniAuthNode(ProxyKind::SOCKS5, "node", "", ""), [](Proxy &p) { p.UDP = yes; }),
     {no, undef, undef, undef},
     "socks5, auth.example.net, 3128, udp-relay=false"},
    {"SSRNotForSurfboard", -3, iniSSRNode("node"), {undef, undef, undef, undef}, ""},
    {"UnknownHasNoLine", 4, iniNode(ProxyKind::Unknown, "node", "h", 1), {undef, undef, undef, undef}, ""},
};

class SurgeLineTest : public testing::TestWithParam<LineCase>
{
};

// Each case writes one node in nodes_only mode, so the whole text is that node's line or nothing.
TEST_P(SurgeLineTest, WritesTheLineOfTheKind)
{
    const LineCase &line = GetParam();
    WriterOptions options;
    options.nodes_only = true;
    // A path is set so that any SSR case can be written as an external process.
    options.surge_ssr_path = "/bin/ssr";
    options.udp_flag = line.requestFlags[0];
    options.tcp_fast_open_flag = line.requestFlags[1];
    options.skip_cert_verify_flag = line.requestFlags[2];
    options.tls13_flag = line.requestFlags[3];
    std::vector<Proxy> nodes = {line.node};
    const std::string text = buildSurgeConfig(nodes, "", {}, {}, line.version, options);
    // Every written line ends in a newline, so a non-empty result is exactly "node = body\n".
    EXPECT_EQ(text, line.body.empty() ? "" : "node = " + line.body + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SurgeLineTest, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

// SSR lines need both the external path and nodes_only mode; only name resolution differs between
// tests.
WriterOptions ssrOptions(bool resolve)
{
    WriterOptions options;
    options.nodes_only = true;
    options.surge_ssr_path = "/bin/ssr";
    options.resolve_hostname = resolve;
    return options;
}

// Node b is skipped, so c takes the next port: a gets 1080, c gets 1081, and no node gets 1082.
TEST(SurgeSsrLine, LocalPortsCountOnlyWrittenSsrNodes)
{
    std::vector<Proxy> nodes = {iniSSRNode("a"), iniSSRNode("b"), iniSSRNode("c")};
    // A double quote in the password is enough to make the writer skip b's line and log that it
    // did.
    nodes[1].Password = "has\"quote";
    const WriterOptions options = ssrOptions(false);
    CaptureStderr captured;
    const std::string text = buildSurgeConfig(nodes, "", {}, {}, 4, options);
    captured.restore();
    // Local ports start at 1080 and go up by one for each SSR line actually written.
    EXPECT_NE(text.find("a = external, exec=\"/bin/ssr\", args=\"-l\", args=\"1080\","), std::string::npos);
    EXPECT_EQ(text.find("b = "), std::string::npos);
    EXPECT_NE(text.find("c = external, exec=\"/bin/ssr\", args=\"-l\", args=\"1081\","), std::string::npos);
    EXPECT_NE(text.find(", local-port=1081, addresses=198.51.100.20\n"), std::string::npos);
    EXPECT_NE(captured.text().find("Surge line skipped for node 'b'"), std::string::npos) << captured.text();
}

// The address part after the local port comes only from a literal address or a successful lookup.
TEST(SurgeSsrLine, AddressesComeFromTheNameLookupOrAreLeftOut)
{
    struct Case
    {
        std::string host;
        bool resolve;
        std::vector<std::string> addressParts;
    };
    // An IPv6 literal is written unchanged; a name is written only with resolve on, and localhost
    // may resolve to either family, so both results are accepted.
    const std::vector<Case> cases = {
        {"2001:db8::1", false, {", addresses=2001:db8::1"}},
        {"localhost", false, {""}},
        {"localhost", true, {", addresses=127.0.0.1", ", addresses=::1"}},
        // A lookup that fails leaves the part out instead of an empty value.
        {"no-such-host.invalid", true, {""}},
    };
    for (const Case &entry : cases) {
        std::vector<Proxy> nodes = {iniSSRNode("node")};
        nodes[0].Hostname = entry.host;
        nodes[0].OBFSParam.clear();
        nodes[0].ProtocolParam.clear();
        const std::string text = buildSurgeConfig(nodes, "", {}, {}, 4, ssrOptions(entry.resolve));
        // The tail after ", local-port=1080" must be exactly one allowed address part and the
        // final newline.
        const size_t end = text.find(", local-port=1080");
        ASSERT_NE(end, std::string::npos) << text;
        const std::string tail = text.substr(end + std::string(", local-port=1080").size());
        bool found = false;
        for (const std::string &part : entry.addressParts)
            found = found || tail == part + "\n";
        EXPECT_TRUE(found) << entry.host << ": " << tail;
        // With both parameters cleared, no args="-g" may appear for any host.
        EXPECT_EQ(text.find("args=\"-g\""), std::string::npos);
    }
}

// Outside nodes_only mode the empty base is fatal; in nodes_only mode it is never read.
TEST(SurgeProfile, BaseThatCannotBeReadGivesEmptyTextOutsideNodeListMode)
{
    std::vector<Proxy> nodes = {iniSSNode("node")};
    WriterOptions options;
    CaptureStderr captured;
    EXPECT_EQ(buildSurgeConfig(nodes, "", {}, {}, 4, options), "");
    options.nodes_only = true;
    // The single logged error below shows that this second call did not try to load the base.
    EXPECT_NE(buildSurgeConfig(nodes, "", {}, {}, 4, options), "");
    captured.restore();
    EXPECT_EQ(logTexts(captured.text()),
              std::vector<std::string>{"[ERRO] Surge base loader failed with error: line 0: Empty document"});
}

// With no nodes, the base group A loses its member B and is dropped, but its section header stays
// and [Proxy] still gets DIRECT.
TEST(SurgeProfile, EmptyNodeListKeepsDirectLineAndEmptyGroupSection)
{
    std::vector<Proxy> nodes;
    WriterOptions options;
    const std::string text = buildSurgeConfig(nodes, "[Proxy Group]\nA = select, B\n", {}, {}, 4, options);
    // The base's [Proxy Group] keeps its place first, and [Proxy] follows with only the DIRECT
    // line.
    EXPECT_EQ(text, "[Proxy Group]\n\n[Proxy]\nDIRECT = direct\n\n");
}

// Each case writes one group over nodes a and b and checks the text in [Proxy Group] and, where
// there is one, the alias line in [Proxy].
TEST(SurgeProfile, GroupLinesByKindAndVersion)
{
    struct Case
    {
        std::string name;
        int32_t version;
        ProxyGroupSpec group;
        // The group's line, or its alias line in [Proxy]; "" for none.
        std::string groupLine;
        std::string aliasLine;
    };
    // Setting only a timeout still brings in the default interval=300, which the first case
    // expects.
    ProxyGroupSpec urlTest = iniGroup("T", GroupKind::UrlTest, {"^a$"});
    urlTest.timeout = 5;
    // Expected results: version -3 drops load-balance; a group that selects nothing or only
    // REJECT-TinyGif becomes an alias line in [Proxy]; one SSID rule leaves a trailing comma;
    // Relay is dropped; and each CR or LF in a name or member turns into one blank, so "\r\n"
    // gives two.
    const std::vector<Case> cases = {
        {"UrlTestWithTimeoutOnly", 4, urlTest,
         "T = url-test,a,url=http://probe.example.net/generate_204,interval=300,timeout=5", ""},
        {"LoadBalanceForSurge", 4, iniGroup("L", GroupKind::LoadBalance, {"^a$", "^b$"}),
         "L = load-balance,a,b,url=http://probe.example.net/generate_204", ""},
        {"LoadBalanceNotForSurfboard", -3, iniGroup("L", GroupKind::LoadBalance, {"^a$", "^b$"}), "", ""},
        {"NothingSelectedIsDirectAlias", 4, iniGroup("S", GroupKind::Select, {"^zz$"}), "", "S = direct"},
        {"OnlyRejectIsRejectAlias", 4, iniGroup("S", GroupKind::Select, {"[]REJECT-TinyGif"}), "",
         "S = reject-tinygif"},
        {"SsidWithOneRuleEndsInComma", 4, iniGroup("W", GroupKind::Ssid, {"a"}), "W = ssid,default=a,", ""},
        // Without rules there is no default to write: no line at all.
        {"SsidWithoutRulesIsLeftOut", 4, iniGroup("W", GroupKind::Ssid, {}), "", ""},
        {"RelayIsLeftOut", 4, iniGroup("R", GroupKind::Relay, {"^a$"}), "", ""},
        {"GroupNameLineBreakBecomesBlank", 4, iniGroup("X\r\n[Rule]", GroupKind::Select, {"^a$", "[]Y\nZ"}),
         "X  [Rule] = select,a,Y Z", ""},
    };
    // Fresh nodes and options each round keep one case's changes from reaching the next.
    for (const Case &entry : cases) {
        std::vector<Proxy> nodes = {iniSSNode("a"), iniSSNode("b")};
        WriterOptions options;
        const std::string text = buildSurgeConfig(nodes, minimalBase, {}, {entry.group}, entry.version, options);
        const IniReadBack readBack = readIniProfileBack(text, IniProfileFormat::Surge);
        EXPECT_EQ(readBack.problem, "") << entry.name;
        // The base has no group section: one comes only with a group line.
        const size_t groups = text.find("[Proxy Group]\n");
        const std::string groupSection = groups == std::string::npos ? "" : text.substr(groups);
        EXPECT_EQ(groupSection, entry.groupLine.empty() ? "" : "[Proxy Group]\n" + entry.groupLine + "\n\n")
            << entry.name;
        const std::string proxySection = text.substr(0, groups);
        // With no alias expected, the read-back must report none; otherwise the alias must be a
        // whole line of [Proxy].
        if (entry.aliasLine.empty())
            EXPECT_EQ(readBack.aliases, std::vector<std::string>()) << entry.name;
        else
            EXPECT_NE(proxySection.find("\n" + entry.aliasLine + "\n"), std::string::npos) << entry.name;
    }
}

} // namespace
