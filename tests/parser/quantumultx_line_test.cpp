/*
 * Table test of parseQuantumultXServerLine, which reads one server line: a type name, "=", then
 * comma-separated pieces beginning with host:port followed by key=value options. Each row gives a
 * line and its expected node. An empty expectation means the reader must return false. The rows
 * cover the format's sample lines, shadowsocks plugins and the switch to SSR, vmess and trojan TLS
 * options, address and port parsing, how options are cut, and which flags each type keeps.
 */
#include "parser/quantumultx_line.h"

#include "common/string_utils.h"
#include "support/node_print.h"

#include <gtest/gtest.h>

namespace {

using QuantumultXLineTest = NodeTableTest;

// The input is a whole line, "type=host:port, options"; the section reader
// hands over its name and its rest cut at ",".
TEST_P(QuantumultXLineTest, ReadsLine)
{
    const std::string &line = GetParam().input;
    // The test splits the line the way the section reader would. The type is the text before the
    // first "=", and the rest is split at "," without trimming, so every piece after the first
    // starts with a blank.
    const size_t equals = line.find('=');
    Proxy node;
    const bool filled = parseQuantumultXServerLine(line.substr(0, equals), split(line.substr(equals + 1), ","), node);
    // The return value must be false exactly for rows that expect no node. The node is checked
    // against the row in both cases.
    EXPECT_EQ(filled, !GetParam().fields.empty());
    expectRowNode(node);
}

// Shared start of the expected lines for shadowsocks rows. Port is left out so each row adds its
// own.
const std::string ssServer = R"(Type=SS Group="SSProvider" Hostname="1.2.3.4" )";
const std::string vmessServer =
    R"(Type=VMess Group="V2RayProvider" Hostname="1.2.3.4" Port=443 UserId="23ad6b10-8d1a-40f7-8ad0-e3e35cd32291" )";

// Without a tag, the remark is "host:port". obfs=http becomes simple-obfs with obfs and obfs-host
// in PluginOption, and obfs-uri is dropped. obfs=ws or wss becomes v2ray-plugin in websocket mode;
// wss ends the options in ";tls", ws ends them in ";", and only a host-name server adds host=.
// ssr-protocol makes the node SSR, with obfs-host as OBFSParam. VMess gets AlterId 1, or 0 with
// aead=true, and a later over-tls=false cancels wss TLS. "none" credentials become empty.
const NodeCase quantumultXLines[] = {
    // The format's own sample lines.
    {"SampleShadowsocksWithHttpObfsDropsTheUri",
     "shadowsocks=example.com:80, method=chacha20, password=pwd, obfs=http, obfs-host=bing.com, "
     "obfs-uri=/resource/file, fast-open=false, udp-relay=false, tag=ss-02",
     R"(Type=SS Group="SSProvider" Remark="ss-02" Hostname="example.com" Port=80 Password="pwd" )"
     R"(EncryptMethod="chacha20" Plugin="simple-obfs" PluginOption="obfs=http;obfs-host=bing.com" UDP=False )"
     R"(TCPFastOpen=False)"},
    {"SampleShadowsocksWithProtocolIsSSR",
     "shadowsocks=example.com:443, method=chacha20, password=pwd, ssr-protocol=auth_chain_b, "
     "ssr-protocol-param=def, obfs=tls1.2_ticket_fastauth, obfs-host=bing.com, tag=ssr",
     R"(Type=SSR Group="SSRProvider" Remark="ssr" Hostname="example.com" Port=443 Password="pwd" )"
     R"(EncryptMethod="chacha20" Protocol="auth_chain_b" ProtocolParam="def" OBFS="tls1.2_ticket_fastauth" )"
     R"(OBFSParam="bing.com")"},
    {"SampleVMessOverWss",
     "vmess=192.168.1.1:443, method=chacha20-poly1305, password=23ad6b10-8d1a-40f7-8ad0-e3e35cd32291, obfs=wss, "
     "obfs-host=example.com, obfs-uri=/ws, tls13=true, fast-open=false, udp-relay=false, tag=vmess-ws-tls-03",
     R"(Type=VMess Group="V2RayProvider" Remark="vmess-ws-tls-03" Hostname="192.168.1.1" Port=443 )"
     R"(EncryptMethod="chacha20-poly1305" UserId="23ad6b10-8d1a-40f7-8ad0-e3e35cd32291" AlterId=1 )"
     R"(TransferProtocol="ws" TLSSecure=true Host="example.com" Path="/ws" UDP=False TCPFastOpen=False TLS13=True)"},
    {"SampleHttpOverTlsChecksTheCertificate",
     "http=example.com:443, username=name, password=pwd, over-tls=true, tls-host=example.com, "
     "tls-verification=true, fast-open=false, udp-relay=false, tag=http-tls-01",
     R"(Type=HTTPS Group="HTTPProvider" Remark="http-tls-01" Hostname="example.com" Port=443 Username="name" )"
     R"(Password="pwd" TLSSecure=true TCPFastOpen=False AllowInsecure=False)"},
    {"SampleTrojanOverTls",
     "trojan=192.168.1.1:443, password=pwd, over-tls=true, tls-host=example.com, tls-verification=true, "
     "fast-open=false, udp-relay=false, tag=trojan-tls-03",
     R"(Type=Trojan Group="TrojanProvider" Remark="trojan-tls-03" Hostname="192.168.1.1" Port=443 Password="pwd" )"
     R"(TransferProtocol="tcp" TLSSecure=true Host="example.com" UDP=False TCPFastOpen=False AllowInsecure=False)"},

    // Shadowsocks plugins.
    {"WssOnIpServerFillsNoHostAndEndsInTls",
     "shadowsocks=1.2.3.4:443, method=chacha20-ietf-poly1305, password=pwd, obfs=wss, obfs-uri=/p",
     ssServer + R"(Remark="1.2.3.4:443" Port=443 Password="pwd" EncryptMethod="chacha20-ietf-poly1305" )"
                R"(Plugin="v2ray-plugin" PluginOption="mode=websocket;path=/p;tls")"},
    {"WsOnHostNameServerTakesItAsHostAndEndsInSemicolon",
     "shadowsocks=example.com:443, method=aes-128-gcm, password=pwd, obfs=ws, obfs-uri=/p",
     R"(Type=SS Group="SSProvider" Remark="example.com:443" Hostname="example.com" Port=443 Password="pwd" )"
     R"(EncryptMethod="aes-128-gcm" Plugin="v2ray-plugin" PluginOption="mode=websocket;host=example.com;path=/p;")"},
    {"SSRTakesObfsHostAsObfsParameter",
     "shadowsocks=1.2.3.4:443, method=aes-256-cfb, password=pwd, ssr-protocol=auth_aes128_md5, "
     "ssr-protocol-param=P, obfs=http_simple, obfs-host=h.example",
     R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="pwd" )"
     R"(EncryptMethod="aes-256-cfb" Protocol="auth_aes128_md5" ProtocolParam="P" OBFS="http_simple" )"
     R"(OBFSParam="h.example")"},

