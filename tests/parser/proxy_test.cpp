/*
 * Tests the Proxy record's printed form and the node builders that fill it. printNode writes every
 * field in record order. nodeLineWith builds an expected line from only the named fields, and
 * every other field keeps its default, so each expectation lists just what a builder changed. The
 * builder tests call the fill functions directly to pin which fields each one writes and how port
 * and alter-id text becomes a number. The last tests pin isUsablePort and the fixed cipher name
 * lists with their membership checks.
 */
#include "parser/proxy.h"

#include "support/node_print.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(NodePrint, DefaultNodeGivesEveryFieldInRecordOrder)
{
    // The default line fixes field order and how defaults print: quoted empty strings, zero
    // numbers, TLSSecure false, Undef tri-states and type Unknown. Adding, renaming or moving a
    // Proxy field changes this line.
    EXPECT_EQ(printNode(Proxy()),
              R"(Type=Unknown Id=0 GroupId=0 Group="" Remark="" Hostname="" Port=0 Username="" Password="" )"
              R"(EncryptMethod="" Plugin="" PluginOption="" Protocol="" ProtocolParam="" OBFS="" OBFSParam="" )"
              R"(UserId="" AlterId=0 TransferProtocol="" FakeType="" TLSSecure=false Host="" Path="" Edge="" )"
              R"(QUICSecure="" QUICSecret="" UDP=Undef TCPFastOpen=Undef AllowInsecure=Undef TLS13=Undef )"
              R"(SnellVersion=0 ServerName="")");
}

