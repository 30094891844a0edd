#include "parser/ssd_link.h"

#include "common/base64.h"
#include "node_list_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::vector<Proxy> readSSD(const std::string &link)
{
    std::vector<Proxy> nodes;
    parseSSDLink(link, nodes);
    return nodes;
}

std::string ssdLink(const std::string &json)
{
    return "ssd://" + base64Encode(json);
}

class SSDLinkTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(SSDLinkTest, ReadsServers)
{
    EXPECT_EQ(printNodes(readSSD(GetParam().input)), nodeLinesWith(GetParam().nodes));
}

const DocumentCase ssdLinks[] = {
    {"ServersAsObjectInMemberOrder",
     ssdLink(R"({"airport":"A","port":443,"encryption":"aes-128-gcm","password":"p",)"
             R"("servers":{"b":{"server":"b.example.com"},"a":{"server":"a.example.com","remarks":"first"}}})"),
     {R"(Type=SS Group="A" Hostname="b.example.com" Port=443 Password="p" EncryptMethod="aes-128-gcm")",
      R"(Type=SS Id=1 Group="A" Remark="first" Hostname="a.example.com" Port=443 Password="p" )"
      R"(EncryptMethod="aes-128-gcm")"}},
    {"WithoutAirportTheGroupIsEmpty",
     ssdLink(R"({"servers":[{"server":"1.2.3.4","port":"8388"}]})"),
     {R"(Type=SS Hostname="1.2.3.4" Port=8388)"}},
    {"UrlSafeAlphabetWithoutPadding",
     "ssd://" + base64UrlEncode(R"({"airport":"??>>","servers":[{"server":"1.2.3.4","port":1}]})"),
     {R"(Type=SS Group="??>>" Hostname="1.2.3.4" Port=1)"}},
    {"UnusablePortsGiveNoNode",
     ssdLink(R"({"servers":[{"server":"a"},{"server":"b","port":70000},{"server":"c","port":"x"}]})"),
     {}},
    {"TextThatIsNoBase64JsonGivesNothing", "ssd://not base64 json", {}},
    {"ServersOfAnotherKindGiveNothing", ssdLink(R"({"servers":"1.2.3.4"})"), {}},
};

INSTANTIATE_TEST_SUITE_P(Table, SSDLinkTest, testing::ValuesIn(ssdLinks), documentCaseName);

TEST(SSDLinkErrorTest, ServerWithoutAddressRaisesAssertionAfterEarlierNodes)
{
    for (const char *broken : {R"({"remarks":"no server"})", R"("1.2.3.4")"}) {
        std::vector<Proxy> nodes;
        try {
            parseSSDLink(ssdLink(std::string(R"({"port":1,"servers":[{"server":"a"},)") + broken + "]}"), nodes);
            ADD_FAILURE() << "no exception for " << broken;
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "rapidjson assertion failed");
        }
        EXPECT_EQ(nodes.size(), 1u);
    }
}

TEST(SSDLinkFixtureTest, ServerValuesReplaceDefaultsAndRemarksDoNotCarryOver)
{
    std::vector<Proxy> nodes(1);
    parseSSDLink(parserFixture("sources/ssd.txt"), nodes);
    nodes.erase(nodes.begin());
    EXPECT_EQ(printNodes(nodes),
              nodeLinesWith({
                  R"(Type=SS Id=1 Group="Harbour Net" Remark="Hong Kong 1" Hostname="hk1.example.com" Port=443 )"
                  R"(Password="shared-secret" EncryptMethod="aes-256-gcm")",
                  R"(Type=SS Id=2 Group="Harbour Net" Remark="Japan 1" Hostname="jp1.example.com" Port=8443 )"
                  R"(Password="own-secret" EncryptMethod="chacha20-ietf-poly1305" Plugin="simple-obfs" )"
                  R"(PluginOption="obfs=tls;obfs-host=www.example.com")",
                  R"(Type=SS Id=3 Group="Harbour Net" Hostname="sg1.example.com" Port=443 )"
                  R"(Password="shared-secret" EncryptMethod="aes-256-gcm")",
              }));
}

} // namespace
