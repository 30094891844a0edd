/*
 * Tests three dispatch entry points, from a single link up to a whole document. parseShareLink
 * must route a link to the reader of its scheme, which is checked only by the node type.
 * parseSubscriptionText must recognise base64 or plain link lists and SSD, Clash, Surge and
 * QuantumultX style text. parseConfigText must pick a JSON reader by the keys present, fall back
 * to subscription text, and report whether any node is held. Expected nodes are compared as
 * printed lines, so in these rows the second node carries Id=1.
 */
#include "parser/link_dispatch.h"

#include "common/base64.h"
#include "node_list_support.h"

#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

namespace {

// Each expected node string below belongs to one of these sample links, so changing a link means
// changing its node string too.
const std::string ssLink = "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:8888#Example1";
const std::string trojanLink = "trojan://password1@example.com:443#T";
// The JSON body is base64-encoded when the program starts, so its fields stay readable here.
const std::string vmessLink =
    "vmess://" + base64Encode(R"({"v":"2","ps":"V","add":"1.2.3.4","port":"443","id":"u","net":"ws","path":"/p"})");
const std::string ssrLink =
    "ssr://MTI3LjAuMC4xOjEyMzQ6YXV0aF9hZXMxMjhfbWQ1OmFlcy0xMjgtY2ZiOnRsczEuMl90aWNrZXRfYXV0aDpZV0ZoWW1KaS8_"
    "b2Jmc3BhcmFtPVluSmxZV3QzWVRFeExtMXZaUQ";

// The nodes the links above give, in nodeLineWith notation without Id.
const std::string ssNode = R"(Type=SS Group="SSProvider" Remark="Example1" Hostname="192.168.100.1" Port=8888 )"
                           R"(Password="test" EncryptMethod="aes-128-gcm")";
// The expected node has TransferProtocol tcp and TLSSecure=true, although the link states neither.
const std::string trojanNode = R"(Type=Trojan Group="TrojanProvider" Remark="T" Hostname="example.com" Port=443 )"
                               R"(Password="password1" TransferProtocol="tcp" TLSSecure=true)";
// EncryptMethod "auto" is expected, although the JSON gives no cipher field.
const std::string vmessNode = R"(Type=VMess Group="V2RayProvider" Remark="V" Hostname="1.2.3.4" Port=443 )"
                              R"(EncryptMethod="auto" UserId="u" TransferProtocol="ws" Path="/p")";

// One routing row: a gtest name, the link to pass in, and the Type the node must end with.
// ProxyKind::Unknown means no reader may set the type.
struct RouteCase
{
    const char *name;
    std::string link;
    ProxyKind kind;
};

// Makes gtest print a failing row by its name instead of the raw bytes of the struct.
void PrintTo(const RouteCase &row, std::ostream *out)
{
    *out << row.name;
}

class ShareLinkRouteTest : public testing::TestWithParam<RouteCase>
{
};

TEST_P(ShareLinkRouteTest, ReachesTheReaderOfItsScheme)
{
    Proxy node;
    // The return value is ignored; only the Type decides the case, so the test checks the route,
    // not each field.
    parseShareLink(GetParam().link, node);
    EXPECT_EQ(node.Type, GetParam().kind);
}

const RouteCase shareLinks[] = {
    {"Ssr", ssrLink, ProxyKind::SSR},
    {"VMessAlthoughItHoldsSsScheme", vmessLink, ProxyKind::VMess},
    {"VMessAfterLeadingSpaces", "  " + vmessLink, ProxyKind::VMess},
    {"VMess1", "vmess1://u@1.2.3.4:443?network=ws", ProxyKind::VMess},
    {"Ss", ssLink, ProxyKind::SS},
    {"Socks", "socks://" + base64Encode("1.2.3.4:1080"), ProxyKind::SOCKS5},
    {"MessengerWebSocks", "https://t.me/socks?server=1.2.3.4&port=1080", ProxyKind::SOCKS5},
    {"MessengerSocks", "tg://socks?server=1.2.3.4&port=1080", ProxyKind::SOCKS5},
    {"MessengerWebHttp", "https://t.me/http?server=1.2.3.4&port=8080", ProxyKind::HTTP},
    {"MessengerHttps", "tg://https?server=1.2.3.4&port=8443", ProxyKind::HTTPS},
    {"Netch", "Netch://" + base64Encode(R"({"Type":"Trojan","Hostname":"1.2.3.4","Port":443})"), ProxyKind::Trojan},
    {"Trojan", trojanLink, ProxyKind::Trojan},
    {"HttpsWithBase64Body", "https://" + base64Encode("u:p@1.2.3.4:443"), ProxyKind::HTTPS},
    {"VlessHoldsSsSchemeAndIsRejected",
     "vless://05a6a8cb-b2be-42fd-90b1-0fe23adb9576@v2rayn.2dust.link:443?encryption=none#VLESS", ProxyKind::Unknown},
    {"UnknownSchemeLeavesNode", "tuic://u:p@1.2.3.4:443", ProxyKind::Unknown},
};

std::string routeCaseName(const testing::TestParamInfo<RouteCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ShareLinkRouteTest, testing::ValuesIn(shareLinks), routeCaseName);

// text cut into lines of width characters, each ended by CR LF.
std::string wrapped(const std::string &text, size_t width)
{
    std::string lines;
    for (size_t start = 0; start < text.size(); start += width)
        lines += text.substr(start, width) + "\r\n";
    return lines;
}

class SubscriptionTextTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(SubscriptionTextTest, ReadsDocument)
{
    std::vector<Proxy> nodes;
    // The whole node list is compared, so the order and count of the nodes matter as much as their
    // fields.
    parseSubscriptionText(GetParam().input, nodes);
    EXPECT_EQ(printNodes(nodes), nodeLinesWith(GetParam().nodes));
}

// Enough links that the base64 text needs several 76-column lines.
const std::string longLinkList = ssLink + "\n" + trojanLink + "\n" + vmessLink + "\n" + ssLink + "\n";

const DocumentCase subscriptionTexts[] = {
    {"Base64ListWithCrlfKeepsValidLines",
     base64Encode(ssLink + "\r\n\r\nvless://u@1.2.3.4:443\r\nss://YWVzLTEyOC1nY206dGVzdA@1.2.3.4:0\r\n" + trojanLink +
                  "\r\n"),
     {ssNode, trojanNode}},
    {"Base64WithoutLineBreaksIsSplitAtSpaces", base64Encode(ssLink + " " + trojanLink), {ssNode, trojanNode}},
    {"PlainLinkListIsNotDecoded", ssLink + "\n" + trojanLink + "\n" + vmessLink, {ssNode, trojanNode, vmessNode}},
    {"Base64WrappedAt76ColumnsDecodesWhole",
     wrapped(base64Encode(longLinkList), 76),
     {ssNode, trojanNode, vmessNode, ssNode}},
    {"Base64WrappedAt64ColumnsDecodesWhole",
     wrapped(base64Encode(longLinkList), 64),
     {ssNode, trojanNode, vmessNode, ssNode}},
    {"SsdPrefixWinsOverProxiesKey",
     "ssd://" + base64Encode(R"({"servers":[]})") + "\nproxies:\n  - {name: a, type: ss, server: 1.2.3.4, port: 443}\n",
     {}},
    {"ClashBlockIsCutFromTheDocument",
     "port: 7890\nproxies:\n  - {name: a, type: ss, server: 1.2.3.4, port: 443}\n  - name: b\n    type: trojan\n"
     "    server: 1.2.3.4\n    port: 443\nrules: [unclosed\n",
     {R"(Type=SS Group="SSProvider" Remark="a" Hostname="1.2.3.4" Port=443)",
      R"(Type=Trojan Id=1 Group="TrojanProvider" Remark="b" Hostname="1.2.3.4" Port=443 TransferProtocol="tcp" )"
      R"(TLSSecure=true)"}},
    {"ScalarYamlMentioningProxiesGoesOnToSurge",
     "A = ss, 1.2.3.4, 443\n# proxies: see above\n",
     {R"(Type=SS Group="SSProvider" Remark="A" Hostname="1.2.3.4" Port=443)"}},
    {"SurgeSection",
     "[General]\nloglevel = notify\n[Proxy]\nA = trojan, 1.2.3.4, 443, password=p\n",
     {R"(Type=Trojan Group="TrojanProvider" Remark="A" Hostname="1.2.3.4" Port=443 Password="p" )"
      R"(TransferProtocol="tcp" TLSSecure=true)"}},
    {"Base64QuantumultXList",
     base64Encode("shadowsocks=1.2.3.4:443, method=aes-128-gcm, password=p, tag=N\r\n"
                  "trojan=1.2.3.4:443, password=abc==, over-tls=true, tag=T\r\n"),
     {R"(Type=SS Group="SSProvider" Remark="N" Hostname="1.2.3.4" Port=443 Password="p" EncryptMethod="aes-128-gcm")",
      R"(Type=Trojan Id=1 Group="TrojanProvider" Remark="T" Hostname="1.2.3.4" Port=443 Password="abc==" )"
      R"(TransferProtocol="tcp" TLSSecure=true)"}},
    {"EmptyTextGivesNothing", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, SubscriptionTextTest, testing::ValuesIn(subscriptionTexts), documentCaseName);

TEST(SubscriptionTextErrorTest, MalformedYamlAfterProxiesKeyRaisesParserError)
{
    std::vector<Proxy> nodes;
    // A broken value under proxies itself is not swallowed, unlike the unclosed rules line in the
    // Clash row: the yaml-cpp exception reaches the caller.
    EXPECT_THROW(parseSubscriptionText("proxies:\n  - [unclosed\n", nodes), YAML::ParserException);
}

TEST(SubscriptionTextErrorTest, DeeplyNestedYamlRaisesInsteadOfCrashing)
{
    std::vector<Proxy> nodes;
    // 300000 opening brackets must end in a yaml-cpp exception, not a crash; any YAML::Exception
    // subtype passes.
    EXPECT_THROW(parseSubscriptionText("proxies: " + std::string(300000, '['), nodes), YAML::Exception);
}

class ConfigTextTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(ConfigTextTest, ChoosesReaderByKeys)
{
    std::vector<Proxy> nodes;
    // Starting from an empty vector, the result must be true exactly when the row expects nodes.
    EXPECT_EQ(parseConfigText(GetParam().input, nodes), !GetParam().nodes.empty());
    EXPECT_EQ(printNodes(nodes), nodeLinesWith(GetParam().nodes));
}

// Server fields shared by the config rows. No remark is given, so the expected remark is
// host:port.
const std::string server = R"("server":"1.2.3.4","server_port":443)";
const std::string ssConfigNode = R"(Type=SS Group="SSProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443)";
const std::string ssrConfigNode = R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443)";

