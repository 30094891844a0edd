/*
 * Tests four JSON readers, each of which appends nodes to the vector it is given. A table pairs
 * each reader with documents so one parameterized test covers all four. Further tests check that
 * list forms number Id by position in the vector and that wrong structure raises the JSON
 * assertion error as runtime_error, keeping nodes already appended. A SIP008 fixture is read last.
 */
#include "parser/ss_json_config.h"

#include "node_list_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using Reader = std::function<void(std::string, std::vector<Proxy> &)>;

// One table row: the reader under test, its document and the nodes.
struct ReaderCase
{
    const char *name;
    // Takes the document by value and appends its nodes to the vector.
    Reader reader;
    std::string input;
    // Expected nodes in nodeLineWith notation and in output order. An empty list means the reader
    // adds nothing.
    std::vector<std::string> nodes;
};

void PrintTo(const ReaderCase &row, std::ostream *out)
{
    *out << row.name;
}

class SSJsonConfigTest : public testing::TestWithParam<ReaderCase>
{
};

TEST_P(SSJsonConfigTest, ReadsServers)
{
    std::vector<Proxy> nodes;
    GetParam().reader(GetParam().input, nodes);
    // Comparing line lists shows a mismatch node by node and also fails on a wrong node count.
    EXPECT_EQ(printNodes(nodes), nodeLinesWith(GetParam().nodes));
}

const std::string ssEntry = R"({"server":"1.2.3.4","server_port":443,"password":"p","method":"aes-256-gcm"})";
// The trailing blank lets rows append fields. In RootRemarksIsTheGroup the expectation relies on a
// later Group replacing the one in this text.
const std::string ssNode = R"(Type=SS Group="SSProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 )"
                           R"(Password="p" EncryptMethod="aes-256-gcm" )";

// With "version", only servers are read and configs are ignored; without it, only configs are
// read. A root remarks value becomes the group unless empty. A port given as the string "1" is
// accepted, while ports 0, missing and 65536 are skipped without using up an Id. The profile array
// skips non-objects and entries with no server or an empty server. Typed configs map type 5 to
// SOCKS5 and type 6, as number or string, to SS or SSR, and drop type 7. An empty group stays
// empty. SSR single-server settings give SS unless a protocol is set, while the list form is
// always SSR.
const ReaderCase ssJsonDocuments[] = {
    // parseSSJsonConfig.
    {"VersionWithServersReadsServers",
     parseSSJsonConfig,
     R"({"version":1,"servers":[)" + ssEntry + R"(],"configs":[{"server":"9.9.9.9","server_port":1}]})",
     {ssNode}},
    {"VersionWithOnlyConfigsReadsConfigs", parseSSJsonConfig, R"({"version":1,"configs":[)" + ssEntry + "]}", {ssNode}},
    {"WithoutVersionConfigsIsRead",
     parseSSJsonConfig,
     R"({"servers":[{"server":"9.9.9.9","server_port":1}],"configs":[)" + ssEntry + "]}",
     {ssNode}},
    {"RootRemarksIsTheGroup",
     parseSSJsonConfig,
     R"({"version":1,"remarks":"Mine","servers":[)" + ssEntry + R"(]})",
     {ssNode + R"(Group="Mine")"}},
    {"EmptyRootRemarksKeepsDefaultGroup",
     parseSSJsonConfig,
     R"({"version":1,"remarks":"","servers":[)" + ssEntry + R"(]})",
     {ssNode}},
    {"EntryRemarkAndUnusablePorts",
     parseSSJsonConfig,
     R"({"configs":[{"server":"9.9.9.9","remarks":"named","server_port":"1"},{"server":"1.2.3.4","server_port":0},)"
     R"({"server":"1.2.3.4"},{"server":"1.2.3.4","server_port":65536},)" +
         ssEntry + "]}",
     {R"(Type=SS Group="SSProvider" Remark="named" Hostname="9.9.9.9" Port=1)", ssNode + "Id=1"}},
    {"TextThatIsNoObjectGivesNothing", parseSSJsonConfig, R"(["version"])", {}},

    // parseSSProfileArray.
    {"ProfileArraySkipsEntriesWithoutServer",
     parseSSProfileArray,
     R"([{"remarks":"no server","server_port":443}, 7, )" + ssEntry + R"(, {"server":"","server_port":1}])",
     {ssNode}},

    // parseTypedServerConfig.
    {"TypedFiveIsSocksAndSixIsSSOrSSR",
     parseTypedServerConfig,
     R"({"idInUse":0,"configs":[)"
     R"({"group":"G","remarks":"s","server":"1.2.3.4","server_port":1080,"password":"p","type":5,"username":"u"},)"
     R"({"group":"","remarks":"","server":"1.2.3.4","server_port":443,"password":"p","type":"6","protocol":"origin",)"
     R"("obfs":"plain","method":"aes-256-cfb"},)"
     R"({"group":"G","remarks":"r","server":"1.2.3.4","server_port":443,"password":"p","type":6,"protocol":"origin",)"
     R"("obfs":"http_simple","method":"aes-256-cfb","obfsparam":"o","protocolparam":"q"},)"
     R"({"group":"G","remarks":"r","server":"1.2.3.4","server_port":443,"password":"p","type":7}]})",
     {R"(Type=SOCKS5 Group="G" Remark="s" Hostname="1.2.3.4" Port=1080 Username="u" Password="p")",
      R"(Type=SS Id=1 Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" EncryptMethod="aes-256-cfb")",
      R"(Type=SSR Id=2 Group="G" Remark="r" Hostname="1.2.3.4" Port=443 Password="p" EncryptMethod="aes-256-cfb" )"
      R"(Protocol="origin" ProtocolParam="q" OBFS="http_simple" OBFSParam="o")"}},

    // parseSSRJsonConfig.
    {"SingleServerWithPlainSSSettingsIsSS",
     parseSSRJsonConfig,
     R"({"local_address":"127.0.0.1","local_port":1080,"server":"1.2.3.4","server_port":443,"password":"p",)"
     R"("method":"aes-256-cfb","plugin":"obfs-local","plugin_opts":"obfs=http"})",
     {R"(Type=SS Group="SSProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" )"
      R"(EncryptMethod="aes-256-cfb" Plugin="obfs-local" PluginOption="obfs=http")"}},
    {"SingleServerWithProtocolIsSSR",
     parseSSRJsonConfig,
     R"({"local_address":"127.0.0.1","local_port":1080,"server":"1.2.3.4","server_port":443,"password":"p",)"
     R"("method":"aes-256-cfb","protocol":"auth_aes128_md5","protocol_param":"q","obfs":"plain","obfs_param":"o"})",
     {R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" )"
      R"(EncryptMethod="aes-256-cfb" Protocol="auth_aes128_md5" ProtocolParam="q" OBFS="plain" OBFSParam="o")"}},
    {"SingleServerWithUnusablePortGivesNoNode",
     parseSSRJsonConfig,
     R"({"local_address":"127.0.0.1","local_port":1080,"server":"1.2.3.4","method":"aes-256-cfb"})",
     {}},
    {"ListFormIsAlwaysSSR",
     parseSSRJsonConfig,
     R"({"serverSubscribes":[],"configs":[{"server":"1.2.3.4","server_port":443,"password":"p",)"
     R"("method":"aes-256-cfb","protocol":"origin","obfs":"plain","protocolparam":"q","obfsparam":"o"},)"
     R"({"group":"G","remarks":"r","server":"1.2.3.4","server_port":0}]})",
     {R"(Type=SSR Group="SSRProvider" Remark="1.2.3.4:443" Hostname="1.2.3.4" Port=443 Password="p" )"
      R"(EncryptMethod="aes-256-cfb" Protocol="origin" ProtocolParam="q" OBFS="plain" OBFSParam="o")"}},
};

