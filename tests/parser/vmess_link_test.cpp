#include "parser/vmess_link.h"

#include "common/base64.h"
#include "support/node_print.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VMessLinkTest = NodeTableTest;

TEST_P(VMessLinkTest, ReadsLink)
{
    expectReads(parseVMessLink);
}

// A link whose body is the given text in standard base64, as v2rayN writes it.
std::string encodedLink(const std::string &text)
{
    return "vmess://" + base64Encode(text);
}

const std::string uuid = "2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c";
const std::string vmess = R"(Type=VMess Group="V2RayProvider" UserId="2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c" )";

const NodeCase jsonLinks[] = {
    {"V2rayNWikiExample",
     "vmess://"
     "ewogICJ2IjogIjIiLAogICJwcyI6ICIg5aSH5rOo5oiW5Yir5ZCNICAiLAogICJhZGQiOiAiMTExLjExMS4xMTEuMTExIiwKICAicG9ydC"
     "I6ICIzMjAwMCIsCiAgImlkIjogIjEzODZmODVlLTY1N2ItNGQ2ZS05ZDU2LTc4YmFkYjc1ZTFmZCIsCiAgImFpZCI6ICIxMDAiLAogICJzY3kiOi"
     "AiemVybyIsCiAgIm5ldCI6ICJ0Y3AiLAogICJ0eXBlIjogIm5vbmUiLAogICJob3N0IjogInd3dy5iYmIuY29tIiwKICAicGF0aCI6ICIvIiwKIC"
     "AidGxzIjogInRscyIsCiAgInNuaSI6ICJ3d3cuY2NjLmNvbSIsCiAgImFscG4iOiAiaDIiLAogICJmcCI6ICJjaHJvbWUiLAogICJpbnNlY3VyZS"
     "I6ICIwIgp9",
     R"(Type=VMess Group="V2RayProvider" Remark=" 备注或别名  " Hostname="111.111.111.111" Port=32000 )"
     R"(EncryptMethod="auto" UserId="1386f85e-657b-4d6e-9d56-78badb75e1fd" AlterId=100 TransferProtocol="tcp" )"
     R"(FakeType="none" TLSSecure=true Host="www.bbb.com" Path="/" ServerName="www.ccc.com")"},
    {"Version2ReadsPathAndTrimsServer",
     encodedLink(R"({"v":"2","ps":"a","add":" 1.2.3.4 ","port":443,"id":")" + uuid +
                 R"(","aid":"0","net":"ws","type":"none","host":"h","path":"/p","tls":"tls"})"),
     vmess + R"(Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="ws" FakeType="none" )"
             R"(TLSSecure=true Host="h" Path="/p")"},
    {"Version1HostCarriesPath",
     encodedLink(R"({"ps":"a","add":"1.2.3.4","port":"443","id":")" + uuid +
                 R"(","net":"ws","host":"h;/p","path":"/ignored"})"),
     vmess + R"(Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="ws" Host="h" Path="/p")"},
    {"Version1HostWithOnePieceStaysWhole",
     encodedLink(R"({"v":1,"ps":"a","add":"1.2.3.4","port":"443","id":")" + uuid + R"(","net":"ws","host":"h;"})"),
     vmess + R"(Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="ws" Host="h;" Path="/")"},
    {"Version3IgnoresPath",
     encodedLink(R"({"v":"3","ps":"a","add":"1.2.3.4","port":"443","id":")" + uuid +
                 R"(","net":"ws","host":"h","path":"/p"})"),
     vmess + R"(Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="ws" Host="h" Path="/")"},
    {"RealWorldVariantsNumbersEscapedSlashAndMuxObject",
     encodedLink(R"({"v":2,"ps":"b","add":"example.com","port":8080,"id":")" + uuid +
                 R"(","aid":2,"net":"ws","path":"\/ws","tls":"","mux":{"enabled":"false"}})"),
     vmess + R"(Remark="b" Hostname="example.com" Port=8080 EncryptMethod="auto" AlterId=2 TransferProtocol="ws" )"
             R"(Host="example.com" Path="/ws")"},
    {"MissingPsGivesEmptyRemark", encodedLink(R"({"v":"2","add":"1.2.3.4","port":"443"})"),
     R"(Type=VMess Group="V2RayProvider" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"},
    {"PsWithSpacedEqualsIsStillJson", encodedLink(R"({"v":"2","ps":"a = b","add":"1.2.3.4","port":"443"})"),
     R"(Type=VMess Group="V2RayProvider" Remark="a = b" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"},
    {"BothSchemeTextsAreRemovedBeforeDecoding",
     "vmess://" + encodedLink(R"({"v":"2","ps":"a","add":"1.2.3.4","port":"443"})"),
     R"(Type=VMess Group="V2RayProvider" Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"},
    {"Vmess1SchemeIsRemovedBeforeDecoding",
     "vmess1://" + base64Encode(R"({"v":"2","ps":"a","add":"1.2.3.4","port":"443"})"),
     R"(Type=VMess Group="V2RayProvider" Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"},
    {"ByteOrderMarkBeforeJsonIsSkipped",
     encodedLink("\xEF\xBB\xBF"
                 R"({"v":"2","ps":"a","add":"1.2.3.4","port":"443"})"),
     R"(Type=VMess Group="V2RayProvider" Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"},
    {"PartOfAByteOrderMarkBeforeJsonIsSkippedToo",
     encodedLink("\xBB\xBF"
                 R"({"v":"2","ps":"a","add":"1.2.3.4","port":"443"})"),
     R"(Type=VMess Group="V2RayProvider" Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"},
    {"OtherBytesBeforeJsonGiveNoNode",
     encodedLink("\xBF\xBB"
                 R"({"v":"2","ps":"a","add":"1.2.3.4","port":"443"})"),
     ""},
    {"PortZeroAsNumberGivesNoNode", encodedLink(R"({"v":"2","ps":"a","add":"1.2.3.4","port":0})"), ""},
    {"PortZeroAsTextGivesNoNode", encodedLink(R"({"v":"2","ps":"a","add":"1.2.3.4","port":"0"})"), ""},
    {"MissingPortGivesNoNode", encodedLink(R"({"v":"2","ps":"a","add":"1.2.3.4"})"), ""},
    {"PortAbove65535GivesNoNode", encodedLink(R"({"v":"2","ps":"a","add":"1.2.3.4","port":65536})"), ""},
    {"PortThatIsNoNumberGivesNoNode", encodedLink(R"({"v":"2","ps":"a","add":"1.2.3.4","port":"https"})"), ""},
    {"BrokenJsonGivesNoNode", encodedLink(R"({"v":"2","add":"1.2.3.4","port":443)"), ""},
    {"JsonArrayGivesNoNode", encodedLink(R"([{"add":"1.2.3.4","port":443}])"), ""},
    {"DeeplyNestedJsonGivesNoNode", encodedLink(std::string(100000, '[')), ""},
    {"DecodedTextThatIsNoJsonGivesNoNode", "vmess://bm90IGpzb24", ""},
};

