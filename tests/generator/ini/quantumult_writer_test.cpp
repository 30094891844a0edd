/*
 * Tests the Quantumult writer at three levels: single [SERVER] lines per node kind through
 * fillQuantumultIni, the base64 node list that buildQuantumultConfig returns in nodes_only mode,
 * and the [POLICY] entries it writes for group specs. Line tests compare exact strings. The
 * node-list and policy tests pass the output through pythonOutput, so Python's own base64 and URL
 * parsing do the decoding, not the project's helpers. A base that cannot be loaded must give empty
 * text and exactly one logged error.
 */
#include "generator/ini/quantumult_writer.h"

#include "common/base64.h"
#include "ini_fixture.h"
#include "support/capture_stderr.h"
#include "support/ini_read_back.h"
#include "support/log_texts.h"
#include "support/python_run.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// The [SERVER] lines fillQuantumultIni writes for the nodes.
std::vector<std::string> serverLines(std::vector<Proxy> nodes, const WriterOptions &options)
{
    // The INI document starts empty, so the only [SERVER] entries are those that fillQuantumultIni
    // adds for these nodes.
    IniDocument document;
    // The two empty brace arguments leave the other inputs empty, so only the nodes and options
    // shape the lines.
    fillQuantumultIni(nodes, document, {}, {}, options);
    std::vector<std::string> lines;
    // Each collected entry already reads "name = body", which is why the expectations below prefix
    // the body with "node = ".
    document.getAllWithPrefix("SERVER", iniNoName, lines);
    return lines;
}

using LineCase = SkipCertLineCase;

// Each case pairs a node with a skip-cert-verify flag and the body expected after "node = ", where
// "" means no line at all. The flag is inverted in the output: True gives certificate=0 on HTTPS
// and False gives certificate=1 on VMess over TLS. Obfs header parts are joined with the literal
// "[Rr][Nn]". simple-obfs writes no plugin part while obfs-local does, and Trojan, Snell and a
// path holding a quote give no line.
const std::vector<LineCase> lineCases = {
    {"HttpWithUserButNoPassword", iniAuthNode(ProxyKind::HTTP, "node", "u", ""), TriState::True,
     "http, upstream-proxy-address=auth.example.net, upstream-proxy-port=3128, group=Fixture, "
     "upstream-proxy-auth=false"},
    {"HttpsCertificateFlagIsInverted", iniAuthNode(ProxyKind::HTTPS, "node", "u", "p"), TriState::True,
     "http, upstream-proxy-address=auth.example.net, upstream-proxy-port=3128, group=Fixture, "
     "upstream-proxy-auth=true, upstream-proxy-username=u, upstream-proxy-password=p, over-tls=true, certificate=0"},
    {"Socks5TlsWithoutHost", with(iniAuthNode(ProxyKind::SOCKS5, "node", "", ""), [](Proxy &p) { p.TLSSecure = true; }),
     TriState::Undef,
     "socks, upstream-proxy-address=auth.example.net, upstream-proxy-port=3128, group=Fixture, "
     "upstream-proxy-auth=false, over-tls=true"},
    {"VMessWsWithEdge", with(iniVMessNode("node", "ws", false), [](Proxy &p) { p.Edge = "e.net"; }), TriState::False,
     "vmess, vmess.example.net, 443, chacha20-ietf-poly1305, \"b831381d-6324-4d53-ad4f-8cda48b30811\", "
     "group=Fixture, obfs=ws, obfs-path=\"/ray\", obfs-header=\"Host: cdn.example.net[Rr][Nn]Edge: e.net\""},
    {"VMessTlsWithoutWs", iniVMessNode("node", "tcp", true), TriState::False,
     "vmess, vmess.example.net, 443, chacha20-ietf-poly1305, \"b831381d-6324-4d53-ad4f-8cda48b30811\", "
     "group=Fixture, over-tls=true, tls-host=cdn.example.net, certificate=1"},
    {"VMessPathWithQuoteHasNoLine", with(iniVMessNode("node", "ws", false), [](Proxy &p) { p.Path = "/a\"b"; }),
     TriState::Undef, ""},
    {"SSRWithoutParameters", with(iniSSRNode("node"), [](Proxy &p) { p.ProtocolParam.clear(), p.OBFSParam.clear(); }),
     TriState::True,
     "shadowsocksr, 198.51.100.20, 9443, aes-128-cfb, \"ssr-secret\", group=Fixture, protocol=auth_aes128_md5, "
     "obfs=tls1.2_ticket_auth"},
    {"SSObfsLocalOptions", iniSSNode("node", "obfs-local", "obfs=http;obfs-host=a.b"), TriState::Undef,
     "shadowsocks, ss.example.net, 8388, aes-256-gcm, \"ss-secret\", group=Fixture, obfs=http, obfs-host=a.b"},
    {"SSSimpleObfsHasNoPluginPart", iniSSNode("node", "simple-obfs", "obfs=http"), TriState::Undef,
     "shadowsocks, ss.example.net, 8388, aes-256-gcm, \"ss-secret\", group=Fixture"},
    {"TrojanHasNoLine", iniTrojanNode("node"), TriState::Undef, ""},
    {"SnellHasNoLine", iniNode(ProxyKind::Snell, "node", "h", 1), TriState::Undef, ""},
};