// The first row has both a version key and the word vnext inside a string value, and it must be
// read as SS JSON. local_address alone, without local_port, matches no JSON reader, and the text
// then gives no node. A serverSubscribes key yields SSR nodes. Text matching no key, like the last
// row, is read as a subscription.
const DocumentCase configTexts[] = {
    {"QuotedVersionWinsOverVnext", R"({"version":1,"servers":[{)" + server + R"(}],"note":"vnext"})", {ssConfigNode}},
    {"ServerSubscribesIsSSRList", R"({"serverSubscribes":[],"configs":[{)" + server + "}]}", {ssrConfigNode}},
    {"UiItemIsV2RayN",
     R"({"uiItem":{},"subItem":[],"vmess":[{"address":"1.2.3.4","port":443,"id":"i","remarks":"","subid":"",)"
     R"("configType":4}]})",
     {R"(Type=SOCKS5 Group="SocksProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443)"}},
    {"UnquotedVnextIsV2RayCore",
     R"({"outbounds":[{"settings":{"vnext":[{"address":"1.2.3.4","port":443,"users":[]}]}}]})",
     {R"(Type=VMess Group="V2RayProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 )"
      R"(UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Path="/")"}},
    {"ProxyAppsIsProfileArray", R"([{"proxy_apps":{},)" + server + "}]", {ssConfigNode}},
    {"IdInUseIsTypedConfig",
     R"({"idInUse":0,"configs":[{"group":"G","remarks":"r","password":"p","type":5,"username":"u",)" + server + "}]}",
     {R"(Type=SOCKS5 Group="G" Remark="r" Hostname="1.2.3.4" Port=443 Username="u" Password="p")"}},
    {"LocalAddressAndPortIsSingleSSRServer",
     R"({"local_address":"127.0.0.1","local_port":1080,"method":"aes-256-gcm",)" + server + "}",
     {ssConfigNode + R"( EncryptMethod="aes-256-gcm")"}},
    {"LocalAddressWithoutLocalPortFallsThrough", R"({"local_address":"127.0.0.1",)" + server + "}", {}},
    {"ModeFileNameTypeIsNetch",
     R"({"ModeFileNameType":0,"Server":[{"Type":"SS","Hostname":"1.2.3.4","Port":443}]})",
     {ssConfigNode}},
    {"AnythingElseIsSubscription", base64Encode(trojanLink), {trojanNode}},
};

