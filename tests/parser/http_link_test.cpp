/*
 * Table-driven tests for the two HTTP proxy link readers. Each NodeCase row pairs a link with the
 * printed node it should give, or with an empty string when no node may be made. expectReads comes
 * from the shared NodeTableTest fixture and runs the reader named in a test body on the current
 * row's link. The query-link table covers messenger-style links, where the path or scheme word
 * picks HTTP or HTTPS. The URL-link table covers links whose body is base64.
 */
#include "parser/http_link.h"

#include "support/node_print.h"

#include <gtest/gtest.h>

namespace {

using HttpQueryLinkTest = NodeTableTest;

TEST_P(HttpQueryLinkTest, ReadsLink)
{
    expectReads(parseHttpQueryLink);
}

// With no remarks or group, the remark becomes host:port and the group HTTPProvider. An https
// scheme or path word adds TLSSecure=true. Query values are percent-decoded, and + reads as a
// space. The port must lie in 1 to 65535: 0 and 99999 both give no node.
const NodeCase httpQueryLinks[] = {
    {"SchemeLinkIsHttp", "tg://http?server=1.2.3.4&port=8080&user=u&pass=p",
     R"(Type=HTTP Group="HTTPProvider" Remark="1.2.3.4:8080" Hostname="1.2.3.4" Port=8080 Username="u" )"
     R"(Password="p")"},
    {"SchemeLinkWithSIsHttps", "tg://https?server=1.2.3.4&port=8443",
     R"(Type=HTTPS Group="HTTPProvider" Remark="1.2.3.4:8443" Hostname="1.2.3.4" Port=8443 TLSSecure=true)"},
    {"WebLinkIsHttp", "https://t.me/http?server=proxy.example.com&port=3128",
     R"(Type=HTTP Group="HTTPProvider" Remark="proxy.example.com:3128" Hostname="proxy.example.com" Port=3128)"},
    {"WebLinkWithHttpsPathIsHttps",
     "https://t.me/https?server=proxy.example.com&port=443&user=a%20b&pass=c+d&remarks=Office%231&group=Work",
     R"(Type=HTTPS Group="Work" Remark="Office#1" Hostname="proxy.example.com" Port=443 Username="a b" )"
     R"(Password="c d" TLSSecure=true)"},
    {"MissingPortGivesNoNode", "tg://http?server=1.2.3.4", ""},
    {"PortAbove65535GivesNoNode", "tg://http?server=1.2.3.4&port=99999", ""},
    {"PortZeroGivesNoNode", "https://t.me/http?server=1.2.3.4&port=0", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, HttpQueryLinkTest, testing::ValuesIn(httpQueryLinks), nodeCaseName);

using HttpUrlLinkTest = NodeTableTest;

TEST_P(HttpUrlLinkTest, ReadsLink)
{
    expectReads(parseHttpUrlLink);
}

// Only the expected node lines are readable here. The case names and those lines show that
// credentials are optional and that a data: link gives no node.
const NodeCase httpUrlLinks[] = {
    {"HttpsBodyWithCredentials", "https://dXNlcjpwYXNzQGV4YW1wbGUuY29tOjQ0Mw?remarks=My%20proxy&group=G+1",
     R"(Type=HTTPS Group="G 1" Remark="My proxy" Hostname="example.com" Port=443 Username="user" )"
     R"(Password="pass" TLSSecure=true)"},
    {"HttpBodyWithoutCredentials", "http://MS4yLjMuNDo4MDgw",
     R"(Type=HTTP Group="HTTPProvider" Remark="1.2.3.4:8080" Hostname="1.2.3.4" Port=8080)"},
    {"PasswordEndsAtFirstAtAndServerAtLastColon", "http://dTpwQHNzQGV4YW1wbGUuY29tOjMxMjg",
     R"(Type=HTTP Group="HTTPProvider" Remark="ss@example.com:3128" Hostname="ss@example.com" Port=3128 )"
     R"(Username="u" Password="p")"},
    {"MissingPortGivesNoNode", "http://ZXhhbXBsZS5jb206", ""},
    {"PortZeroGivesNoNode", "https://ZXhhbXBsZS5jb206MA", ""},
    {"DataLinkThatIsNoBase64BodyGivesNoNode", "data:text/plain,hello", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, HttpUrlLinkTest, testing::ValuesIn(httpUrlLinks), nodeCaseName);

} // namespace
