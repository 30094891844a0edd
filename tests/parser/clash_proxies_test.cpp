/*
 * Tests parseClashProxies on yaml-cpp trees. A parameterised table of one-line flow documents is
 * each compared through printNodes with its expected node lines. Separate checks cover new Ids
 * continuing from the list's length, malformed entries raising yaml-cpp exceptions after earlier
 * entries were appended, and two fixture files with current and older key names reading to full
 * node lists.
 */
#include "parser/clash_proxies.h"

#include "node_list_support.h"

#include <gtest/gtest.h>

namespace {

// Loads the text with YAML::Load, which throws on a parse error, and returns only the nodes parsed
// from it.
std::vector<Proxy> readClash(const std::string &yaml)
{
    std::vector<Proxy> nodes;
    parseClashProxies(YAML::Load(yaml), nodes);
    return nodes;
}

// Parameterised over DocumentCase, so each table entry runs as its own test.
class ClashProxiesTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(ClashProxiesTest, ReadsProxyList)
{
    EXPECT_EQ(printNodes(readClash(GetParam().input)), nodeLinesWith(GetParam().nodes));
}

const std::string ssA = R"(Type=SS Group="SSProvider" Remark="a" Hostname="1.2.3.4" Port=443 )";
// In the VMess cases, no network or tcp gives TransferProtocol tcp with Path "/". ws takes Host
// and Edge from ws-opts headers. http takes the first element of its path and Host lists, so [/p,
// /q] gives Path /p.
const std::string vmessA = R"(Type=VMess Group="V2RayProvider" Remark="a" Hostname="1.2.3.4" Port=443 )"
                           R"(UserId="00000000-0000-0000-0000-000000000000" )";

// Each input is one flow-style YAML document.
const DocumentCase clashDocuments[] = {
    // The list and its entries.
    {"ProxiesWinsOverProxy",
     "{Proxy: [{name: old, type: ss, server: 1.2.3.4, port: 1}], proxies: [{name: a, type: ss, server: 1.2.3.4, "
     "port: 443}]}",
     {ssA}},
    {"UnusablePortOrMissingTypeSkipsEntry",
     "{proxies: [{name: a, type: ss, server: 1.2.3.4, port: 0}, {name: a, type: ss, server: 1.2.3.4},"
     " {name: a, type: ss, server: 1.2.3.4, port: 70000}, {name: a, server: 1.2.3.4, port: 443},"
     " {name: a, type: ss, server: 1.2.3.4, port: 443}]}",
     {ssA}},
    {"MissingNameOrServerGivesEmptyText",
     "{proxies: [{type: ss, server: 1.2.3.4, port: 443}, {name: a, type: ss, port: 443}]}",
     {R"(Type=SS Group="SSProvider" Hostname="1.2.3.4" Port=443)",
      R"(Type=SS Id=1 Group="SSProvider" Remark="a" Port=443)"}},
    {"TypesAreCaseSensitive",
     "{proxies: [{name: a, type: SS, server: 1.2.3.4, port: 443}, {name: a, type: Shadowsocks, server: 1.2.3.4,"
     " port: 443}, {name: a, type: socks, server: 1.2.3.4, port: 443}, {name: a, type: vless, server: 1.2.3.4,"
     " port: 443}]}",
     {}},

    // SS ciphers and plugins.
    {"AeadCipherNamesAreConverted",
     "{proxies: [{name: a, type: ss, server: 1.2.3.4, port: 443, cipher: AEAD_AES_256_GCM},"
     " {name: a, type: ss, server: 1.2.3.4, port: 443, cipher: aes-128-gcm},"
     " {name: a, type: ss, server: 1.2.3.4, port: 443, cipher: Aead_x}]}",
     {ssA + R"(EncryptMethod="aes-256-gcm")", ssA + R"(Id=1 EncryptMethod="aes-128-gcm")",
      ssA + R"(Id=2 EncryptMethod="Aead_x")"}},
    {"ObfsPluginOptionsDefaults",
     "{proxies: [{name: a, type: ss, server: 1.2.3.4, port: 443, obfs: http},"
     " {name: a, type: ss, server: 1.2.3.4, port: 443, plugin: obfs},"
     " {name: a, type: ss, server: 1.2.3.4, port: 443, plugin: v2ray-plugin, plugin-opts: {mode: websocket}}]}",
     {ssA + R"(Plugin="obfs-local" PluginOption="obfs=http")", ssA + R"(Id=1 Plugin="obfs-local" PluginOption="obfs=")",
      ssA + R"(Id=2 Plugin="v2ray-plugin" PluginOption="mode=websocket;")"}},
    {"OtherOrNullPluginGivesNoPluginAndIgnoresObfs",
     "{proxies: [{name: a, type: ss, server: 1.2.3.4, port: 443, plugin: v2ray-plugin, plugin-opts: {mode: "
     "websocket, tls: true}}, {name: a, type: ss, server: 1.2.3.4, port: 443, plugin: shadow-tls, obfs: http},"
     " {name: a, type: ss, server: 1.2.3.4, port: 443, plugin: ~}]}",
     {ssA + R"(Plugin="v2ray-plugin" PluginOption="mode=websocket;tls;")", ssA + "Id=1", ssA + "Id=2"}},

    // SSR.
    {"SSRParameterKeysAndDummyCipher",
     "{proxies: [{name: a, type: ssr, server: 1.2.3.4, port: 443, cipher: dummy, protocol: origin, obfs: plain,"
     " protocol-param: ~, protocolparam: old, obfsparam: o}]}",
     {R"(Type=SSR Group="SSRProvider" Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="none" )"
      R"(Protocol="origin" OBFS="plain" OBFSParam="o")"}},

    // VMess networks and flags.
    {"VMessNetworksGetTheirPathAndHost",
     "{proxies: [{name: a, type: vmess, server: 1.2.3.4, port: 443},"
     " {name: a, type: vmess, server: 1.2.3.4, port: 443, network: ws},"
     " {name: a, type: vmess, server: 1.2.3.4, port: 443, network: ws, ws-opts: {headers: {Host: h, Edge: e}}},"
     " {name: a, type: vmess, server: 1.2.3.4, port: 443, network: tcp},"
     " {name: a, type: vmess, server: 1.2.3.4, port: 443, network: http, http-opts: {path: [/p, /q],"
     " headers: {Host: [h1, h2]}}}]}",
     {vmessA + R"(TransferProtocol="tcp" Path="/")", vmessA + R"(Id=1 TransferProtocol="ws" Path="/")",
      vmessA + R"(Id=2 TransferProtocol="ws" Path="/" Host="h" Edge="e")",
      vmessA + R"(Id=3 TransferProtocol="tcp" Path="/")",
      vmessA + R"(Id=4 TransferProtocol="http" Path="/p" Host="h1")"}},
    {"YamlBooleanWordsCountAsFlags",
     "{proxies: [{name: a, type: vmess, server: 1.2.3.4, port: 443, tls: True, udp: yes, skip-cert-verify: on},"
     " {name: a, type: vmess, server: 1.2.3.4, port: 443, tls: 'maybe', udp: NO, skip-cert-verify: 1},"
     " {name: a, type: http, server: 1.2.3.4, port: 443, tls: Yes}]}",
     {vmessA + R"(TransferProtocol="tcp" Path="/" TLSSecure=true UDP=True AllowInsecure=True)",
      vmessA + R"(Id=1 TransferProtocol="tcp" Path="/" UDP=False AllowInsecure=True)",
      R"(Type=HTTPS Id=2 Group="HTTPProvider" Remark="a" Hostname="1.2.3.4" Port=443 TLSSecure=true)"}},

    // Trojan, SOCKS5, Snell.
    {"TrojanOtherNetworkIsTcpWithTls",
     "{proxies: [{name: a, type: trojan, server: 1.2.3.4, port: 443, network: h2, sni: s, servername: x}]}",
     {R"(Type=Trojan Group="TrojanProvider" Remark="a" Hostname="1.2.3.4" Port=443 TransferProtocol="tcp" )"
      R"(TLSSecure=true Host="s")"}},
    {"SocksIgnoresItsFlags",
     "{proxies: [{name: a, type: socks5, server: 1.2.3.4, port: 443, udp: true}]}",
     {R"(Type=SOCKS5 Group="SocksProvider" Remark="a" Hostname="1.2.3.4" Port=443)"}},
    {"SnellPskDoesNotCarryOver",
     "{proxies: [{name: a, type: snell, server: 1.2.3.4, port: 443, psk: k, version: 3},"
     " {name: a, type: snell, server: 1.2.3.4, port: 443}]}",
     {R"(Type=Snell Group="SnellProvider" Remark="a" Hostname="1.2.3.4" Port=443 Password="k" SnellVersion=3)",
      R"(Type=Snell Id=1 Group="SnellProvider" Remark="a" Hostname="1.2.3.4" Port=443)"}},
};

// Among the cases: entries with port 0, no port, port 70000 or no type are dropped without using
// up an Id, so the kept entry prints with no Id. A missing name or server leaves that text empty,
// and type names match case-sensitively. True, yes and on set flags, while quoted 'maybe' leaves
// TLS off, and http with TLS prints as HTTPS. For SSR, dummy becomes none. For Trojan, sni wins
// over servername. SOCKS5 ignores udp, and a Snell psk does not carry into the next entry.
INSTANTIATE_TEST_SUITE_P(Table, ClashProxiesTest, testing::ValuesIn(clashDocuments), documentCaseName);

// With three nodes already in the list, the new entry gets Id 3: Ids continue from the list's
// length rather than restarting at 0.
TEST(ClashProxiesIdTest, ContinuesFromListLength)
{
    std::vector<Proxy> nodes(3);
    parseClashProxies(YAML::Load("{proxies: [{name: a, type: ss, server: 1.2.3.4, port: 443}]}"), nodes);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[3].Id, 3u);
}