    // VMess options.
    {"VMessAeadGivesAlterIdZero",
     "vmess=1.2.3.4:443, method=aes-128-gcm, password=23ad6b10-8d1a-40f7-8ad0-e3e35cd32291, aead=true, tag=V",
     vmessServer + R"(Remark="V" EncryptMethod="aes-128-gcm" AlterId=0 TransferProtocol="tcp" Path="/")"},
    {"LaterOverTlsFalseTurnsTlsOff",
     "vmess=1.2.3.4:443, method=none, password=23ad6b10-8d1a-40f7-8ad0-e3e35cd32291, obfs=wss, over-tls=false",
     vmessServer + R"(Remark="1.2.3.4:443" EncryptMethod="none" AlterId=1 TransferProtocol="ws" Path="/")"},

    // Trojan certificate checks and HTTP credentials.
    {"TrojanVerificationFalseSkipsTheCheck",
     "trojan=1.2.3.4:443, password=pwd, over-tls=true, tls-host=h.example, tls-verification=false",
     R"(Type=Trojan Group="TrojanProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="pwd" )"
     R"(TransferProtocol="tcp" TLSSecure=true Host="h.example" AllowInsecure=True)"},
    {"TrojanWithoutOverTlsHasTlsOff", "trojan=1.2.3.4:443, password=pwd",
     R"(Type=Trojan Group="TrojanProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="pwd" )"
     R"(TransferProtocol="tcp")"},
    {"HttpNoneCredentialsAreEmpty", "http=1.2.3.4:8080, username=none, password=none, over-tls=true",
     R"(Type=HTTPS Group="HTTPProvider" Remark="1.2.3.4:8080" Hostname="1.2.3.4" Port=8080 TLSSecure=true)"},

    // Addresses and ports.
    {"BracketedIPv6KeepsItsBrackets", "trojan=[2001:db8::1]:443, password=pwd",
     R"(Type=Trojan Group="TrojanProvider" Remark="[2001:db8::1]:443" Hostname="[2001:db8::1]" Port=443 )"
     R"(Password="pwd" TransferProtocol="tcp")"},
    {"AddressWithoutColonIsServerAndPortText", "trojan=443, password=pwd",
     R"(Type=Trojan Group="TrojanProvider" Remark="443:443" Hostname="443" Port=443 Password="pwd" )"
     R"(TransferProtocol="tcp")"},
    {"HostNameWithoutPortGivesNoNode", "trojan=example.com, password=pwd", ""},
    {"PortZeroGivesNoNode", "vmess=1.2.3.4:0, method=none, tag=V", ""},
    {"PortAbove65535GivesNoNode", "vmess=1.2.3.4:70000, method=none, tag=V", ""},

    // Options are cut at their first "=".
    {"PasswordEndingInEqualsKeepsThem", "trojan=1.2.3.4:443, password=abc==, tag=T",
     R"(Type=Trojan Group="TrojanProvider" Remark="T" Hostname="1.2.3.4" Port=443 Password="abc==" )"
     R"(TransferProtocol="tcp")"},
    {"ValueWithInnerEqualsIsKeptWhole", "trojan=1.2.3.4:443, password=pwd, tag=a=b",
     R"(Type=Trojan Group="TrojanProvider" Remark="a=b" Hostname="1.2.3.4" Port=443 Password="pwd" )"
     R"(TransferProtocol="tcp")"},
    {"EmptyValueOverwritesEarlierOption", "trojan=1.2.3.4:443, password=pwd, udp-relay=true, password=, udp-relay=",
     R"(Type=Trojan Group="TrojanProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 )"
     R"(TransferProtocol="tcp")"},
    {"UnknownTypeGivesNoNode", "socks5=1.2.3.4:443, username=u", ""},

    // Each type keeps only the flags it reads.
    {"VMessIgnoresTlsVerification",
     "vmess=1.2.3.4:443, password=23ad6b10-8d1a-40f7-8ad0-e3e35cd32291, tls-verification=false, udp-relay=true, "
     "fast-open=true, tls13=true, tag=V",
     vmessServer + R"(Remark="V" AlterId=1 TransferProtocol="tcp" Path="/" UDP=True TCPFastOpen=True TLS13=True)"},
    {"ShadowsocksIgnoresTlsVerification",
     "shadowsocks=1.2.3.4:443, tls-verification=false, udp-relay=true, fast-open=true, tls13=true",
     ssServer + R"(Remark="1.2.3.4:443" Port=443 UDP=True TCPFastOpen=True TLS13=True)"},
    {"HttpIgnoresUdpRelay", "http=1.2.3.4:8080, udp-relay=true, tls-verification=false, fast-open=true, tls13=true",
     R"(Type=HTTP Group="HTTPProvider" Remark="1.2.3.4:8080" Hostname="1.2.3.4" Port=8080 TCPFastOpen=True )"
     R"(AllowInsecure=True TLS13=True)"},
};

// Each row becomes a case named after it, including the rows that expect no node.
INSTANTIATE_TEST_SUITE_P(Table, QuantumultXLineTest, testing::ValuesIn(quantumultXLines), nodeCaseName);

} // namespace
