#include "parser/v2ray_json_config.h"

#include "node_list_support.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

std::vector<Proxy> readV2Ray(const std::string &json)
{
    std::vector<Proxy> nodes;
    parseV2RayJsonConfig(json, nodes);
    return nodes;
}

// A core file whose first outbound has the given stream settings (JSON
// members, "" for none) and whose server has the given port.
std::string coreFile(const std::string &stream, const std::string &port = "443")
{
    return R"({"outbounds":[{"protocol":"vmess","settings":{"vnext":[{"address":"v.example.com","port":)" + port +
           R"(,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":2,"security":"auto"}]},)"
           R"({"address":"second.example.com","port":1}]})" +
           (stream.empty() ? "" : "," + stream) + R"(},{"protocol":"freedom","settings":{}}]})";
}

class V2RayCoreConfigTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(V2RayCoreConfigTest, ReadsFirstServer)
{
    EXPECT_EQ(printNodes(readV2Ray(GetParam().input)), nodeLinesWith(GetParam().nodes));
}

const std::string coreNode =
    R"(Type=VMess Group="V2RayProvider" Remark="v.example.com:443" Hostname="v.example.com" Port=443 )"
    R"(EncryptMethod="auto" UserId="b831381d-6324-4d53-ad4f-8cda48b30811" AlterId=2 )";