// The first entry is appended before the plain-text second one raises BadSubscript, so the list
// keeps that node after the exception.
TEST(ClashProxiesErrorTest, PlainTextEntryRaisesBadSubscriptAfterEarlierNodes)
{
    std::vector<Proxy> nodes;
    const YAML::Node root = YAML::Load("{proxies: [{name: a, type: ss, server: 1.2.3.4, port: 443}, just-text]}");
    EXPECT_THROW(parseClashProxies(root, nodes), YAML::BadSubscript);
    EXPECT_EQ(nodes.size(), 1u);
}

// Each document has one entry of a wrong shape: a list as name, a text where ws-opts must be a
// map, a text host under h2-opts, and a plugin-opts tls that is not a boolean word. Each throws
// before its entry is appended, so the shared list stays empty.
TEST(ClashProxiesErrorTest, WrongShapesRaiseYamlErrors)
{
    std::vector<Proxy> nodes;
    EXPECT_THROW(parseClashProxies(YAML::Load("{proxies: [{name: [a], type: ss, server: s, port: 443}]}"), nodes),
                 YAML::TypedBadConversion<std::string>);
    EXPECT_THROW(parseClashProxies(YAML::Load("{proxies: [{name: a, type: vmess, server: s, port: 443, network: ws,"
                                              " ws-opts: text}]}"),
                                   nodes),
                 YAML::BadSubscript);
    EXPECT_THROW(parseClashProxies(YAML::Load("{proxies: [{name: a, type: vmess, server: s, port: 443, network: h2,"
                                              " h2-opts: {host: one.example}}]}"),
                                   nodes),
                 YAML::BadSubscript);
    // Unlike the quoted vmess tls 'maybe' in the table, which only leaves TLS off, a non-boolean
    // tls under v2ray plugin-opts is converted strictly and throws.
    EXPECT_THROW(parseClashProxies(YAML::Load("{proxies: [{name: a, type: ss, server: s, port: 443,"
                                              " plugin: v2ray-plugin, plugin-opts: {tls: maybe}}]}"),
                                   nodes),
                 YAML::TypedBadConversion<bool>);
    EXPECT_TRUE(nodes.empty());
}

