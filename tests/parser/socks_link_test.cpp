#include "parser/socks_link.h"

#include "support/node_print.h"

#include <gtest/gtest.h>

namespace {

using SocksLinkTest = NodeTableTest;

TEST_P(SocksLinkTest, ReadsLink)
{
    // Runs parseSocksLink on the row's input and compares the result with the row.
    expectReads(parseSocksLink);
}

// In the remark, percent escapes and "+" are decoded and only the first "#" separates, so "#2"
// stays in the text. Text after the port in the base64 body is ignored. In messenger links user,
// pass, remarks and group are decoded, but server and port are taken raw. A port outside 1 to
// 65535 or not a number, a missing port, a body without colon, the user-info form, and any other
// web address all give no node instead of a node with port 0.
const NodeCase socksLinks[] = {
    // Base64 "host:port" links.
    {"Base64HostAndPortWithDefaults", "socks://MS4yLjMuNDoxMDgw",
     R"(Type=SOCKS5 Group="SocksProvider" Remark="1.2.3.4:1080" Hostname="1.2.3.4" Port=1080)"},
    {"RemarkAfterFirstHashIsUrlDecoded", "socks://MS4yLjMuNDoxMDgw#Home%20proxy+1#2",
     R"(Type=SOCKS5 Group="SocksProvider" Remark="Home proxy 1#2" Hostname="1.2.3.4" Port=1080)"},
    {"PiecesAfterThePortAreIgnored", "socks://cHJveHkuZXhhbXBsZS5jb206MTA4MDpleHRyYQ",
     R"(Type=SOCKS5 Group="SocksProvider" Remark="proxy.example.com:1080" Hostname="proxy.example.com" Port=1080)"},
    {"BodyWithoutColonGivesNoNode", "socks://cHJveHkuZXhhbXBsZS5jb20", ""},
    {"TextShorterThanSchemeBeforeHashGivesNoNode", "x#socks://", ""},
    {"UserInfoFormGivesNoNodeInsteadOfPortZero", "socks://dXNlcjpwYXNz@1.2.3.4:1080", ""},

    // Messenger links; the two real links seen in public lists first.
    {"MessengerSchemeLinkWithCredentials",
     "tg://socks?server=ygpvx.tgvpnproxy.me&port=1080&user=telegram&pass=telegram",
     R"(Type=SOCKS5 Group="SocksProvider" Remark="ygpvx.tgvpnproxy.me:1080" Hostname="ygpvx.tgvpnproxy.me" )"
     R"(Port=1080 Username="telegram" Password="telegram")"},
    {"MessengerWebLinkWithCredentials", "https://t.me/socks?server=sr.spry.fail&port=1080&user=telegram&pass=telegram",
     R"(Type=SOCKS5 Group="SocksProvider" Remark="sr.spry.fail:1080" Hostname="sr.spry.fail" Port=1080 )"
     R"(Username="telegram" Password="telegram")"},
    {"MessengerValuesAreDecodedButServerAndPortAreNot",
     "tg://socks?server=a%2Eexample&port=1080&user=us%40r&pass=p+w%26&remarks=My%20Socks&group=G%2B",
     R"(Type=SOCKS5 Group="G+" Remark="My Socks" Hostname="a%2Eexample" Port=1080 Username="us@r" )"
     R"(Password="p w&")"},
    {"MessengerLinkWithoutPortGivesNoNode", "tg://socks?server=1.2.3.4&user=u", ""},
    {"MessengerPortThatIsNoNumberGivesNoNode", "https://t.me/socks?server=1.2.3.4&port=socks", ""},
    {"MessengerPortAbove65535GivesNoNode", "tg://socks?server=1.2.3.4&port=65536", ""},
    {"MessengerPortZeroGivesNoNode", "tg://socks?server=1.2.3.4&port=0", ""},
    {"OtherWebAddressGivesNoNode", "https://example.com/socks?server=1.2.3.4&port=1080", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, SocksLinkTest, testing::ValuesIn(socksLinks), nodeCaseName);

} // namespace