INSTANTIATE_TEST_SUITE_P(JsonForm, VMessLinkTest, testing::ValuesIn(jsonLinks), nodeCaseName);

const NodeCase base64QueryLinks[] = {
    {"WebSocketObfsReadsObfsParamAndPath",
     "vmess://YXV0bzoyYjVjOGM0YS02ZDNlLTRmMmItOWExYy0wZTdkNmY1YTRiM2NAMS4yLjMuNDo0NDM?remarks=a%20b&obfs=websocket&"
     "obfsParam=h&path=/p&tls=1",
     vmess + R"(Remark="a b" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="ws" TLSSecure=true )"
             R"(Host="h" Path="/p")"},
    {"NoObfsReadsNetworkArgumentsAndAlterId",
     "vmess://YXV0bzoyYjVjOGM0YS02ZDNlLTRmMmItOWExYy0wZTdkNmY1YTRiM2NAMS4yLjMuNDo0NDM?network=ws&wsHost=w.example&"
     "wspath=/w&aid=4",
     vmess + R"(Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" AlterId=4 )"
             R"(TransferProtocol="ws" Host="w.example" Path="/w")"},
    {"OtherObfsKeepsTcpAndTlsNeedsOne",
     "vmess://YXV0bzoyYjVjOGM0YS02ZDNlLTRmMmItOWExYy0wZTdkNmY1YTRiM2NAMS4yLjMuNDo0NDM?obfs=http&network=ws&"
     "wsHost=w.example&wspath=/w&tls=true",
     vmess + R"(Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="tcp" )"
             R"(Path="/")"},
    {"HostNameServerWithoutHostIsItsOwnHost",
     "vmess://YWVzLTEyOC1nY206MmI1YzhjNGEtNmQzZS00ZjJiLTlhMWMtMGU3ZDZmNWE0YjNjQGV4YW1wbGUuY29tOjg0NDM?obfs=websocket",
     vmess + R"(Remark="example.com:8443" Hostname="example.com" Port=8443 EncryptMethod="aes-128-gcm" )"
             R"(TransferProtocol="ws" Host="example.com" Path="/")"},
    {"PortZeroGivesNoNode", "vmess://YXV0bzoyYjVjOGM0YS02ZDNlLTRmMmItOWExYy0wZTdkNmY1YTRiM2NAMS4yLjMuNDow?remarks=a",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Base64QueryForm, VMessLinkTest, testing::ValuesIn(base64QueryLinks), nodeCaseName);