INSTANTIATE_TEST_SUITE_P(Table, ConfigTextTest, testing::ValuesIn(configTexts), documentCaseName);

TEST(ConfigTextResultTest, NodesHeldBeforeCount)
{
    std::vector<Proxy> nodes(1);
    // The call still returns true and leaves one element, because the result counts nodes already
    // in the vector and nothing is read from this text.
    EXPECT_TRUE(parseConfigText("nothing to read", nodes));
    EXPECT_EQ(nodes.size(), 1u);
}

// A JSON value of depth brackets, never closed.
std::string nested(size_t depth)
{
    return std::string(depth, '[');
}

// A document of the name's kind that nests too deeply. The text is made
// when its test runs: ctest starts the binary once for every test.
struct NestedCase
{
    const char *name;
    // The captureless lambdas in the table below convert to this pointer type.
    std::string (*text)();
};

void PrintTo(const NestedCase &row, std::ostream *out)
{
    *out << row.name;
}

class DeeplyNestedJsonTest : public testing::TestWithParam<NestedCase>
{
};

TEST_P(DeeplyNestedJsonTest, GivesNoNodeInsteadOfStackOverflow)
{
    std::vector<Proxy> nodes;
    // By the return rule above, false also means the vector stayed empty. A stack overflow would
    // end the whole test binary rather than fail one case.
    EXPECT_FALSE(parseConfigText(GetParam().text(), nodes));
}

