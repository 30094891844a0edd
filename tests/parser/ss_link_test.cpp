/*
 * Table tests of parseSSLink and parseSSRLink. SS rows cover the SIP002 form, where user info is
 * base64 or a plain percent-encoded method:password, followed by @host:port, an optional ?plugin=
 * and group= and a #remark. They also cover the legacy form, whose whole body is base64. SSR rows
 * cover a base64 body carrying server, port, protocol, cipher, obfs and password, plus base64
 * query parameters. They check when plain settings reduce a node to SS and which ports are
 * refused.
 */
#include "parser/ss_link.h"

#include "support/node_print.h"

#include <gtest/gtest.h>

namespace {

using SSLinkTest = NodeTableTest;

TEST_P(SSLinkTest, ReadsLink)
{
    // Runs parseSSLink on the row's input and compares the result with the row.
    expectReads(parseSSLink);
}

// The node every SIP002 example of the format's own document describes.
const std::string exampleServer = R"(Type=SS Group="SSProvider" Hostname="192.168.100.1" Port=8888 )";

// The plugin argument is cut at its first ";" into Plugin and PluginOption, and later semicolons
// stay in the option. Unknown arguments are ignored, and the group argument is base64. The remark
// decodes percent escapes and "+", and without one the remark is host:port. A legacy password may
// hold "/", "!", "@", "#" and ":", and its remark may hold "@". Plain user info decodes percent
// escapes, keeps "+" and a stray "%zz", and splits at the first colon only. An empty plain
// password gives no node, and only digits right after the colon form the port.
const NodeCase ssLinks[] = {
    // The format document's own examples.
    {"Sip002Example1", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:8888#Example1",
     exampleServer + R"(Remark="Example1" EncryptMethod="aes-128-gcm" Password="test")"},
    {"Base64UserInfoKeepsBlanksAndColonsInThePassword", "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNzIHdvcmQ6IHg@192.168.100.1:8888#a",
     exampleServer + R"(Remark="a" EncryptMethod="chacha20-ietf-poly1305" Password="pass word: x")"},
    {"Sip002Example2PluginSplitsAtSemicolon",
     "ss://cmM0LW1kNTpwYXNzd2Q@192.168.100.1:8888/?plugin=obfs-local%3Bobfs%3Dhttp#Example2",
     exampleServer +
         R"(Remark="Example2" EncryptMethod="rc4-md5" Password="passwd" Plugin="obfs-local" PluginOption="obfs=http")"},
    {"Sip002Example3PlainUserInfoIsPercentDecoded",
     "ss://2022-blake3-aes-256-gcm:YctPZ6U7xPPcU%2Bgp3u%2B0tx%2FtRizJN9K8y%2BuKlW2qjlI%3D@192.168.100.1:8888#Example3",
     exampleServer + R"(Remark="Example3" EncryptMethod="2022-blake3-aes-256-gcm" )"
                     R"(Password="YctPZ6U7xPPcU+gp3u+0tx/tRizJN9K8y+uKlW2qjlI=")"},
    {"Sip002Example3WithPluginWithoutOptions",
     "ss://2022-blake3-aes-256-gcm:YctPZ6U7xPPcU%2Bgp3u%2B0tx%2FtRizJN9K8y%2BuKlW2qjlI%3D@192.168.100.1:8888/"
     "?plugin=v2ray-plugin%3Bserver#Example3",
     exampleServer + R"(Remark="Example3" EncryptMethod="2022-blake3-aes-256-gcm" )"
                     R"(Password="YctPZ6U7xPPcU+gp3u+0tx/tRizJN9K8y+uKlW2qjlI=" Plugin="v2ray-plugin" )"
                     R"(PluginOption="server")"},
    {"Sip002Example5IgnoresUnknownArgumentsAndDecodesPlusInRemark",
     "ss://YmYtY2ZiOnRlc3Q@192.168.100.1:8888/?plugin=url-encoded-plugin-argument-value&unsupported-arguments="
     "should-be-ignored#Dummy+profile+name",
     exampleServer + R"(Remark="Dummy profile name" EncryptMethod="bf-cfb" Password="test" )"
                     R"(Plugin="url-encoded-plugin-argument-value")"},
    {"LegacyExamplePasswordHoldsAtHashAndColon", "ss://YmYtY2ZiOnRlc3QvIUAjOkAxOTIuMTY4LjEwMC4xOjg4ODg",
     exampleServer + R"(Remark="192.168.100.1:8888" EncryptMethod="bf-cfb" Password="test/!@#:")"},

    // Remark, query and body cutting.
    {"LegacyFormRemarkMayHoldAt", "ss://YmYtY2ZiOnRlc3QvIUAjOkAxOTIuMTY4LjEwMC4xOjg4ODg#server_by@example.org",
     exampleServer + R"(Remark="server_by@example.org" EncryptMethod="bf-cfb" Password="test/!@#:")"},
    {"RemarkDecodesPercentAndPlus", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:8888#My%20node+1",
     exampleServer + R"(Remark="My node 1" EncryptMethod="aes-128-gcm" Password="test")"},
    {"PluginOptionsKeepLaterSemicolons",
     "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:8888?plugin=obfs-local%3Bobfs%3Dtls%3Bobfs-host%3Da.example",
     exampleServer + R"(Remark="192.168.100.1:8888" EncryptMethod="aes-128-gcm" Password="test" )"
                     R"(Plugin="obfs-local" PluginOption="obfs=tls;obfs-host=a.example")"},
    {"GroupArgumentIsBase64", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:8888/?group=R3JvdXBB#a",
     R"(Type=SS Group="GroupA" Remark="a" Hostname="192.168.100.1" Port=8888 EncryptMethod="aes-128-gcm" )"
     R"(Password="test")"},
    {"PaddedBase64UserInfoDecodes", "ss://YWVzLTEyOC1nY206dGVzdA==@192.168.100.1:8888#a",
     exampleServer + R"(Remark="a" EncryptMethod="aes-128-gcm" Password="test")"},
    {"IPv6ServerKeepsItsBrackets", "ss://YWVzLTEyOC1nY206dGVzdA@[2001:db8::fffe]:8888",
     R"(Type=SS Group="SSProvider" Remark="[2001:db8::fffe]:8888" Hostname="[2001:db8::fffe]" Port=8888 )"
     R"(EncryptMethod="aes-128-gcm" Password="test")"},
    {"OnlyDigitsRightAfterTheColonArePort", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:8888abc",
     exampleServer + R"(Remark="192.168.100.1:8888" EncryptMethod="aes-128-gcm" Password="test")"},
    // The password is the rest after the first colon, as the share-link
    // writer wrote it.
    {"Base64PasswordKeepsItsBlank", "ss://YWVzLTI1Ni1nY206bXkgcGFzcw@192.168.100.1:8888#a",
     exampleServer + R"(Remark="a" EncryptMethod="aes-256-gcm" Password="my pass")"},

    // Plain "method:password" user information.
    {"PlainUserInfoKeepsPlusAndBlanksAndSplitsAtFirstColon",
     "ss://aes-256-gcm:my%20pass+word%3A1:2%zz@192.168.100.1:8888#a",
     exampleServer + R"(Remark="a" EncryptMethod="aes-256-gcm" Password="my pass+word:1:2%zz")"},
    {"PlainUserInfoWithEmptyPasswordGivesNoNode", "ss://aes-256-gcm:@192.168.100.1:8888", ""},
    {"UserInfoStartingWithColonIsNoPlainForm",
     "vless://05a6a8cb-b2be-42fd-90b1-0fe23adb9576@v2rayn.2dust.link:443?encryption=none&flow=xtls-rprx-vision&"
     "security=tls&sni=v2rayn.2dust.link&fp=chrome&type=tcp#VLESSXTLS",
     ""},

    // Ports.
    {"PortZeroGivesNoNode", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:0", ""},
    {"Port65535GivesNode", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:65535#a",
     R"(Type=SS Group="SSProvider" Remark="a" Hostname="192.168.100.1" Port=65535 EncryptMethod="aes-128-gcm" )"
     R"(Password="test")"},
    {"PortAbove65535GivesNoNode", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:70000", ""},
    {"LegacyPortAbove65535GivesNoNode", "ss://YmYtY2ZiOnRlc3RAMS4yLjMuNDo2NTUzNg", ""},
    {"MissingPortGivesNoNode", "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1", ""},
    {"LegacyBodyThatIsNoLinkGivesNoNode", "ss://bm90IGEgbGluaw", ""},
};

// Each row becomes a case named after it.
INSTANTIATE_TEST_SUITE_P(Table, SSLinkTest, testing::ValuesIn(ssLinks), nodeCaseName);

using SSRLinkTest = NodeTableTest;

TEST_P(SSRLinkTest, ReadsLink)
{
    // Runs parseSSRLink on the row's input and compares the result with the row.
    expectReads(parseSSRLink);
}

// The wiki's two vectors share this server.
const std::string wikiServer =
    R"(Type=SSR Group="SSRProvider" Hostname="127.0.0.1" Port=1234 Password="aaabbb" EncryptMethod="aes-128-cfb" )"
    R"(Protocol="auth_aes128_md5" OBFS="tls1.2_ticket_auth" OBFSParam="breakwa11.moe" )";

// Without a remark parameter the remark is host:port. Carriage returns are dropped before
// decoding, so a wrapped link still reads. origin with plain and an SS cipher reduce the node to
// SS, yet the group stays SSRProvider. "none" is no SS cipher, so that node stays SSR. Parameters
// lose every whitespace character. An unbracketed IPv6 server keeps all its colons. Port 0, port
// above 65535, too few fields or a bare scheme give no node.
const NodeCase ssrLinks[] = {
    {"WikiVectorWithRemark",
     "ssr://MTI3LjAuMC4xOjEyMzQ6YXV0aF9hZXMxMjhfbWQ1OmFlcy0xMjgtY2ZiOnRsczEuMl90aWNrZXRfYXV0aDpZV0ZoWW1KaS8_"
     "b2Jmc3BhcmFtPVluSmxZV3QzWVRFeExtMXZaUSZyZW1hcmtzPTVyV0w2Sy1WNUxpdDVwYUg",
     wikiServer + R"(Remark="测试中文")"},
    {"WikiVectorWithoutRemarkGetsServerAndPort",
     "ssr://MTI3LjAuMC4xOjEyMzQ6YXV0aF9hZXMxMjhfbWQ1OmFlcy0xMjgtY2ZiOnRsczEuMl90aWNrZXRfYXV0aDpZV0ZoWW1KaS8_"
     "b2Jmc3BhcmFtPVluSmxZV3QzWVRFeExtMXZaUQ",
     wikiServer + R"(Remark="127.0.0.1:1234")"},
    {"CarriageReturnsAreDroppedBeforeDecoding",
     "ssr://MTI3LjAuMC4xOjEyMzQ6YXV0aF9hZXMxMjhfbWQ1OmFlcy0xMjgtY2ZiOnRsczEuMl90aWNrZXRfYXV0aDpZV0ZoWW1KaS8_\r"
     "b2Jmc3BhcmFtPVluSmxZV3QzWVRFeExtMXZaUQ\r",
     wikiServer + R"(Remark="127.0.0.1:1234")"},
    {"SSCipherWithOriginAndPlainBecomesSS", "ssr://MS4yLjMuNDo4Mzg4Om9yaWdpbjpjaGFjaGEyMC1pZXRmOnBsYWluOmMyVmpjbVYw",
     R"(Type=SS Group="SSRProvider" Remark="1.2.3.4:8388" Hostname="1.2.3.4" Port=8388 Password="secret" )"
     R"(EncryptMethod="chacha20-ietf")"},
    {"CipherNoneStaysSSR", "ssr://MS4yLjMuNDo4Mzg4Om9yaWdpbjpub25lOnBsYWluOmMyVmpjbVYw",
     R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:8388" Hostname="1.2.3.4" Port=8388 Password="secret" )"
     R"(EncryptMethod="none" Protocol="origin" OBFS="plain")"},
    {"OtherProtocolStaysSSR", "ssr://MS4yLjMuNDo4Mzg4OmF1dGhfYWVzMTI4X21kNTpjaGFjaGEyMC1pZXRmOnBsYWluOmMyVmpjbVYw",
     R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:8388" Hostname="1.2.3.4" Port=8388 Password="secret" )"
     R"(EncryptMethod="chacha20-ietf" Protocol="auth_aes128_md5" OBFS="plain")"},
    {"ParametersLoseEveryWhitespaceAndGroupIsBase64",
     "ssr://MS4yLjMuNDo4Mzg4OmF1dGhfY2hhaW5fYTphZXMtMjU2LWNmYjpodHRwX3NpbXBsZTpjMlZqY21WMC8_"
     "b2Jmc3BhcmFtPVkyUnVMbVY0WVcxd2JHVXVZMjl0TENBS0lHbHRaeTVsZUdGdGNHeGxMbU52YlEmcHJvdG9wYXJhbT1NU0F5T21GaUNXTSZncm"
     "91cD1SM0p2ZFhBZ1FR",
     R"(Type=SSR Group="Group A" Remark="1.2.3.4:8388" Hostname="1.2.3.4" Port=8388 Password="secret" )"
     R"(EncryptMethod="aes-256-cfb" Protocol="auth_chain_a" ProtocolParam="12:abc" OBFS="http_simple" )"
     R"(OBFSParam="cdn.example.com,img.example.com")"},
    {"IPv6ServerKeepsEveryColon",
     "ssr://MjAwMTpkYjg6OjE6ODM4ODphdXRoX2NoYWluX2E6YWVzLTI1Ni1jZmI6aHR0cF9zaW1wbGU6YzJWamNtVjA",
     R"(Type=SSR Group="SSRProvider" Remark="2001:db8::1:8388" Hostname="2001:db8::1" Port=8388 )"
     R"(Password="secret" EncryptMethod="aes-256-cfb" Protocol="auth_chain_a" OBFS="http_simple")"},
    {"PortZeroGivesNoNode", "ssr://MS4yLjMuNDowOmF1dGhfY2hhaW5fYTphZXMtMjU2LWNmYjpodHRwX3NpbXBsZTpjMlZqY21WMA", ""},
    {"PortAbove65535GivesNoNode",
     "ssr://MS4yLjMuNDo3MDAwMDphdXRoX2NoYWluX2E6YWVzLTI1Ni1jZmI6aHR0cF9zaW1wbGU6YzJWamNtVjA", ""},
    {"BodyWithTooFewFieldsGivesNoNode", "ssr://MS4yLjMuNDo4Mzg4", ""},
    {"SchemeOnlyGivesNoNode", "ssr://", ""},
};

// Each row becomes a case named after it.
INSTANTIATE_TEST_SUITE_P(Table, SSRLinkTest, testing::ValuesIn(ssrLinks), nodeCaseName);

} // namespace