const NodeCase uriLinks[] = {
    {"WebSocketWithTlsReadsPathHostAndDecodedRemark",
     "vmess://ws+tls:" + uuid + "-0@example.com:443/?path=/p&host=x#My%20Node",
     vmess + R"(Remark="My Node" Hostname="example.com" Port=443 EncryptMethod="auto" TransferProtocol="ws" )"
             R"(TLSSecure=true Host="x" Path="/p")"},
    {"NoRemarkGetsServerAndPort", "vmess://ws:" + uuid + "-16@example.com:443",
     vmess + R"(Remark="example.com:443" Hostname="example.com" Port=443 EncryptMethod="auto" AlterId=16 )"
             R"(TransferProtocol="ws" Host="example.com" Path="/")"},
    {"OtherWordAfterPlusLeavesTlsOff", "vmess://ws+xtls:" + uuid + "-0@example.com:443#a",
     vmess + R"(Remark="a" Hostname="example.com" Port=443 EncryptMethod="auto" TransferProtocol="ws" )"
             R"(Host="example.com" Path="/")"},
    {"QuicReadsSecurityKeyAndType",
     "vmess://quic+tls:" + uuid + "-0@1.2.3.4:443?security=aes-128-gcm&type=wechat-video&key=k#a",
     vmess + R"(Remark="a" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="quic" )"
             R"(FakeType="wechat-video" TLSSecure=true QUICSecure="aes-128-gcm" QUICSecret="k")"},
    {"TcpReadsOnlyHeaderType", "vmess://tcp:" + uuid + "-0@example.com:443?type=http&host=x&path=/p#a",
     vmess + R"(Remark="a" Hostname="example.com" Port=443 EncryptMethod="auto" TransferProtocol="tcp" )"
             R"(FakeType="http" Host="example.com" Path="/")"},
    {"OtherNetworkReadsNoArgument", "vmess://grpc+tls:" + uuid + "-0@example.com:443?type=http&host=x&path=/p#a",
     vmess + R"(Remark="a" Hostname="example.com" Port=443 EncryptMethod="auto" TransferProtocol="grpc" )"
             R"(TLSSecure=true Host="example.com" Path="/")"},
    // The network word is letters only.
    {"NetworkWordWithDigitGivesNoNode", "vmess://h2+tls:" + uuid + "-0@example.com:443?host=x#a", ""},
    {"UpperCaseUuidGivesNoNode", "vmess://ws:2B5C8C4A-6D3E-4F2B-9A1C-0E7D6F5A4B3C-0@example.com:443", ""},
    {"PortZeroGivesNoNode", "vmess://ws:" + uuid + "-0@example.com:0", ""},
    {"PortAbove65535GivesNoNode", "vmess://ws:" + uuid + "-0@example.com:65536", ""},
    {"StandardUrlFormGivesNoNode", "vmess://" + uuid + "@example.com:443?type=ws&security=tls#a", ""},
};