const DocumentCase coreFiles[] = {
    {"NoStreamSettingsGivesTcp", coreFile(""), {coreNode + R"(TransferProtocol="tcp" Host="v.example.com" Path="/")"}},
    {"WebSocketSettingsGivePathHostAndEdge",
     coreFile(R"("streamSettings":{"network":"ws","security":"tls",)"
              R"("wsSettings":{"path":"/p","headers":{"Host":"h","Edge":"e"}}})"),
     {coreNode + R"(TransferProtocol="ws" TLSSecure=true Host="h" Path="/p" Edge="e")"}},
    {"WebSocketWithoutSettingsGetsDefaults",
     coreFile(R"("streamSettings":{"network":"ws"})"),
     {coreNode + R"(TransferProtocol="ws" Host="v.example.com" Path="/")"}},
    {"HttpHeaderTakesFirstRequestPath",
     coreFile(R"("streamSettings":{"network":"tcp","tcpSettings":{"header":{"type":"http",)"
              R"("request":{"path":["/a","/b"],"headers":{"Host":"h"}}}}})"),
     {coreNode + R"(TransferProtocol="tcp" FakeType="http" Host="h" Path="/a")"}},
    {"KeySpellingsAreTakenFromTheText",
     coreFile(R"("StreamSettings":{"network":"ws","WSSETTINGS":{"path":"/spelt"}})"),
     {coreNode + R"(TransferProtocol="ws" Host="v.example.com" Path="/spelt")"}},
    {"PortZeroGivesNoNode", coreFile("", "0"), {}},
    {"PortAbove65535GivesNoNode", coreFile("", "70000"), {}},
    {"EmptyUsersGivesZeroUuid",
     R"({"outbounds":[{"settings":{"vnext":[{"address":"1.2.3.4","port":"443","users":[]}]}}]})",
     {R"(Type=VMess Group="V2RayProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 )"
      R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"}},
    {"OutboundWithoutVnextGivesNoNode", R"({"outbounds":[{"settings":{}}]})", {}},
    {"TextThatIsNoObjectGivesNoNode", R"([{"outbounds":[]}])", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, V2RayCoreConfigTest, testing::ValuesIn(coreFiles), documentCaseName);

TEST(V2RayCoreConfigErrorTest, MissingUsersRaisesAssertion)
{
    std::vector<Proxy> nodes;
    try {
        parseV2RayJsonConfig(R"({"outbounds":[{"settings":{"vnext":[{"address":"a","port":1}]}}]})", nodes);
        FAIL() << "no exception";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "rapidjson assertion failed");
    }
}

TEST(V2RayCoreConfigFixtureTest, ReadsCoreFile)
{
    EXPECT_EQ(printNodes(readV2Ray(parserFixture("v2ray_core.json"))),
              nodeLinesWith({R"(Type=VMess Group="V2RayProvider" Remark="v2.example.com:443" )"
                             R"(Hostname="v2.example.com" Port=443 EncryptMethod="auto" )"
                             R"(UserId="b831381d-6324-4d53-ad4f-8cda48b30811" TransferProtocol="ws" TLSSecure=true )"
                             R"(Host="cdn.example.com" Path="/ray")"}));
}

// One v2rayN entry with every member the reader needs; changes replaces
// members by name (values as JSON text).
std::string clientEntry(const std::string &configType, const std::map<std::string, std::string> &changes = {})
{
    std::map<std::string, std::string> members = {{"address", R"("1.2.3.4")"},
                                                  {"port", "443"},
                                                  {"id", R"("b831381d-6324-4d53-ad4f-8cda48b30811")"},
                                                  {"alterId", "1"},
                                                  {"security", R"("auto")"},
                                                  {"network", R"("tcp")"},
                                                  {"remarks", R"("r")"},
                                                  {"headerType", R"("none")"},
                                                  {"requestHost", R"("")"},
                                                  {"path", R"("")"},
                                                  {"streamSecurity", R"("")"},
                                                  {"subid", R"("")"},
                                                  {"sni", R"("")"},
                                                  {"configType", configType}};
    for (const auto &[name, value] : changes)
        members[name] = value;
    std::string entry;
    for (const auto &[name, value] : members)
        entry += (entry.empty() ? "{\"" : ",\"") + name + "\":" + value;
    return entry + "}";
}

std::string clientFile(const std::vector<std::string> &entries)
{
    std::string list;
    for (const std::string &entry : entries)
        list += (list.empty() ? "" : ",") + entry;
    return R"({"subItem":[{"id":"s1","remarks":"G"}],"vmess":[)" + list + "]}";
}

class V2RayNConfigTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(V2RayNConfigTest, ReadsEntries)
{
    EXPECT_EQ(printNodes(readV2Ray(GetParam().input)), nodeLinesWith(GetParam().nodes));
}

const std::string clientVMess = R"(Type=VMess Group="V2RayProvider" Remark="r" Hostname="1.2.3.4" Port=443 )"
                                R"(EncryptMethod="auto" UserId="b831381d-6324-4d53-ad4f-8cda48b30811" AlterId=1 )"
                                R"(TransferProtocol="tcp" FakeType="none" Path="/" )";

const DocumentCase clientFiles[] = {
    {"ConfigTypeOneInEveryForm",
     clientFile({clientEntry("1"), clientEntry(R"("1")"), clientEntry("true")}),
     {clientVMess, clientVMess + "Id=1", clientVMess + "Id=2"}},
    {"ConfigTypeTextWithLeadingNumberCounts",
     clientFile({clientEntry(R"("3abc")")}),
     {R"(Type=SS Group="SSProvider" Remark="r" Hostname="1.2.3.4" Port=443 )"
      R"(Password="b831381d-6324-4d53-ad4f-8cda48b30811" EncryptMethod="auto")"}},
    {"OtherConfigTypesAreSkipped",
     clientFile({clientEntry("2"), clientEntry("5"), clientEntry("6"), clientEntry("1.0"), clientEntry("null")}),
     {}},
    {"SubscriptionNamesTheGroup",
     clientFile({clientEntry("1", {{"subid", R"("s1")"}}), clientEntry("4", {{"subid", R"("s2")"}}),
                 clientEntry("3", {{"subid", R"("s1")"}})}),
     {clientVMess + R"(Group="G")", R"(Type=SOCKS5 Id=1 Group="SocksProvider" Remark="r" Hostname="1.2.3.4" Port=443)",
      R"(Type=SS Id=2 Group="G" Remark="r" Hostname="1.2.3.4" Port=443 )"
      R"(Password="b831381d-6324-4d53-ad4f-8cda48b30811" EncryptMethod="auto")"}},
    {"EmptyRemarkIsServerAndPort",
     clientFile({clientEntry("4", {{"remarks", R"("")"}})}),
     {R"(Type=SOCKS5 Group="SocksProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443)"}},
    {"NullAddressOrUnusablePortSkipsEntry",
     clientFile({clientEntry("4", {{"address", "null"}}), clientEntry("4", {{"port", "0"}}),
                 clientEntry("4", {{"port", R"("65536")"}}), clientEntry("4")}),
     {R"(Type=SOCKS5 Group="SocksProvider" Remark="r" Hostname="1.2.3.4" Port=443)"}},
    {"AllowInsecureHoldsForEveryKind",
     clientFile({clientEntry("1", {{"allowInsecure", R"("true")"}}), clientEntry("3", {{"allowInsecure", "true"}}),
                 clientEntry("4", {{"allowInsecure", R"("1")"}})}),
     {clientVMess + "AllowInsecure=True",
      R"(Type=SS Id=1 Group="SSProvider" Remark="r" Hostname="1.2.3.4" Port=443 )"
      R"(Password="b831381d-6324-4d53-ad4f-8cda48b30811" EncryptMethod="auto" AllowInsecure=True)",
      R"(Type=SOCKS5 Id=2 Group="SocksProvider" Remark="r" Hostname="1.2.3.4" Port=443 AllowInsecure=True)"}},
};

INSTANTIATE_TEST_SUITE_P(Table, V2RayNConfigTest, testing::ValuesIn(clientFiles), documentCaseName);

TEST(V2RayNConfigIdTest, ContinuesFromListLengthAndSkippedEntriesTakeNoNumber)
{
    std::vector<Proxy> nodes(2);
    parseV2RayJsonConfig(clientFile({clientEntry("4"), clientEntry("7"), clientEntry("4"), clientEntry("4")}), nodes);
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[2].Id, 2u);
    EXPECT_EQ(nodes[3].Id, 3u);
    EXPECT_EQ(nodes[4].Id, 4u);
}

TEST(V2RayNConfigErrorTest, MissingSniRaisesAssertionAfterEarlierNodes)
{
    const std::string withoutSni = R"({"address":"1.2.3.4","port":443,"id":"u","alterId":1,"security":"auto",)"
                                   R"("network":"tcp","remarks":"r","headerType":"none","requestHost":"","path":"",)"
                                   R"("streamSecurity":"","subid":"","configType":1})";
    std::vector<Proxy> nodes;
    try {
        parseV2RayJsonConfig(clientFile({clientEntry("4"), withoutSni, clientEntry("4")}), nodes);
        FAIL() << "no exception";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "rapidjson assertion failed");
    }
    EXPECT_EQ(nodes.size(), 1u);
}

