/*
 * Checks how parseSurgeStyleConfig turns Surge-style profile text into nodes, by printing the
 * parsed vector and comparing it with the expected lines that nodeLinesWith builds. A table of
 * small documents covers which lines are read: those of the [Proxy] section, or lines before any
 * header, but not those of other sections. It also covers how each proxy type reads its positional
 * fields and key=value options. Further tests check the boolean result together with nodes already
 * in the vector, and a profile fixture that mixes every line family.
 */
#include "parser/surge_config.h"

#include "node_list_support.h"

#include <gtest/gtest.h>

namespace {

// Parameterised over DocumentCase, so each row of surgeDocuments becomes its own test named by
// documentCaseName.
class SurgeConfigTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(SurgeConfigTest, ReadsProxySection)
{
    std::vector<Proxy> nodes;
    // The vector starts empty, so the first node made gets Id 0, which the expected lines show by
    // having no Id field.
    parseSurgeStyleConfig(GetParam().input, nodes);
    EXPECT_EQ(printNodes(nodes), nodeLinesWith(GetParam().nodes));
}

// Shared opening of the expected SS lines, ending in a space so that each case can append its port
// and options directly.
const std::string ssNode = R"(Type=SS Group="SSProvider" Remark="A" Hostname="1.2.3.4" )";
// The VMess lines start with the cipher "auto" and the user id taken from username=; each case
// appends the AlterId and transport it expects.
const std::string vmessNode =
    R"(Type=VMess Group="V2RayProvider" Remark="A" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
    R"(UserId="0233d11c-15a4-47d3-ade3-48ffca0ce119" )";

// Rows hold the rules the parser keeps. Comment lines starting with #, ; or //, blank lines and
// direct or reject policies make no node and use up no Id. The port must be a number from 1 to
// 65535, so "00" is dropped like 0. Only ws=true in lower case turns on websocket. vmess-aead=true
// sets AlterId 0, otherwise AlterId is 1. A ws-headers value holding a second colon is dropped.
// Option values are cut at the first '=' only, so "abc==" keeps its padding.
const DocumentCase surgeDocuments[] = {
    {"SectionBetweenOthersGivesItsNodes",
     "[General]\nloglevel = notify\n[Proxy]\nA = ss, 1.2.3.4, 8388, encrypt-method=aes-128-gcm, password=pwd, "
     "obfs=http, obfs-host=cdn.example, udp-relay=true\n[Proxy Group]\nG = select, A\n",
     {ssNode + R"(Port=8388 Password="pwd" EncryptMethod="aes-128-gcm" Plugin="simple-obfs" )"
               R"(PluginOption="obfs=http;obfs-host=cdn.example" UDP=True)"}},
    {"PreambleBeforeFirstSectionIsDropped",
     "#!MANAGED-CONFIG http://a.example/surge.conf interval=60\n[General]\nloglevel = notify\n[Proxy]\n"
     "A = ss, 1.2.3.4, 443, encrypt-method=aes-128-gcm\n",
     {ssNode + R"(Port=443 EncryptMethod="aes-128-gcm")"}},
    {"LinesWithoutHeaderBelongToProxy",
     "A = trojan, 1.2.3.4, 443, password=pwd\r\nB = socks5, 1.2.3.4, 1080\r\n",
     {R"(Type=Trojan Group="TrojanProvider" Remark="A" Hostname="1.2.3.4" Port=443 Password="pwd" )"
      R"(TransferProtocol="tcp" TLSSecure=true)",
      R"(Type=SOCKS5 Id=1 Group="SocksProvider" Remark="B" Hostname="1.2.3.4" Port=1080)"}},
    {"PolicyBlankAndCommentLinesUseNoNumber",
     "[Proxy]\nD = direct\nR = reject\nT = reject-tinygif\n\n#A = ss, 1.2.3.4, 443\n  ; B = ss, 1.2.3.4, 443\n"
     "// C = ss, 1.2.3.4, 443\nA = ss, 1.2.3.4, 443\n",
     {ssNode + "Port=443"}},
    {"PortZeroAndOutOfRangeAreSkipped",
     "[Proxy]\nA = ss, 1.2.3.4, 0\nA = ss, 1.2.3.4, 00\nA = ss, 1.2.3.4, 65536\nA = ss, 1.2.3.4, 65535\n",
     {ssNode + "Port=65535"}},
    {"VMessWithWebSocketHeadersAndTls",
     "[Proxy]\nA = vmess, 1.2.3.4, 443, username=0233d11c-15a4-47d3-ade3-48ffca0ce119, ws=true, ws-path=/p, "
     "ws-headers=Host:h.example|X-Token:abc|EDGE:\"e\", tls=true, vmess-aead=true\n",
     {vmessNode + R"(AlterId=0 TransferProtocol="ws" TLSSecure=true Host="h.example" Path="/p" Edge="e")"}},
    {"VMessDefaultsAndExactTrue",
     "[Proxy]\nA = vmess, 1.2.3.4, 443, username=0233d11c-15a4-47d3-ade3-48ffca0ce119, ws=TRUE\n",
     {vmessNode + R"(AlterId=1 TransferProtocol="tcp" Path="/")"}},
    {"VMessHeaderValueWithColonIsIgnored",
     "[Proxy]\nA = vmess, 1.2.3.4, 443, username=0233d11c-15a4-47d3-ade3-48ffca0ce119, ws=true, "
     "ws-headers=Host:h.example:8080\n",
     {vmessNode + R"(AlterId=1 TransferProtocol="ws" Path="/")"}},
    {"OptionValuesAreCutAtFirstEqualsOnly",
     "[Proxy]\nA = ss, 1.2.3.4, 443, password=abc==, encrypt-method=aes-128-gcm\n"
     "A = vmess, 1.2.3.4, 443, username=0233d11c-15a4-47d3-ade3-48ffca0ce119, ws=true, ws-path=/a=b\n"
     "A = snell, 1.2.3.4, 443, psk=k=, obfs=, version=2\n",
     {ssNode + R"(Port=443 Password="abc==" EncryptMethod="aes-128-gcm")",
      vmessNode + R"(Id=1 AlterId=1 TransferProtocol="ws" Path="/a=b")",
      R"(Type=Snell Id=2 Group="SnellProvider" Remark="A" Hostname="1.2.3.4" Port=443 Password="k=" )"
      R"(SnellVersion=2)"}},
    {"CustomLineIsOldShadowsocksForm",
     "[Proxy]\nA = custom, 1.2.3.4, 443, aes-256-cfb, pwd, https://a.example/module, obfs=tls\n"
     "A = custom, 1.2.3.4, 443, aes-256-cfb\n",
     {ssNode + R"(Port=443 Password="pwd" EncryptMethod="aes-256-cfb" Plugin="simple-obfs" PluginOption="obfs=tls")"}},
    {"SocksTakesPositionalCredentials",
     "[Proxy]\nA = socks5, 1.2.3.4, 1080, user, pass, udp-relay=1, tfo=true\n",
     {R"(Type=SOCKS5 Group="SocksProvider" Remark="A" Hostname="1.2.3.4" Port=1080 Username="user" Password="pass" )"
      R"(UDP=True TCPFastOpen=True)"}},
    {"HttpReadsCredentialOptionsAndHttpsLinesAreNotRead",
     "[Proxy]\nA = http, 1.2.3.4, 8080, username=u, password=p, skip-cert-verify=true\nB = https, 1.2.3.4, 443\n",
     {R"(Type=HTTP Group="HTTPProvider" Remark="A" Hostname="1.2.3.4" Port=8080 Username="u" Password="p" )"
      R"(AllowInsecure=True)"}},
    {"SnellVersionDefaultsToZero",
     "[Proxy]\nA = snell, 1.2.3.4, 443, psk=k, obfs=tls\n",
     {R"(Type=Snell Group="SnellProvider" Remark="A" Hostname="1.2.3.4" Port=443 Password="k" OBFS="tls")"}},
    {"TooFewFieldsAndUnknownTypeAreSkipped",
     "[Proxy]\nB = ss, 1.2.3.4\nA = ss , 1.2.3.4, 443\nA = ss, 1.2.3.4, 443\n",
     {ssNode + "Port=443"}},
    {"NameKeepsLeadingSpaces",
     "[Proxy]\n  A = ss, 1.2.3.4, 443\n",
     {R"(Type=SS Group="SSProvider" Remark="  A" Hostname="1.2.3.4" Port=443)"}},
    {"FirstFieldDecidesBeforeTheName",
     "[Proxy]\nvmess = ss, 1.2.3.4, 443\nshadowsocks = 1.2.3.4:443, method=aes-128-gcm, tag=N\n",
     {R"(Type=SS Group="SSProvider" Remark="vmess" Hostname="1.2.3.4" Port=443)",
      R"(Type=SS Id=1 Group="SSProvider" Remark="N" Hostname="1.2.3.4" Port=443 EncryptMethod="aes-128-gcm")"}},
    {"EachTypeKeepsOnlyTheFlagsItReads",
     "[Proxy]\nA = ss, 1.2.3.4, 443, udp-relay=true, tfo=true, skip-cert-verify=true, tls13=true\n"
     "A = socks5, 1.2.3.4, 1080, u, p, udp-relay=true, tfo=true, skip-cert-verify=true, tls13=true\n"
     "A = http, 1.2.3.4, 8080, udp-relay=true, tfo=true, skip-cert-verify=true, tls13=true\n"
     "A = snell, 1.2.3.4, 443, udp-relay=true, tfo=true, skip-cert-verify=true, tls13=true\n"
     "A = trojan, 1.2.3.4, 443, udp-relay=true, tfo=true, skip-cert-verify=true, tls13=true\n"
     "A = vmess, 1.2.3.4, 443, username=0233d11c-15a4-47d3-ade3-48ffca0ce119, udp-relay=true, tfo=true, "
     "skip-cert-verify=true, tls13=true\n",
     {ssNode + "Port=443 UDP=True TCPFastOpen=True",
      R"(Type=SOCKS5 Id=1 Group="SocksProvider" Remark="A" Hostname="1.2.3.4" Port=1080 Username="u" Password="p" )"
      R"(UDP=True TCPFastOpen=True AllowInsecure=True)",
      R"(Type=HTTP Id=2 Group="HTTPProvider" Remark="A" Hostname="1.2.3.4" Port=8080 AllowInsecure=True)",
      R"(Type=Snell Id=3 Group="SnellProvider" Remark="A" Hostname="1.2.3.4" Port=443 UDP=True TCPFastOpen=True )"
      R"(AllowInsecure=True)",
      R"(Type=Trojan Id=4 Group="TrojanProvider" Remark="A" Hostname="1.2.3.4" Port=443 TransferProtocol="tcp" )"
      R"(TLSSecure=true UDP=True TCPFastOpen=True AllowInsecure=True)",
      vmessNode + R"(Id=5 AlterId=1 TransferProtocol="tcp" Path="/" UDP=True TCPFastOpen=True AllowInsecure=True )"
                  R"(TLS13=True)"}},
    {"NoProxySectionGivesNothing", "[General]\nloglevel = notify\n", {}},
};

// Registers every row of the table under the prefix Table, naming each test after the row's first
// field.
INSTANTIATE_TEST_SUITE_P(Table, SurgeConfigTest, testing::ValuesIn(surgeDocuments), documentCaseName);

// The assertions show that the result is true only when a [Proxy] section was read and the vector
// is not empty afterwards, counting nodes that were already in it.
TEST(SurgeConfigResultTest, CountsNodesHeldOnEntry)
{
    const Proxy held;
    std::vector<Proxy> nodes{held, held};
    // Empty text gives false even though two nodes are already held.
    EXPECT_FALSE(parseSurgeStyleConfig("", nodes));
    // A proxy line under [General] is not read, so the result stays false.
    EXPECT_FALSE(parseSurgeStyleConfig("[General]\nA = ss, 1.2.3.4, 443\n", nodes));
    // A direct line adds no node, yet the result is true because the two held nodes remain.
    EXPECT_TRUE(parseSurgeStyleConfig("[Proxy]\nD = direct\n", nodes));
    EXPECT_EQ(nodes.size(), 2u);
    EXPECT_TRUE(parseSurgeStyleConfig("[Proxy]\nA = ss, 1.2.3.4, 443\n", nodes));
    ASSERT_EQ(nodes.size(), 3u);
    // New Ids continue from the number of nodes held on entry: two held, so the new SS node gets
    // Id 2.
    EXPECT_EQ(nodes[2].Id, 2u);

    std::vector<Proxy> empty;
    // The same direct-only section gives false when nothing was held, because the vector stays
    // empty.
    EXPECT_FALSE(parseSurgeStyleConfig("[Proxy]\nD = direct\n", empty));
}

TEST(SurgeConfigFixtureTest, ReadsProfileWithEveryLineFamily)
{
    std::vector<Proxy> nodes;
    // ASSERT stops the test if the profile cannot be read, so the node list is never compared
    // against a failed read.
    ASSERT_TRUE(parseSurgeStyleConfig(parserFixture("surge_profile.conf"), nodes));
    // Nodes keep file order with Ids 0 to 4, and lines of every family are numbered from the same
    // counter.
    EXPECT_EQ(printNodes(nodes),
              nodeLinesWith({
                  R"(Type=SS Group="SSProvider" Remark="Proxy-SS" Hostname="1.2.3.4" Port=8000 Password="abcd1234" )"
                  R"(EncryptMethod="chacha20-ietf-poly1305")",
                  R"(Type=VMess Id=1 Group="V2RayProvider" Remark="Proxy-VMess" Hostname="1.2.3.4" Port=8000 )"
                  R"(EncryptMethod="auto" UserId="0233d11c-15a4-47d3-ade3-48ffca0ce119" AlterId=1 )"
                  R"(TransferProtocol="ws" Host="example.com" Path="/v2")",
                  R"(Type=Trojan Id=2 Group="TrojanProvider" Remark="Proxy-Trojan" Hostname="192.168.20.6" )"
                  R"(Port=443 Password="password1" TransferProtocol="tcp" TLSSecure=true)",
                  R"(Type=Snell Id=3 Group="SnellProvider" Remark="Proxy-Snell" Hostname="1.2.3.4" Port=8000 )"
                  R"(Password="password" SnellVersion=4)",
                  R"(Type=Trojan Id=4 Group="TrojanProvider" Remark="QX-Trojan" Hostname="5.6.7.8" Port=443 )"
                  R"(Password="pwd" TransferProtocol="tcp" TLSSecure=true Host="t.example")",
              }));
}

} // namespace