class QuantumultLineTest : public testing::TestWithParam<LineCase>
{
};

// One node per case goes through serverLines with only the skip-cert-verify option changed from
// its default.
TEST_P(QuantumultLineTest, WritesTheLineOfTheKind)
{
    const LineCase &line = GetParam();
    WriterOptions options;
    options.skip_cert_verify_flag = line.skipCertVerify;
    // Stderr is redirected while the writer runs and its text is not checked here.
    CaptureStderr captured;
    const std::vector<std::string> lines = serverLines({line.node}, options);
    // An empty expected body demands an empty vector, so the node must not appear in [SERVER] at
    // all.
    EXPECT_EQ(lines, line.body.empty() ? std::vector<std::string>() : std::vector<std::string>{"node = " + line.body});
}

// Each instance is named after the case's name field, so a failure reads as
// Kinds/QuantumultLineTest.TrojanHasNoLine and not as an index.
INSTANTIATE_TEST_SUITE_P(Kinds, QuantumultLineTest, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

// Decodes the node list and each link in it with Python's own base64 and
// URL parsing, one line per link.
const char *const linkReader = R"PY(import base64, sys, urllib.parse

def b64(text):
    return base64.urlsafe_b64decode(text + '=' * (-len(text) % 4)).decode('utf-8')

for link in base64.b64decode(open(sys.argv[1]).read(), validate=True).decode('utf-8').split('\n'):
    scheme, body = link.split('://', 1)
    if scheme in ('http', 'socks', 'vmess'):
        print(scheme, b64(body))
    elif scheme == 'ss':
        body, tag = body.split('#', 1)
        userinfo, rest = body.split('@', 1)
        address, query = rest.split('&', 1)
        plugin = ''
        if '/?plugin=' in address:
            address, plugin = address.split('/?plugin=')
        group = urllib.parse.parse_qs(query)['group'][0]
        print(scheme, b64(userinfo), address, urllib.parse.unquote(plugin), b64(group), urllib.parse.unquote(tag))
    else:
        main, query = b64(body).split('/?', 1)
        host, port, protocol, method, obfs, password = main.split(':')
        fields = {k: b64(v[0]) for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
        print(scheme, host, port, protocol, method, obfs, b64(password),
              fields['group'], fields['remarks'], fields['obfsparam'], fields['protoparam'])
)PY";

// Builds a node list and checks each link as Python decodes it, so a wrong scheme, padding or
// escape in any link changes the printed text.
TEST(QuantumultNodeList, LinksDecodeToTheNodes)
{
    // The name "a b" checks that the SS tag is escaped and comes back intact after URL unquoting.
    std::vector<Proxy> nodes = {iniSSNode("a b"),
                                iniSSNode("o", "simple-obfs", "obfs=http"),
                                iniSSRNode("r"),
                                iniVMessNode("v", "tcp", false),
                                iniAuthNode(ProxyKind::SOCKS5, "s", "", ""),
                                iniAuthNode(ProxyKind::HTTP, "h", "", "")};
    WriterOptions options;
    options.nodes_only = true;
    // With nodes_only set, the base text is not read, so "not parsed" is never loaded as INI.
    const std::string list = buildQuantumultConfig(nodes, "not parsed", {}, {}, options);
    // SS lines print method:password, address, unquoted plugin, group and tag, so the empty plugin
    // of the first node leaves two spaces. The SSR line adds the group, remarks, obfs parameter
    // and protocol parameter. The vmess, socks and http links carry the same "name = ..." line
    // that [SERVER] would hold.
    EXPECT_EQ(pythonOutput(linkReader, list),
              "ss aes-256-gcm:ss-secret ss.example.net:8388  Fixture a b\n"
              "ss aes-256-gcm:ss-secret ss.example.net:8388 simple-obfs;obfs=http Fixture o\n"
              "ssr 198.51.100.20 9443 auth_aes128_md5 aes-128-cfb tls1.2_ticket_auth ssr-secret Fixture r "
              "cdn.example.net 32:abc\n"
              "vmess v = vmess, vmess.example.net, 443, chacha20-ietf-poly1305, "
              "\"b831381d-6324-4d53-ad4f-8cda48b30811\", group=Fixture\n"
              "socks s = socks, upstream-proxy-address=auth.example.net, upstream-proxy-port=3128, group=Fixture, "
              "upstream-proxy-auth=false\n"
              "http h = http, upstream-proxy-address=auth.example.net, upstream-proxy-port=3128, group=Fixture, "
              "upstream-proxy-auth=false\n");
    // The SS link has no "?" of its own before "&group=".
    EXPECT_NE(base64Decode(list).find("@ss.example.net:8388&group="), std::string::npos);
}

// The single Trojan node has no Quantumult form, so no link is produced and the whole result must
// be the empty string.
TEST(QuantumultNodeList, NoNodesGiveEmptyText)
{
    std::vector<Proxy> nodes = {iniTrojanNode("t")};
    WriterOptions options;
    options.nodes_only = true;
    EXPECT_EQ(buildQuantumultConfig(nodes, "", {}, {}, options), "");
}

// The [POLICY] entries, decoded.
std::vector<std::string> policyEntries(std::vector<ProxyGroupSpec> groups)
{
    // Three SS nodes a, b and c are the only names that a group's regex can match.
    std::vector<Proxy> nodes = {iniSSNode("a"), iniSSNode("b"), iniSSNode("c")};
    WriterOptions options;
    // A base of just "[SERVER]\n" is enough for the loader to accept it, so [POLICY] gets written.
    const std::string text = buildQuantumultConfig(nodes, "[SERVER]\n", {}, groups, options);
    // The read-back must parse cleanly, and every group member must name a node or group that
    // exists in the text.
    const IniReadBack readBack = readIniProfileBack(text, IniProfileFormat::Quantumult);
    EXPECT_EQ(readBack.problem, "");
    EXPECT_EQ(readBack.danglingMembers, std::vector<std::string>());
    // Python skips the 9 characters of "[POLICY]\n", decodes each non-empty line and prints its
    // repr, so newlines inside an entry show as \n and each entry stays on one output line.
    const std::string decoded = pythonOutput("import base64, sys\n"
                                             "text = open(sys.argv[1]).read()\n"
                                             "lines = text[text.index('[POLICY]\\n') + 9:].split('\\n')\n"
                                             "for line in lines:\n"
                                             "    if line:\n"
                                             "        print(repr(base64.b64decode(line, validate=True).decode()))\n",
                                             text);
    std::vector<std::string> entries;
    size_t start = 0;
    // Splits Python's output on '\n'; every print ends with one, so each step takes exactly one
    // entry.
    while (start < decoded.size()) {
        const size_t end = decoded.find('\n', start);
        entries.push_back(decoded.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// Covers one group per kind, including a name with a line break and a member given as "[]S".
TEST(QuantumultPolicy, EntriesByGroupKind)
{
    // S matches all three nodes, One only b, None nothing, L a and c, and "[]S" names group S
    // itself.
    const std::vector<std::string> entries = policyEntries({
        iniGroup("S", GroupKind::Select, {".*"}),
        iniGroup("T", GroupKind::UrlTest, {".*"}),
        iniGroup("One", GroupKind::UrlTest, {"^b$"}),
        iniGroup("None", GroupKind::Fallback, {"^zz$"}),
        iniGroup("L", GroupKind::LoadBalance, {"^a$", "^c$"}),
        iniGroup("R", GroupKind::Relay, {".*"}),
        iniGroup("Line\nBreak", GroupKind::Select, {"[]S"}),
    });
    // A static entry repeats its first member as the default and then lists every member. Expected
    // results: UrlTest gives auto, no match falls back to direct, LoadBalance gives balance,
    // round-robin, Relay R gives no entry, and the line break in the name becomes a blank.
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "'S : static, a\\na\\nb\\nc\\n'",
                           "'T : auto\\na\\nb\\nc\\n'",
                           "'One : static, b\\nb\\n'",
                           "'None : static, direct\\ndirect\\n'",
                           "'L : balance, round-robin\\na\\nc\\n'",
                           "'Line Break : static, S\\nS\\n'",
                       }));
}

// For Ssid groups the first value is the Wi-Fi policy and the rest are SSID rules.
TEST(QuantumultPolicy, WifiEntriesTakeTheCellularPolicy)
{
    // The "celluar=S" rule is spelled as the writer reads it, and S must be declared for the
    // read-back to find it.
    const std::vector<std::string> entries = policyEntries({
        iniGroup("W", GroupKind::Ssid, {"Proxy", "Home=DIRECT,celluar=S,Office=a"}),
        iniGroup("Plain", GroupKind::Ssid, {"Proxy", "Home=DIRECT"}),
        // Without rules there is no Wi-Fi policy: no entry.
        iniGroup("Empty", GroupKind::Ssid, {}),
        iniGroup("S", GroupKind::Select, {"^a$"}),
    });
    // The "celluar" rule moves into the header as "celluar = S" and out of the member list, while
    // the other rules stay, one per line; Empty gives no entry.
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "'W : wifi = Proxy, celluar = S\\nHome=DIRECT\\nOffice=a\\n'",
                           "'Plain : wifi = Proxy\\nHome=DIRECT\\n'",
                           "'S : static, a\\na\\n'",
                       }));
}

// An empty base makes the loader fail, so the profile is empty and the error is logged once.
TEST(QuantumultProfile, BaseThatCannotBeReadGivesEmptyText)
{
    std::vector<Proxy> nodes = {iniSSNode("node")};
    WriterOptions options;
    CaptureStderr captured;
    EXPECT_EQ(buildQuantumultConfig(nodes, "", {}, {}, options), "");
    captured.restore();
    // Restoring stderr first makes captured.text() hold everything written during the call.
    EXPECT_EQ(logTexts(captured.text()),
              std::vector<std::string>{"[ERRO] Quantumult base loader failed with error: line 0: Empty document"});
}

} // namespace