TEST(NodePrint, QuotedTextsEscapeWhatWouldBreakTheLine)
{
    Proxy node;
    // The remark holds a quote, a backslash, a newline and byte 0x01. The expected text shows them
    // as \", \\, \n and \x01, so a printed node stays on one line with balanced quotes.
    node.Remark = "a \"b\"\\\n\x01";
    EXPECT_EQ(printNode(node), nodeLineWith(R"(Remark="a \"b\"\\\n\x01")"));
}

TEST(NodePrint, UnknownFieldNameIsRejected)
{
    // nodeLineWith throws on a field name Proxy does not have and on a quoted value that never
    // closes. A typo in an expected line therefore fails the test instead of quietly matching a
    // default.
    EXPECT_THROW(nodeLineWith("Server=\"x\""), std::invalid_argument);
    EXPECT_THROW(nodeLineWith("Remark=\"open"), std::invalid_argument);
}

// Every VMess row fills the same group, remark, port and flags; the row
// varies what the builder derives.
struct VMessBuild
{
    const char *name;
    // Passed to fillVMessNode as its server, id, network, path, host and tls arguments. Every
    // other argument is fixed in the test body.
    std::string server, uuid, network, path, host, tls;
    // The fields this row makes the builder derive, appended to the fixed part of the expected
    // line.
    std::string fields;
};

// Lets gtest show the row name for a failing parameter instead of a byte dump.
void PrintTo(const VMessBuild &row, std::ostream *out)
{
    *out << row.name;
}

class FillVMessNodeTest : public testing::TestWithParam<VMessBuild>
{
};

TEST_P(FillVMessNodeTest, FillsEveryField)
{
    const VMessBuild &row = GetParam();
    Proxy node;
    // The constant arguments, in order, are group, remark, port "443", fake type "http", alter id
    // "64", cipher "auto", edge and SNI. The four flags land in UDP, TCP fast open, AllowInsecure
    // and TLS13.
    fillVMessNode(node, "G", "R", row.server, "443", "http", row.uuid, "64", row.network, "auto", row.path, row.host,
                  "e.example", row.tls, "sni.example", TriState::True, TriState::False, TriState::Undef,
                  TriState::True);
    // AllowInsecure does not appear because its flag is Undef, which is the default and is left
    // out of the line like every other default.
    EXPECT_EQ(printNode(node),
              nodeLineWith(R"(Type=VMess Group="G" Remark="R" Port=443 AlterId=64 EncryptMethod="auto" )"
                           R"(FakeType="http" Edge="e.example" ServerName="sni.example" UDP=True )"
                           R"(TCPFastOpen=False TLS13=True )" +
                           row.fields));
}

// With network quic, the host text becomes QUICSecure and the path becomes QUICSecret, both
// untrimmed, and Host and Path stay empty. Otherwise host and path are trimmed, and a host-name
// server with no host becomes its own Host, while IPv4 and IPv6 servers leave Host empty. An empty
// id, network and path give the all-zero id, "tcp" and "/". Only lower-case "tls" turns TLSSecure
// on.
const VMessBuild vmessBuilds[] = {
    {"QuicKeepsHostAndPathUntrimmedAsSecurityAndKey", "example.com", "u", "quic", " k ", " aes-128-gcm ", "tls",
     R"(Hostname="example.com" UserId="u" TransferProtocol="quic" QUICSecure=" aes-128-gcm " QUICSecret=" k " )"
     R"(TLSSecure=true)"},
    {"HostNameServerWithoutHostIsItsOwnHost", "example.com", "u", "ws", "/p", "", "",
     R"(Hostname="example.com" UserId="u" TransferProtocol="ws" Host="example.com" Path="/p")"},
    {"IPv4ServerWithoutHostKeepsHostEmpty", "1.2.3.4", "u", "ws", "/p", "", "",
     R"(Hostname="1.2.3.4" UserId="u" TransferProtocol="ws" Path="/p")"},
    {"IPv6ServerWithoutHostKeepsHostEmpty", "2001:db8::1", "u", "ws", "/p", "", "",
     R"(Hostname="2001:db8::1" UserId="u" TransferProtocol="ws" Path="/p")"},
    {"HostAndPathLoseSpacesAtBothEnds", "1.2.3.4", "u", "ws", "  /p ", " h ", "",
     R"(Hostname="1.2.3.4" UserId="u" TransferProtocol="ws" Host="h" Path="/p")"},
    {"EmptyUuidNetworkAndPathGetDefaults", "1.2.3.4", "", "", "", "h", "",
     R"(Hostname="1.2.3.4" UserId="00000000-0000-0000-0000-000000000000" TransferProtocol="tcp" Host="h" )"
     R"(Path="/")"},
    {"UpperCaseTlsLeavesTlsOff", "1.2.3.4", "u", "tcp", "/", "h", "TLS",
     R"(Hostname="1.2.3.4" UserId="u" TransferProtocol="tcp" Host="h" Path="/")"},
};

// The lambda names each instance after its row, so row names must be unique and valid as test
// names.
INSTANTIATE_TEST_SUITE_P(Table, FillVMessNodeTest, testing::ValuesIn(vmessBuilds),
                         [](const testing::TestParamInfo<VMessBuild> &info) { return std::string(info.param.name); });

TEST(NodeBuilders, SSStoresItsTextsUnchecked)
{
    Proxy node;
    // An unknown cipher and a password with blanks are stored exactly as given. The four flags map
    // to UDP, TCP fast open, AllowInsecure and TLS13.
    fillSSNode(node, "G", "R", "h.example", "8388", " pw ", "no-such-cipher", "obfs-local", "obfs=http", TriState::True,
               TriState::False, TriState::True, TriState::False);
    EXPECT_EQ(printNode(node),
              nodeLineWith(R"(Type=SS Group="G" Remark="R" Hostname="h.example" Port=8388 Password=" pw " )"
                           R"(EncryptMethod="no-such-cipher" Plugin="obfs-local" PluginOption="obfs=http" )"
                           R"(UDP=True TCPFastOpen=False AllowInsecure=True TLS13=False)"));
}

TEST(NodeBuilders, SSRSocksAndSnellResetTls13WhateverTheNodeHeld)
{
    Proxy ssr, socks, snell;
    // TLS13 is preset to True, yet none of the three expected lines prints it. Each builder
    // therefore writes Undef to TLS13 instead of leaving the old value.
    ssr.TLS13 = socks.TLS13 = snell.TLS13 = TriState::True;
    // By the expected line, the SSR arguments after the port are protocol, cipher, obfs, password,
    // obfs parameter and protocol parameter.
    fillSSRNode(ssr, "G", "R", "h", "1", "auth_chain_a", "none", "http_simple", "pw", "o", "p", TriState::True,
                TriState::True, TriState::False);
    fillSocksNode(socks, "G", "R", "h", "2", "user", "pw", TriState::True, TriState::Undef, TriState::False);
    fillSnellNode(snell, "G", "R", "h", "3", "psk", "tls", "o.example", 4, TriState::False, TriState::True,
                  TriState::Undef);
    EXPECT_EQ(printNode(ssr),
              nodeLineWith(R"(Type=SSR Group="G" Remark="R" Hostname="h" Port=1 Password="pw" EncryptMethod="none" )"
                           R"(Protocol="auth_chain_a" ProtocolParam="p" OBFS="http_simple" OBFSParam="o" UDP=True )"
                           R"(TCPFastOpen=True AllowInsecure=False)"));
    EXPECT_EQ(printNode(socks),
              nodeLineWith(R"(Type=SOCKS5 Group="G" Remark="R" Hostname="h" Port=2 Username="user" Password="pw" )"
                           R"(UDP=True AllowInsecure=False)"));
    EXPECT_EQ(printNode(snell),
              nodeLineWith(R"(Type=Snell Group="G" Remark="R" Hostname="h" Port=3 Password="psk" OBFS="tls" )"
                           R"(Host="o.example" UDP=False TCPFastOpen=True SnellVersion=4)"));
}

TEST(NodeBuilders, HttpWithTlsIsHttpsAndNeverSetsUdp)
{
    Proxy https, http;
    // UDP is preset to True, but neither expected line prints it, so fillHttpNode resets UDP to
    // Undef whatever flags it gets.
    https.UDP = http.UDP = TriState::True;
    // The bool chooses HTTPS over HTTP and also sets TLSSecure.
    fillHttpNode(https, "G", "R", "h", "443", "u", "p", true, TriState::True, TriState::False, TriState::True);
    fillHttpNode(http, "G", "R", "h", "80", "", "", false, TriState::Undef, TriState::Undef, TriState::Undef);
    EXPECT_EQ(printNode(https),
              nodeLineWith(R"(Type=HTTPS Group="G" Remark="R" Hostname="h" Port=443 Username="u" Password="p" )"
                           R"(TLSSecure=true TCPFastOpen=True AllowInsecure=False TLS13=True)"));
    EXPECT_EQ(printNode(http), nodeLineWith(R"(Type=HTTP Group="G" Remark="R" Hostname="h" Port=80)"));
}

TEST(NodeBuilders, TrojanKeepsHostAndPathAsGivenAndDefaultsNetworkToTcp)
{
    Proxy node;
    // The empty network becomes "tcp". The host keeps its blanks, unlike the VMess builder's
    // trimming.
    fillTrojanNode(node, "G", "R", "h", "443", "pw", "", " s.example ", "", true, TriState::Undef, TriState::True,
                   TriState::False, TriState::Undef);
    EXPECT_EQ(printNode(node),
              nodeLineWith(R"(Type=Trojan Group="G" Remark="R" Hostname="h" Port=443 Password="pw" )"
                           R"(TransferProtocol="tcp" TLSSecure=true Host=" s.example " TCPFastOpen=True )"
                           R"(AllowInsecure=False)"));
}

TEST(NodeBuilders, WriteOnlyTheirOwnFields)
{
    Proxy node;
    // Fields the SS builder does not own keep their earlier values, so reusing a node can carry
    // old data into the result.
    node.Id = 7;
    node.GroupId = -2;
    node.Username = "kept";
    node.ServerName = "kept.example";
    fillSSNode(node, "G", "R", "h", "1", "pw", "aes-256-gcm", "", "", TriState::Undef, TriState::Undef, TriState::Undef,
               TriState::Undef);
    EXPECT_EQ(printNode(node),
              nodeLineWith(R"(Type=SS Id=7 GroupId=-2 Group="G" Remark="R" Hostname="h" Port=1 Username="kept" )"
                           R"(Password="pw" EncryptMethod="aes-256-gcm" ServerName="kept.example")"));
}

TEST(NodeBuilders, PortAndAlterIdAreLeadingDigitsKeptIn16Bits)
{
    const struct
    {
        const char *text;
        uint16_t value;
    } cases[] = {{"443abc", 443}, {"abc", 0}, {"", 0}, {"70000", 4464}, {"8388x", 8388}, {"-1", 65535}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        Proxy node;
        // The same text goes to both port and alter id, so one loop checks both conversions.
        fillVMessNode(node, "", "", "h", row.text, "", "", row.text, "", "", "", "", "", "", "", TriState::Undef,
                      TriState::Undef, TriState::Undef, TriState::Undef);
        EXPECT_EQ(node.Port, row.value);
        EXPECT_EQ(node.AlterId, row.value);
    }
}

TEST(IsUsablePort, AcceptsOnlyLeadingNumbersFrom1To65535)
{
    // A leading blank and trailing text are accepted. Empty text, zero, a sign, letters and
    // anything above 65535 are rejected, including a number too large for 32 bits.
    for (const char *text : {"1", "443", "65535", "443/", "8388abc", " 80"})
        EXPECT_TRUE(isUsablePort(text)) << text;
    for (const char *text : {"", "0", "00", "65536", "70000", "-443", "abc", "99999999999"})
        EXPECT_FALSE(isUsablePort(text)) << text;
}

TEST(CipherNames, ListsHaveTheirFixedOrderAndExactMembership)
{
    // The checked positions pin the list order as well as the size. Membership is case-sensitive,
    // and the lists differ: "none" is an SSR cipher only, while aes-256-gcm is an SS cipher only.
    ASSERT_EQ(ssCipherNames.size(), 19u);
    EXPECT_EQ(ssCipherNames.front(), "rc4-md5");
    EXPECT_EQ(ssCipherNames[14], "chacha20-ietf-poly1305");
    EXPECT_EQ(ssCipherNames.back(), "chacha20-ietf");
    ASSERT_EQ(ssrCipherNames.size(), 22u);
    EXPECT_EQ(ssrCipherNames.front(), "none");
    EXPECT_EQ(ssrCipherNames[14], "cast5-cfb");
    EXPECT_EQ(ssrCipherNames.back(), "chacha20-ietf");

    EXPECT_TRUE(isSSCipher("aes-256-gcm"));
    EXPECT_FALSE(isSSCipher("AES-256-GCM"));
    EXPECT_FALSE(isSSCipher("none"));
    EXPECT_TRUE(isSSRCipher("none"));
    EXPECT_FALSE(isSSRCipher("aes-256-gcm"));
}

} // namespace