INSTANTIATE_TEST_SUITE_P(UriForm, VMessLinkTest, testing::ValuesIn(uriLinks), nodeCaseName);

const NodeCase vmess1Links[] = {
    {"PathFollowsPortAndRemarkIsNotDecoded",
     "vmess1://" + uuid + "@example.com:443/path?network=ws&tls=true&ws.host=x#my%20name",
     vmess + R"(Remark="my%20name" Hostname="example.com" Port=443 EncryptMethod="auto" TransferProtocol="ws" )"
             R"(TLSSecure=true Host="x" Path="/path")"},
    {"TlsOtherThanTrueIsOffAndRemarkDefaults", "vmess1://" + uuid + "@1.2.3.4:443?network=tcp&tls=1",
     vmess + R"(Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="tcp" )"
             R"(Path="/")"},
    {"LinkWithoutQuestionMarkGivesNoNode", "vmess1://" + uuid + "@example.com:443#name", ""},
    {"PortZeroGivesNoNode", "vmess1://" + uuid + "@example.com:0?network=ws", ""},
};

INSTANTIATE_TEST_SUITE_P(Vmess1Form, VMessLinkTest, testing::ValuesIn(vmess1Links), nodeCaseName);

const NodeCase quantumultLines[] = {
    {"OptionsSetTransportHeadersTlsAndGroup",
     encodedLink(R"(q1 = vmess, example.com, 443, chacha20-ietf-poly1305, ")" + uuid +
                 R"(", over-tls=true, tls-host=t.example, obfs=ws, obfs-path="/ws", )"
                 R"(obfs-header="Host: a[Rr][Nn]Edge: e", group=G)"),
     R"(Type=VMess Group="G" Remark="q1" Hostname="example.com" Port=443 EncryptMethod="chacha20-ietf-poly1305" )"
     R"(UserId="2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c" TransferProtocol="ws" FakeType="none" TLSSecure=true )"
     R"(Host="a" Path="/ws" Edge="e")"},
    {"NoObfsPathGivesSlashAndObfsHttpKeepsTcp",
     encodedLink(R"(q2 = vmess, 1.2.3.4, 443, auto, ")" + uuid + R"(", obfs=http)"),
     vmess + R"(Remark="q2" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" TransferProtocol="tcp" )"
             R"(FakeType="none" Path="/")"},
    {"FiveFieldsGiveNoNode", encodedLink("q3 = vmess, 1.2.3.4, 443, auto"), ""},
    {"OtherTypeGivesNoNode", encodedLink(R"(q4 = shadowsocks, 1.2.3.4, 443, auto, ")" + uuid + R"(")"), ""},
    {"PortZeroGivesNoNode", encodedLink(R"(q5 = vmess, 1.2.3.4, 0, auto, ")" + uuid + R"(")"), ""},
    {"OptionValuesAreCutAtTheFirstEqualsOnly",
     encodedLink(R"(q6 = vmess, 1.2.3.4, 443, auto, ")" + uuid +
                 R"(", group=G=1, obfs-path=/a=b, tls-host=h==, =ignored)"),
     R"(Type=VMess Group="G=1" Remark="q6" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c" TransferProtocol="tcp" FakeType="none" )"
     R"(Host="h==" Path="/a=b")"},
    {"EmptyOptionValueReplacesTheDefault", encodedLink(R"(q7 = vmess, 1.2.3.4, 443, auto, ")" + uuid + R"(", group=)"),
     R"(Type=VMess Group="" Remark="q7" Hostname="1.2.3.4" Port=443 EncryptMethod="auto" )"
     R"(UserId="2b5c8c4a-6d3e-4f2b-9a1c-0e7d6f5a4b3c" TransferProtocol="tcp" FakeType="none" Path="/")"},
};

INSTANTIATE_TEST_SUITE_P(QuantumultLine, VMessLinkTest, testing::ValuesIn(quantumultLines), nodeCaseName);

} // namespace