std::string readerCaseName(const testing::TestParamInfo<ReaderCase> &info)
{
    // Names each instance after its row's name.
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SSJsonConfigTest, testing::ValuesIn(ssJsonDocuments), readerCaseName);

TEST(SSJsonConfigIdTest, SingleServerKeepsIdZeroWhileListsContinue)
{
    // Two default nodes come first. The single-server form leaves Id 0 at index 2, while the list
    // form gives the node at index 3 the Id 3, its position in the vector.
    std::vector<Proxy> nodes(2);
    parseSSRJsonConfig(R"({"local_address":"a","local_port":1,"server":"1.2.3.4","server_port":443})", nodes);
    parseSSJsonConfig(R"({"configs":[)" + ssEntry + "]}", nodes);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[2].Id, 0u);
    EXPECT_EQ(nodes[3].Id, 3u);
}

// The reader raises the JSON assertion error for the document.
void expectAssertion(const Reader &reader, const std::string &text, size_t nodesBefore = 0)
{
    std::vector<Proxy> nodes;
    try {
        // Only runtime_error is caught, so any other exception escapes and fails the test. The
        // message must match exactly.
        reader(text, nodes);
        ADD_FAILURE() << "no exception for " << text;
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "rapidjson assertion failed");
    }
    // nodesBefore is the number of nodes the reader appends before it throws. They stay in the
    // vector.
    EXPECT_EQ(nodes.size(), nodesBefore);
}

TEST(SSJsonConfigErrorTest, MissingOrWrongListsAndRequiredMembersRaiseAssertion)
{
    // The rows give configs as an object, an object where an array is needed, a typed config with
    // no configs, and the SSR list form without configs.
    expectAssertion(parseSSJsonConfig, R"({"configs":{"server":"1.2.3.4"}})");
    expectAssertion(parseSSProfileArray, R"({"server":"1.2.3.4","server_port":443})");
    expectAssertion(parseTypedServerConfig, R"({"idInUse":0})");
    // The first entry is complete. The second lacks group and server_port, so one node is appended
    // before the assertion.
    expectAssertion(parseTypedServerConfig,
                    R"({"configs":[{"group":"G","remarks":"s","server":"1.2.3.4","server_port":1080,"password":"p",)"
                    R"("type":5,"username":"u"},{"remarks":"r","server":"1.2.3.4","password":"p","type":5}]})",
                    1);
    expectAssertion(parseSSRJsonConfig, R"({"serverSubscribes":[]})");
}

TEST(SSJsonConfigFixtureTest, ReadsSip008Document)
{
    std::vector<Proxy> nodes;
    // parserFixture reads relative to tests/. The second server's remark comes out as its
    // host:port, and it gets Id 1.
    parseSSJsonConfig(parserFixture("sources/sip008.json"), nodes);
    EXPECT_EQ(printNodes(nodes),
              nodeLinesWith({R"(Type=SS Group="SSProvider" Remark="Name of the server" Hostname="example.com" )"
                             R"(Port=8388 Password="example" EncryptMethod="chacha20-ietf-poly1305" Plugin="xxx" )"
                             R"(PluginOption="xxxxx")",
                             R"(Type=SS Id=1 Group="SSProvider" Remark="1.2.3.4:8389" Hostname="1.2.3.4" Port=8389 )"
                             R"(Password="second" EncryptMethod="aes-256-gcm")"}));
}

} // namespace