// The fixture with current key names must give nine nodes, Ids 0 to 8 in file order. The v2ray
// plugin options build one PluginOption string ending in ';'. The three VMess entries read ws, h2
// and grpc settings, and HTTP with TLS prints as HTTPS.
TEST(ClashProxiesFixtureTest, ReadsCurrentKeys)
{
    std::vector<Proxy> nodes;
    parseClashProxies(YAML::Load(parserFixture("clash_new_keys.yaml")), nodes);
    // All three VMess lines share this UserId text.
    const std::string uuid = R"(UserId="27b8a625-4f4b-4428-9f0f-8a2317db7c79" )";
    EXPECT_EQ(printNodes(nodes),
              nodeLinesWith({
                  R"(Type=SS Group="SSProvider" Remark="ss-obfs" Hostname="ss1.example.com" Port=443 )"
                  R"(Password="password" EncryptMethod="chacha20-ietf-poly1305" Plugin="obfs-local" )"
                  R"(PluginOption="obfs=tls;obfs-host=bing.com")",
                  R"(Type=SS Id=1 Group="SSProvider" Remark="ss-v2ray" Hostname="1.2.3.4" Port=8443 Password="p" )"
                  R"(EncryptMethod="aes-256-gcm" Plugin="v2ray-plugin" )"
                  R"(PluginOption="mode=websocket;tls;mux=4;host=cdn.example.com;path=/ray;" UDP=True)",
                  R"(Type=VMess Id=2 Group="V2RayProvider" Remark="vmess-ws" Hostname="vm.example.com" Port=443 )"
                  R"(EncryptMethod="auto" )" +
                      uuid +
                      R"(TransferProtocol="ws" TLSSecure=true Host="cdn.example.com" Path="/path" )"
                      R"(AllowInsecure=True ServerName="sni.example.com")",
                  R"(Type=VMess Id=3 Group="V2RayProvider" Remark="vmess-h2" Hostname="1.2.3.4" Port=443 )"
                  R"(EncryptMethod="aes-128-gcm" )" +
                      uuid + R"(AlterId=4 TransferProtocol="h2" TLSSecure=true Host="first.example.com" Path="/h2")",
                  R"(Type=VMess Id=4 Group="V2RayProvider" Remark="vmess-grpc" Hostname="1.2.3.4" Port=443 )"
                  R"(EncryptMethod="auto" )" +
                      uuid +
                      R"(TransferProtocol="grpc" Host="grpc.example.com" Path="svc" )"
                      R"(ServerName="grpc.example.com")",
                  R"(Type=Trojan Id=5 Group="TrojanProvider" Remark="trojan-ws" Hostname="1.2.3.4" Port=443 )"
                  R"(Password="pw" TransferProtocol="ws" TLSSecure=true Host="t.example.com" Path="/tw" UDP=True)",
                  R"(Type=HTTPS Id=6 Group="HTTPProvider" Remark="http-tls" Hostname="1.2.3.4" Port=8443 )"
                  R"(Username="u" Password="p" TLSSecure=true)",
                  R"(Type=SOCKS5 Id=7 Group="SocksProvider" Remark="socks" Hostname="1.2.3.4" Port=1080 )"
                  R"(Username="u" Password="p")",
                  R"(Type=Snell Id=8 Group="SnellProvider" Remark="snell" Hostname="1.2.3.4" Port=44046 )"
                  R"(Password="yourpsk" OBFS="http" Host="bing.com" SnellVersion=3)",
              }));
}

