/*
 * Tests the QuantumultX writer: one exact server line per node kind and flag combination, changes
 * the writer makes to the caller's nodes, the [policy] lines built from groups and base lines,
 * rewrite links routed through a service path when a device id is set, and how a base that cannot
 * be read is handled. Every call goes through buildQuantumultXConfig. Line cases use nodes_only
 * mode so that the output is only the server lines, each ending in ", tag=node".
 */
#include "generator/ini/quantumultx_writer.h"

#include "ini_fixture.h"
#include "support/capture_stderr.h"
#include "support/ini_read_back.h"
#include "support/log_texts.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// One parameterized case; the four request flags are copied into WriterOptions in the order udp,
// tfo, scv, tls13.
struct LineCase
{
    std::string name;
    Proxy node;
    // Request flags: udp, tfo, scv, tls13.
    TriState requestFlags[4];
    // The line without its tail ", tag=node", or "" when the node has none.
    std::string line;
};

// Lets gtest print a failing parameter by its name and not as raw bytes.
std::ostream &operator<<(std::ostream &out, const LineCase &line)
{
    return out << line.name;
}

// Each case holds a node, the four request flags, and its line without the ", tag=node" tail.
// Expected results: HTTP without an account writes username=none and password=none.
// tls-verification appears only for HTTP or Trojan over TLS when scv is set, inverted (no→true,
// yes→false), and never for HTTPS. AlterId 1 gives aead=false. SSR is written as shadowsocks with
// ssr-protocol. SOCKS5, Snell, plugins other than obfs-local and v2ray-plugin, and a password with
// a line break give no line.
const std::vector<LineCase> lineCases = {
    {"HttpWithoutAccount",
     iniAuthNode(ProxyKind::HTTP, "node", "", ""),
     {yes, no, yes, yes},
     "http = auth.example.net:3128, username=none, password=none, over-tls=false, fast-open=false, udp-relay=true"},
    {"HttpWithTlsVerifiesUnlessSkipped",
     with(iniAuthNode(ProxyKind::HTTP, "node", "u", "p"), [](Proxy &p) { p.TLSSecure = true; }),
     {undef, undef, no, yes},
     "http = auth.example.net:3128, username=u, password=p, over-tls=true, tls13=true, tls-verification=true"},
    {"HttpsNeverGetsTlsVerification",
     iniAuthNode(ProxyKind::HTTPS, "node", "u", "p"),
     {undef, undef, yes, undef},
     "http = auth.example.net:3128, username=u, password=p, over-tls=true"},
    {"TrojanSkipFlagWritesFalse",
     iniTrojanNode("node"),
     {undef, undef, yes, no},
     "trojan = trojan.example.net:443, password=trojan-secret, over-tls=true, tls-host=sni.example.net, tls13=false, "
     "tls-verification=false"},
    {"TrojanWithoutTls",
     with(iniTrojanNode("node"), [](Proxy &p) { p.TLSSecure = false; }),
     {undef, undef, yes, yes},
     "trojan = trojan.example.net:443, password=trojan-secret, over-tls=false"},
    {"VMessWsTls",
     with(iniVMessNode("node", "ws", true), [](Proxy &p) { p.AlterId = 1; }),
     {undef, undef, yes, yes},
     "vmess = vmess.example.net:443, method=chacha20-ietf-poly1305, password=b831381d-6324-4d53-ad4f-8cda48b30811, "
     "aead=false, tls13=true, obfs=wss, obfs-host=cdn.example.net, obfs-uri=/ray"},
    {"VMessTcpWithoutTlsHasNoObfs",
     iniVMessNode("node", "tcp", false),
     {undef, undef, undef, yes},
     "vmess = vmess.example.net:443, method=chacha20-ietf-poly1305, password=b831381d-6324-4d53-ad4f-8cda48b30811, "
     "aead=true"},
    {"VMessTcpTlsEmptyHost",
     with(iniVMessNode("node", "tcp", true), [](Proxy &p) { p.Host.clear(); }),
     {undef, undef, undef, undef},
     "vmess = vmess.example.net:443, method=chacha20-ietf-poly1305, password=b831381d-6324-4d53-ad4f-8cda48b30811, "
     "aead=true, obfs=over-tls, obfs-host="},
    {"SSRWithoutParameters",
     with(iniSSRNode("node"), [](Proxy &p) { p.ProtocolParam.clear(), p.OBFSParam.clear(); }),
     {undef, undef, undef, undef},
     "shadowsocks = 198.51.100.20:9443, method=aes-128-cfb, password=ssr-secret, ssr-protocol=auth_aes128_md5, "
     "obfs=tls1.2_ticket_auth"},
    {"SSObfsLocalWithoutOptions",
     iniSSNode("node", "obfs-local"),
     {undef, undef, undef, undef},
     "shadowsocks = ss.example.net:8388, method=aes-256-gcm, password=ss-secret"},
    {"SSV2rayWebsocketTls",
     iniSSNode("node", "v2ray-plugin", "mode=websocket;host=h.net;path=/p;tls"),
     {undef, undef, undef, no},
     "shadowsocks = ss.example.net:8388, method=aes-256-gcm, password=ss-secret, tls13=false, obfs=wss, "
     "obfs-host=h.net, obfs-uri=/p"},
    // Only an option that is exactly "tls" switches TLS on.
    {"SSV2rayHostNamedTlsIsNoTls",
     iniSSNode("node", "v2ray-plugin", "mode=websocket;host=tls.example"),
     {undef, undef, undef, undef},
     "shadowsocks = ss.example.net:8388, method=aes-256-gcm, password=ss-secret, obfs=ws, obfs-host=tls.example"},
    {"SSV2rayWithoutWebsocket",
     iniSSNode("node", "v2ray-plugin", "mode=quic"),
     {undef, undef, undef, undef},
     "shadowsocks = ss.example.net:8388, method=aes-256-gcm, password=ss-secret, obfs="},
    {"SSOtherPluginHasNoLine", iniSSNode("node", "kcptun", "x"), {undef, undef, undef, undef}, ""},
    {"Socks5HasNoLine", iniAuthNode(ProxyKind::SOCKS5, "node", "u", "p"), {undef, undef, undef, undef}, ""},
    {"SnellHasNoLine", iniNode(ProxyKind::Snell, "node", "h", 1), {undef, undef, undef, undef}, ""},
    {"PasswordLineBreakHasNoLine",
     with(iniTrojanNode("node"), [](Proxy &p) { p.Password = "a\nb"; }),
     {undef, undef, undef, undef},
     ""},
};