TEST(V2RayNConfigErrorTest, VnextWithoutOutboundsRaisesAtSubscriptions)
{
    std::vector<Proxy> nodes;
    EXPECT_THROW(parseV2RayJsonConfig(R"({"settings":{"vnext":[]}})", nodes), std::runtime_error);
}

TEST(V2RayNConfigErrorTest, ConfigTypeWithoutNumberRaisesStoi)
{
    std::vector<Proxy> nodes;
    try {
        parseV2RayJsonConfig(clientFile({clientEntry(R"("abc")")}), nodes);
        FAIL() << "no exception";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "stoi");
    }
}

TEST(V2RayNConfigFixtureTest, ReadsClientFile)
{
    EXPECT_EQ(printNodes(readV2Ray(parserFixture("sources/v2rayn.json"))),
              nodeLinesWith({
                  R"(Type=VMess Group="Provider A" Remark="HK 01" Hostname="hk.example.com" Port=443 )"
                  R"(EncryptMethod="auto" UserId="a3482e88-686a-4a58-8126-99c9df64b7bf" TransferProtocol="ws" )"
                  R"(FakeType="none" TLSSecure=true Host="cdn.example.com" Path="/ws" AllowInsecure=False )"
                  R"(ServerName="hk.example.com")",
                  R"(Type=SS Id=1 Group="SSProvider" Remark="1.2.3.4:8388" Hostname="1.2.3.4" Port=8388 )"
                  R"(Password="ss-password" EncryptMethod="aes-256-gcm")",
                  R"(Type=SOCKS5 Id=2 Group="Provider B" Remark="local socks" Hostname="5.6.7.8" Port=1080 )"
                  R"(AllowInsecure=True)",
              }));
}

} // namespace