const size_t depth = 300000;

// Each prefix is the key or scheme that selects one reader, so the deep value reaches that
// reader's JSON parsing. The last two add a second base64 layer. The text is then first read as a
// subscription, and the inner link goes on to its own reader.
const NestedCase deeplyNestedTexts[] = {
    {"SSJson", [] { return R"({"version":)" + nested(depth); }},
    {"SSRJson", [] { return R"({"serverSubscribes":)" + nested(depth); }},
    {"V2RayN", [] { return R"({"uiItem":)" + nested(depth); }},
    {"V2RayCore", [] { return R"({"vnext":)" + nested(depth); }},
    {"ProfileArray", [] { return R"([{"proxy_apps":)" + nested(depth); }},
    {"TypedConfig", [] { return R"({"idInUse":)" + nested(depth); }},
    {"NetchSettings", [] { return R"({"ModeFileNameType":)" + nested(depth); }},
    {"Ssd", [] { return "ssd://" + base64Encode(R"({"servers":)" + nested(depth)); }},
    {"VMessLink", [] { return base64Encode("vmess://" + base64Encode(R"({"v":)" + nested(depth))); }},
    {"NetchLink", [] { return base64Encode("Netch://" + base64Encode(R"({"Type":)" + nested(depth))); }},
};

// Names come straight from the row, so they must stay unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, DeeplyNestedJsonTest, testing::ValuesIn(deeplyNestedTexts),
                         [](const testing::TestParamInfo<NestedCase> &info) { return std::string(info.param.name); });

} // namespace
