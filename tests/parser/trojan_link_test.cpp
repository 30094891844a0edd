#include "parser/trojan_link.h"

#include "support/node_print.h"

#include <gtest/gtest.h>

namespace {

using TrojanLinkTest = NodeTableTest;

TEST_P(TrojanLinkTest, ReadsLink)
{
    // expectReads feeds the row's link to the parser and compares the printed node with the row's
    // expected fields.
    expectReads(parseTrojanLink);
}

// What every node of the table shares: TLS on, "tcp" unless websocket.
const std::string trojan = R"(Type=Trojan TLSSecure=true TransferProtocol="tcp" )";
// The server that most rows share, kept apart from trojan so that the IPv6 row can give its own
// bracketed host.
const std::string exampleServer = trojan + R"(Hostname="example.com" Port=443 )";

// Percent-decoding keeps '+' as a literal plus rather than a space, as the path, password and
// remark rows show. The remark comes from the text after the last '#', so a '#' inside the encoded
// password stays part of the password.
const NodeCase trojanLinks[] = {
    {"FormatDocumentExample", "trojan://password1@example.com:443",
     exampleServer + R"(Group="TrojanProvider" Remark="example.com:443" Password="password1")"},
    {"SniWinsOverPeer", "trojan://pw@example.com:443?peer=p.example&sni=s.example#a",
     exampleServer + R"(Group="TrojanProvider" Remark="a" Password="pw" Host="s.example")"},
    {"PeerServesWithoutSni", "trojan://pw@example.com:443?peer=p.example#a",
     exampleServer + R"(Group="TrojanProvider" Remark="a" Password="pw" Host="p.example")"},
    {"WebSocketPathIsPercentDecodedKeepingPlus", "trojan://pw@example.com:443?ws=1&wspath=%2Fws%2Fa+b%3Fed%3D2048#a",
     exampleServer + R"(Group="TrojanProvider" Remark="a" Password="pw" TransferProtocol="ws" Path="/ws/a+b?ed=2048")"},
    {"WsOtherThanOneKeepsTcpWithoutPath", "trojan://pw@example.com:443?ws=0&wspath=%2Fws#a",
     exampleServer + R"(Group="TrojanProvider" Remark="a" Password="pw")"},
    {"FlagsAndGroupFromArguments", "trojan://pw@example.com:443?allowInsecure=1&tfo=0&group=My%20Group#a",
     exampleServer + R"(Group="My Group" Remark="a" Password="pw" AllowInsecure=True TCPFastOpen=False)"},
    {"AllowInsecureZeroIsFalse", "trojan://pw@example.com:443?allowInsecure=0#a",
     exampleServer + R"(Group="TrojanProvider" Remark="a" Password="pw" AllowInsecure=False)"},
    {"RemarkFollowsLastHashAndPasswordIsPercentDecoded", "trojan://p%40ss#1+%3F@example.com:443#My%20Node",
     exampleServer + R"(Group="TrojanProvider" Remark="My Node" Password="p@ss#1+?")"},
    {"SniIsPercentDecoded", "trojan://pw@example.com:443?sni=a%26b.example#a",
     exampleServer + R"(Group="TrojanProvider" Remark="a" Password="pw" Host="a&b.example")"},
    {"IPv6ServerKeepsItsBrackets", "trojan://pw@[2001:db8::1]:443",
     trojan + R"(Group="TrojanProvider" Remark="[2001:db8::1]:443" Hostname="[2001:db8::1]" Port=443 Password="pw")"},
    {"TrailingSlashAfterPortIsIgnored", "trojan://pw@example.com:443/?sni=s.example",
     exampleServer + R"(Group="TrojanProvider" Remark="example.com:443/" Password="pw" Host="s.example")"},
    {"PortZeroGivesNoNode", "trojan://pw@example.com:0", ""},
    {"PortAbove65535GivesNoNode", "trojan://pw@example.com:65536", ""},
    {"PortThatIsNoNumberGivesNoNode", "trojan://pw@example.com:https", ""},
    {"MissingPortGivesNoNode", "trojan://pw@example.com", ""},
    {"SchemeOnlyGivesNoNode", "trojan:/", ""},
};

// Each row becomes a test named by nodeCaseName from its first field.
INSTANTIATE_TEST_SUITE_P(Table, TrojanLinkTest, testing::ValuesIn(trojanLinks), nodeCaseName);

} // namespace