// The fixture with older key names must give four nodes in order: SS with an obfs-local plugin, SS
// without a plugin, VMess over ws with Host, Path and Edge, and SSR with its protocol and obfs
// parameters and cipher none.
TEST(ClashProxiesFixtureTest, ReadsOldKeys)
{
    std::vector<Proxy> nodes;
    parseClashProxies(YAML::Load(parserFixture("clash_old_keys.yaml")), nodes);
    EXPECT_EQ(
        printNodes(nodes),
        nodeLinesWith({
            R"(Type=SS Group="SSProvider" Remark="old-ss" Hostname="1.2.3.4" Port=8388 Password="pw" )"
            R"(EncryptMethod="aes-128-gcm" Plugin="obfs-local" PluginOption="obfs=http;obfs-host=download.example.com")",
            R"(Type=SS Id=1 Group="SSProvider" Remark="old-chacha" Hostname="1.2.3.4" Port=8389 Password="pw" )"
            R"(EncryptMethod="chacha20-ietf-poly1305")",
            R"(Type=VMess Id=2 Group="V2RayProvider" Remark="old-vmess" Hostname="vm.example.com" Port=443 )"
            R"(EncryptMethod="auto" UserId="27b8a625-4f4b-4428-9f0f-8a2317db7c79" AlterId=64 )"
            R"(TransferProtocol="ws" Host="old.example.com" Path="/old" Edge="edge.example.com")",
            R"(Type=SSR Id=3 Group="SSRProvider" Remark="old-ssr" Hostname="1.2.3.4" Port=9000 Password="pw" )"
            R"(EncryptMethod="none" Protocol="auth_aes128_md5" ProtocolParam="32:abc" )"
            R"(OBFS="tls1.2_ticket_auth" OBFSParam="www.example.com")",
        }));
}

} // namespace