class QuantumultXLineTest : public testing::TestWithParam<LineCase>
{
};

// The four request flags drive udp-relay, fast-open, tls-verification and tls13 independently, and
// undef leaves each one out.
TEST_P(QuantumultXLineTest, WritesTheLineOfTheKind)
{
    const LineCase &line = GetParam();
    WriterOptions options;
    options.nodes_only = true;
    options.udp_flag = line.requestFlags[0];
    options.tcp_fast_open_flag = line.requestFlags[1];
    options.skip_cert_verify_flag = line.requestFlags[2];
    options.tls13_flag = line.requestFlags[3];
    std::vector<Proxy> nodes = {line.node};
    CaptureStderr captured;
    // An empty expected line means nothing at all may be written, not even the tag tail.
    EXPECT_EQ(buildQuantumultXConfig(nodes, "", {}, {}, options), line.line.empty() ? "" : line.line + ", tag=node");
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuantumultXLineTest, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

// The node vector is passed by non-const reference, and the call leaves its changes in the
// caller's copies.
TEST(QuantumultXProfile, V2rayPluginOptionsMoveIntoTheCallersNode)
{
    std::vector<Proxy> nodes = {iniSSNode("node", "v2ray-plugin", "mode=websocket;host=h.net;path=/p;tls"),
                                iniVMessNode("v", "tcp", false)};
    WriterOptions options;
    options.nodes_only = true;
    buildQuantumultXConfig(nodes, "", {}, {}, options);
    // The v2ray-plugin option's ';' separators become '&', and its mode, host, path and tls parts
    // are stored back into the node's own fields.
    EXPECT_EQ(nodes[0].PluginOption, "mode=websocket&host=h.net&path=/p&tls");
    EXPECT_EQ(nodes[0].Plugin, "wss");
    EXPECT_EQ(nodes[0].Host, "h.net");
    EXPECT_EQ(nodes[0].Path, "/p");
    EXPECT_TRUE(nodes[0].TLSSecure);
    EXPECT_EQ(nodes[1].EncryptMethod, "chacha20-ietf-poly1305");
}

// Group kinds map to static, available or ssid, and base [policy] lines named after a group pass
// along only their img-url.
TEST(QuantumultXProfile, PolicyLinesByGroupKindWithBaseImages)
{
    std::vector<Proxy> nodes = {iniSSNode("a"), iniSSNode("b")};
    const std::vector<ProxyGroupSpec> groups = {
        iniGroup("One", GroupKind::UrlTest, {"^a$"}),  iniGroup("None", GroupKind::Select, {"^zz$"}),
        iniGroup("F", GroupKind::Fallback, {".*"}),    iniGroup("R", GroupKind::Relay, {".*"}),
        iniGroup("W", GroupKind::Ssid, {"default=a"}), iniGroup("Empty", GroupKind::Ssid, {}),
    };
    // F's image must survive, while One's tolerance=10 is dropped because One becomes a static
    // group.
    const std::string base = "[policy]\n"
                             "static=F, x, img-url=https://i.example/f.png\n"
                             "static=One, y, tolerance=10\n";
    WriterOptions options;
    const std::string text = buildQuantumultXConfig(nodes, base, {}, groups, options);
    // One, with a single match, is written as static; None matches nothing and falls to direct;
    // Fallback F becomes available; Relay R is left out; "default=a" turns into "default:a"; and
    // Empty still gets "ssid=Empty, ". A blank line closes the section.
    EXPECT_EQ(text.substr(0, text.find("[server_local]")), "[policy]\n"
                                                           "static=One, a\n"
                                                           "static=None, direct\n"
                                                           "available=F, a, b, img-url=https://i.example/f.png\n"
                                                           "ssid=W, default:a\n"
                                                           "ssid=Empty, \n\n");
    const IniReadBack readBack = readIniProfileBack(text, IniProfileFormat::QuantumultX);
    EXPECT_EQ(readBack.problem, "");
    EXPECT_EQ(readBack.danglingMembers, std::vector<std::string>());
}

// Only http and https links are rewritten; local.conf and the reject rule keep their text whether
// or not a device id is set.
TEST(QuantumultXProfile, RewriteLinksGoThroughTheServiceOnlyWithDeviceId)
{
    const std::string base = "[rewrite_local]\n"
                             "^https?://a\\.test/x url script-response-body https://s.example/x.js\n"
                             "^https?://b\\.test url reject\n"
                             "\n"
                             "[rewrite_remote]\n"
                             "https://r.example/a.conf, tag=A\n"
                             "https://r.example/b.conf\n"
                             "local.conf, tag=C\n";
    std::vector<Proxy> nodes;
    WriterOptions options;
    options.enable_rule_generator = false;
    // With no device id the base comes back unchanged except for one extra newline at the end.
    EXPECT_EQ(buildQuantumultXConfig(nodes, base, {}, {}, options), base + "\n");
    // Setting the device id switches rewriting on for the same base.
    options.quanx_device_id = "d1";
    // Script URLs become /qx-script and remote rewrite URLs become /qx-rewrite, each carrying the
    // id and an encoded form of the original URL, while a trailing ", tag=" part stays in place.
    EXPECT_EQ(buildQuantumultXConfig(nodes, base, {}, {}, options),
              "[rewrite_local]\n"
              "^https?://a\\.test/x url script-response-body /qx-script?id=d1&url=aHR0cHM6Ly9zLmV4YW1wbGUveC5qcw\n"
              "^https?://b\\.test url reject\n"
              "\n"
              "[rewrite_remote]\n"
              "/qx-rewrite?id=d1&url=aHR0cHM6Ly9yLmV4YW1wbGUvYS5jb25m, tag=A\n"
              "/qx-rewrite?id=d1&url=aHR0cHM6Ly9yLmV4YW1wbGUvYi5jb25m\n"
              "local.conf, tag=C\n\n");
}

// In nodes_only mode the base is never parsed, so its error shows up only once nodes_only is off.
TEST(QuantumultXProfile, NodeListModeIgnoresTheBase)
{
    std::vector<Proxy> nodes = {iniAuthNode(ProxyKind::SOCKS5, "s", "", "")};
    WriterOptions options;
    options.nodes_only = true;
    // The SOCKS5 node has no QuantumultX line, so the node list is empty and nothing is logged for
    // the base.
    EXPECT_EQ(buildQuantumultXConfig(nodes, "a = b\n", {}, {}, options), "");
    CaptureStderr captured;
    options.nodes_only = false;
    // "a = b" before any section header makes the loader fail, which gives empty text and one
    // logged error.
    EXPECT_EQ(buildQuantumultXConfig(nodes, "a = b\n", {}, {}, options), "");
    captured.restore();
    EXPECT_EQ(logTexts(captured.text()),
              std::vector<std::string>{
                  "[ERRO] QuantumultX base loader failed with error: line 1: Item exists outside of any section"});
}

} // namespace
