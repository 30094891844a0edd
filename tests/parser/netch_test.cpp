#include "parser/netch.h"

#include "common/base64.h"
#include "node_list_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::string netchLink(const std::string &json)
{
    return "Netch://" + base64Encode(json);
}

using NetchLinkTest = NodeTableTest;

TEST_P(NetchLinkTest, ReadsLink)
{
    expectReads(parseNetchLink);
}

const std::string vmessBase =
    R"("Type":"VMess","Hostname":"v.example.com","Port":443,"EncryptMethod":"auto","UserID":"u","AlterID":2)";
const std::string vmessNode = R"(Type=VMess Group="V2RayProvider" Remark="v.example.com:443" )"
                              R"(Hostname="v.example.com" Port=443 EncryptMethod="auto" UserId="u" AlterId=2 )"
                              R"(TransferProtocol="tcp" Host="v.example.com" Path="/" )";
const std::string ssrBase = R"("Type":"SSR","Hostname":"1.2.3.4","Port":"443","Password":"p","Plugin":"obfs-local",)"
                            R"("PluginOption":"obfs=http","EnableTFO":true,"AllowInsecure":"1",)";

const NodeCase netchLinks[] = {
    {"SSWithNumericPortAndUdp",
     netchLink(R"({"Type":"SS","Group":"","Hostname":"ss.example.com","Port":8388,"EncryptMethod":"aes-256-gcm",)"
               R"("Password":"p","EnableUDP":true})"),
     R"(Type=SS Group="SSProvider" Remark="ss.example.com:8388" Hostname="ss.example.com" Port=8388 Password="p" )"
     R"(EncryptMethod="aes-256-gcm" UDP=True)"},
    {"PlainSSRIsSSWithPluginAndFlags",
     netchLink("{" + ssrBase + R"("EncryptMethod":"aes-128-gcm","OBFS":"plain","Protocol":""})"),
     R"(Type=SS Group="SSProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" )"
     R"(EncryptMethod="aes-128-gcm" Plugin="obfs-local" PluginOption="obfs=http" TCPFastOpen=True )"
     R"(AllowInsecure=True)"},
    {"SSRWithSSRCipherStaysSSR",
     netchLink("{" + ssrBase + R"("EncryptMethod":"none","OBFS":"plain","Protocol":"origin","OBFSParam":"o"})"),
     R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" )"
     R"(EncryptMethod="none" Protocol="origin" OBFS="plain" OBFSParam="o" TCPFastOpen=True AllowInsecure=True)"},
    {"SSRWithObfsStaysSSR", netchLink("{" + ssrBase + R"("EncryptMethod":"aes-128-gcm","OBFS":"tls1.2_ticket_auth"})"),
     R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" )"
     R"(EncryptMethod="aes-128-gcm" OBFS="tls1.2_ticket_auth" TCPFastOpen=True AllowInsecure=True)"},
    {"VMessTlsOnlyForTrue", netchLink("{" + vmessBase + R"(,"TLSSecure":true,"ServerName":"s"})"),
     vmessNode + R"(TLSSecure=true ServerName="s")"},
    {"VMessTlsFalseIsOff", netchLink("{" + vmessBase + R"(,"TLSSecure":"false"})"), vmessNode},
    {"HttpsKeepsCredentialsAndDropsUdp",
     netchLink(R"({"Type":"HTTPS","Remark":"h","Hostname":"1.2.3.4","Port":443,"Username":"u","Password":"p",)"
               R"("EnableUDP":true})"),
     R"(Type=HTTPS Group="HTTPProvider" Remark="h" Hostname="1.2.3.4" Port=443 Username="u" Password="p" )"
     R"(TLSSecure=true)"},
    {"TrojanWithoutTlsSecureHasTlsOff",
     netchLink(R"({"Type":"Trojan","Group":"G","Hostname":"1.2.3.4","Port":443,"Password":"p","Host":"h"})"),
     R"(Type=Trojan Group="G" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" )"
     R"(TransferProtocol="tcp" Host="h")"},
    {"SnellVersionAsText",
     netchLink(R"({"Type":"Snell","Hostname":"1.2.3.4","Port":443,"Password":"k","SnellVersion":"2"})"),
     R"(Type=Snell Group="SnellProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="k" )"
     R"(SnellVersion=2)"},
    {"SocksFromUrlSafeBase64",
     "Netch://" + base64UrlEncode(R"({"Type":"Socks5","Remark":"??>","Hostname":"1.2.3.4","Port":1080})"),
     R"(Type=SOCKS5 Group="SocksProvider" Remark="??>" Hostname="1.2.3.4" Port=1080)"},
    {"PortZeroGivesNoNode", netchLink(R"({"Type":"SS","Hostname":"1.2.3.4","Port":"0"})"), ""},
    {"MissingPortGivesNoNode", netchLink(R"({"Type":"SS","Hostname":"1.2.3.4"})"), ""},
    {"PortAbove65535GivesNoNode", netchLink(R"({"Type":"SS","Hostname":"1.2.3.4","Port":70000})"), ""},
    {"TypeIsCaseSensitive", netchLink(R"({"Type":"vmess","Hostname":"1.2.3.4","Port":443})"), ""},
    {"ArrayPayloadGivesNoNode", netchLink(R"([{"Type":"SS","Hostname":"1.2.3.4","Port":443}])"), ""},
    {"PayloadThatIsNoBase64JsonGivesNoNode", "Netch://???", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, NetchLinkTest, testing::ValuesIn(netchLinks), nodeCaseName);

TEST(NetchConfigTest, EveryServerEntryIsAppendedUnknownOnesUnfilled)
{
    std::vector<Proxy> nodes(2);
    parseNetchConfig(parserFixture("sources/netch.json"), nodes);
    nodes.erase(nodes.begin(), nodes.begin() + 2);
    EXPECT_EQ(printNodes(nodes),
              nodeLinesWith({
                  R"(Type=SS Id=2 Group="Netch Group" Remark="netch ss" Hostname="ss.example.com" Port=8388 )"
                  R"(Password="pw" EncryptMethod="aes-256-gcm" UDP=True)",
                  R"(Type=VMess Id=3 Group="V2RayProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 )"
                  R"(EncryptMethod="auto" UserId="b831381d-6324-4d53-ad4f-8cda48b30811" TransferProtocol="ws" )"
                  R"(FakeType="none" TLSSecure=true Host="cdn.example.com" Path="/ws" ServerName="sni.example.com")",
                  "Id=4",
                  R"(Type=SOCKS5 Id=5 Group="SocksProvider" Remark="netch socks" Hostname="5.6.7.8" Port=1080 )"
                  R"(Username="u" Password="p")",
              }));
}

TEST(NetchConfigTest, WithoutServerAddsNothingAndServerTextRaisesAssertion)
{
    std::vector<Proxy> nodes;
    parseNetchConfig(R"({"ModeFileNameType":1})", nodes);
    EXPECT_TRUE(nodes.empty());
    try {
        parseNetchConfig(R"({"ModeFileNameType":1,"Server":"1.2.3.4"})", nodes);
        FAIL() << "no exception";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "rapidjson assertion failed");
    }
}

TEST(NetchConfigTest, DeeplyNestedServerEntryIsReadWithoutRecursion)
{
    const size_t depth = 300000;
    std::vector<Proxy> nodes;
    parseNetchConfig(R"({"ModeFileNameType":1,"Server":[)" + std::string(depth, '[') + std::string(depth, ']') + "]}",
                     nodes);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].Type, ProxyKind::Unknown);
}

} // namespace
