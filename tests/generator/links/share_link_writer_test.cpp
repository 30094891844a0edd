/*
 * Checks that proxy nodes become ss, ssr, vmess and trojan share links, picked by a kind mask,
 * through buildShareLinkList and buildVMessLinkJson. The main test reads every link back with
 * parseShareLink. carried() cuts both the source node and the read-back node down to the fields
 * the link form writes, so fields a link drops or a reader fills in do not count. A Python script
 * reads the base64 subscription as a second, independent reader. A table of FormCase rows fixes
 * the exact link text for single nodes under chosen masks. linkList sets nodes_only, so its output
 * is plain links, one per line, not one base64 line.
 */
#include "generator/links/share_link_writer.h"

#include "common/base64.h"
#include "parser/link_dispatch.h"
#include "support/json_read_back.h"
#include "support/node_print.h"
#include "support/python_run.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sstream>
#include <string>
#include <vector>

namespace {

// A copy of the node with some fields changed.
Proxy ssrWithParameters(const std::string &remark, const std::string &cipher, const std::string &protocol,
                        const std::string &obfs)
{
    // The password and the two parameter values hold '/', '+' and ':', so the tests show how each
    // SSR field is encoded.
    return with(ssrNode(remark, cipher, protocol, obfs), [](Proxy &p) {
        p.Group = "My SSR Group";
        p.Password = "ssr/pass+word";
        p.OBFSParam = "obfs.example.net";
        p.ProtocolParam = "32:proto";
    });
}

// What the node's link carries, in node form, as the link readers give it
// back: the fields the link's form writes, with the values the Part writes
// for the empty ones. An SSR node that is plain SS reads back as SS.
Proxy carried(const Proxy &node)
{
    // Starting from a default Proxy means every field the link form does not write stays at its
    // default on both sides of the comparison.
    Proxy fields;
    fields.Type = node.Type;
    fields.Remark = node.Remark;
    fields.Hostname = node.Hostname;
    fields.Port = node.Port;
    fields.EncryptMethod = node.EncryptMethod;
    fields.Password = node.Password;
    switch (node.Type) {
    case ProxyKind::SS:
        // A plugin counts only when it has options too, as the row SSPluginWithoutOptionsIsDropped
        // shows: a plugin alone writes no plugin parameter.
        if (!node.Plugin.empty() && !node.PluginOption.empty()) {
            fields.Plugin = node.Plugin;
            fields.PluginOption = node.PluginOption;
        }
        break;
    case ProxyKind::SSR:
        if (isSSCipher(node.EncryptMethod) && node.Protocol == "origin" && node.OBFS == "plain") {
            fields.Type = ProxyKind::SS;
            break;
        }
        fields.Group = node.Group;
        fields.Protocol = node.Protocol;
        fields.ProtocolParam = node.ProtocolParam;
        fields.OBFS = node.OBFS;
        fields.OBFSParam = node.OBFSParam;
        break;
    case ProxyKind::VMess:
        // VMess links carry neither cipher nor password, and an empty fake type or network is
        // written as "none" and "tcp", which the row VMessEmptyTypeAndNetworkGetDefaults pins
        // down.
        fields.EncryptMethod.clear();
        fields.Password.clear();
        fields.UserId = node.UserId;
        fields.AlterId = node.AlterId;
        fields.FakeType = node.FakeType.empty() ? "none" : node.FakeType;
        fields.TransferProtocol = node.TransferProtocol.empty() ? "tcp" : node.TransferProtocol;
        fields.Path = node.Path;
        fields.Host = node.Host;
        fields.TLSSecure = node.TLSSecure;
        break;
    case ProxyKind::Trojan:
        fields.EncryptMethod.clear();
        fields.Host = node.Host;
        // The link writes allowInsecure only as 1 or 0, so every state but True compares as False.
        // Only lower-case "ws" is a WebSocket (TrojanUpperCaseWsIsNoWebSocket), and the path
        // travels only in that case.
        fields.AllowInsecure = node.AllowInsecure == TriState::True ? TriState::True : TriState::False;
        fields.TransferProtocol = node.TransferProtocol == "ws" ? "ws" : "tcp";
        if (node.TransferProtocol == "ws")
            fields.Path = node.Path;
        break;
    default:
        break;
    }
    return fields;
}

// std::getline drops the final newline, so a list of N links gives exactly N entries, with no
// empty one at the end.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        out.push_back(line);
    return out;
}

// Without nodes_only the list comes out base64 encoded as one line, as
// SubscriptionIsOneLineOfBase64UnlessNodeListIsAsked checks.
std::string linkList(const std::vector<Proxy> &nodes, int mask)
{
    WriterOptions options;
    options.nodes_only = true;
    return buildShareLinkList(nodes, mask, options);
}

// The public SIP002 examples, written from the nodes they describe.
TEST(ShareLinkWriter, SSLinksHaveThePublicSip002Form)
{
    // The host and port are set to those of the examples, so only the cipher, password, plugin and
    // remark come from the sample helpers.
    Proxy plain = ssNode("Example1", "aes-128-gcm", "test");
    Proxy withPlugin = ssNode("Example2", "rc4-md5", "passwd", "obfs-local", "obfs=http");
    for (Proxy *node : {&plain, &withPlugin}) {
        node->Hostname = "192.168.100.1";
        node->Port = 8888;
    }
    // The plugin value is percent-encoded, with ';' written as %3B and '=' as %3D, and the remark
    // follows '#'.
    EXPECT_EQ(linkList({plain, withPlugin}, shareLinkSS),
              "ss://YWVzLTEyOC1nY206dGVzdA@192.168.100.1:8888#Example1\n"
              "ss://cmM0LW1kNTpwYXNzd2Q@192.168.100.1:8888/?plugin=obfs-local%3Bobfs%3Dhttp#Example2\n");
}

// Every link goes back through our own link readers and gives the node it
// came from, in every field the link carries: the shared sample nodes of the
// four kinds, and values that need encoding.
TEST(ShareLinkWriter, EveryLinkReadsBackAsItsNode)
{
    std::vector<Proxy> nodes;
    // All shared sample nodes of the four kinds with a link form go into one list, which is then
    // thinned to the nodes that can read back exactly.
    for (const std::vector<Proxy> &kind : {ssNodes(), ssrNodes(), vmessNodes(), trojanNodes()})
        nodes.insert(nodes.end(), kind.begin(), kind.end());
    // A VMess link carries empty host and path texts, which the reader fills
    // with its defaults; the sample nodes without them are left to the table.
    nodes.erase(
        std::remove_if(nodes.begin(), nodes.end(),
                       [](const Proxy &p) { return p.Type == ProxyKind::VMess && (p.Host.empty() || p.Path.empty()); }),
        nodes.end());
    // Nodes from a subscription always have a group; an empty one would read
    // back as the reader's default.
    for (Proxy &p : nodes)
        p.Group = "Provider";
    // An SS node without password gives a link the reader refuses.
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [](const Proxy &p) { return p.Password.empty(); }),
                nodes.end());
    // The password holds '@', ':', '/', '#', '?' and a space, all of which have meaning in a URL.
    nodes.push_back(ssNode("HK 01", "aes-256-gcm", "p@ss:w/rd#? x"));
    // The remark mixes non-ASCII text, a space, '+' and '%', and the plugin options hold ';', '='
    // and '+'.
    nodes.push_back(ssNode("空格 and +plus%", "aes-128-gcm", "pw", "obfs-local", "obfs=tls;obfs-host=a.example+b"));
    nodes.push_back(ssrWithParameters("SSR 節點", "aes-256-cfb", "auth_aes128_md5", "tls1.2_ticket_auth"));
    nodes.push_back(ssrWithParameters("SSR none is no SS cipher", "none", "origin", "plain"));
    // The comma operator sets all three fields inside the one lambda.
    nodes.push_back(with(vmessNode("VMess \"ws\" ✓", "ws", "cdn.example.net", "/ws path?ed=2048"),
                         [](Proxy &p) { p.FakeType = "http", p.AlterId = 64, p.TLSSecure = true; }));
    nodes.push_back(with(trojanNode("Trojan #1?", "p@ss#w?rd%&=+ 1", "ws", "a&b.example", "/ws?ed=2048&x=1"),
                         [](Proxy &p) { p.AllowInsecure = TriState::True; }));
    // The list holds nodes of all four kinds, and the size check below shows that mask 15 gives
    // each of them a line.
    const std::vector<std::string> links = lines(linkList(nodes, 15));
    // Links pair with nodes by index, so a node that wrote no line or two lines would misalign
    // every later comparison; the ASSERT stops the test first.
    ASSERT_EQ(links.size(), nodes.size());
    for (size_t index = 0; index < nodes.size(); ++index) {
        Proxy back;
        parseShareLink(links[index], back);
        // Both sides pass through carried() before printing, so only the fields the link carries
        // are compared. The link itself is printed on failure.
        EXPECT_EQ(printNode(carried(back)), printNode(carried(nodes[index]))) << links[index];
    }
}

// An independent reader (Python's urllib, base64 and json) takes the
// base64 subscription apart and finds the same fields.
TEST(ShareLinkWriter, IndependentReaderFindsTheFields)
{
    const std::vector<Proxy> nodes = {
        ssNode("SS node", "aes-256-gcm", "pw:1", "obfs-local", "obfs=http"),
        ssrWithParameters("SSR node", "aes-256-cfb", "auth_aes128_md5", "tls1.2_ticket_auth"),
        with(vmessNode("VMess node", "ws", "cdn.example.net", "/ws path?ed=2048"),
             [](Proxy &p) { p.AlterId = 64, p.TLSSecure = true; }),
        with(trojanNode("Trojan node", "p@ss#w?rd", "ws", "sni.example.net", "/ws"),
             [](Proxy &p) { p.AllowInsecure = TriState::True; }),
    };
    // The links use unpadded URL-safe base64, so b64 pads to a multiple of four before decoding.
    // The whole subscription is decoded strictly with validate=True. For ssr, the decoded body is
    // split at '/?' and then into exactly six ':' fields, and the query values are base64 decoded
    // again. The trojan query items are sorted so their order in the link does not matter.
    const std::string script = R"(import base64, json, sys, urllib.parse
def b64(text):
    return base64.urlsafe_b64decode(text + '=' * (-len(text) % 4)).decode()
for link in base64.b64decode(open(sys.argv[1]).read(), validate=True).decode().splitlines():
    scheme, rest = link.split('://', 1)
    if scheme == 'ss':
        url = urllib.parse.urlsplit(link)
        query = urllib.parse.parse_qs(url.query)
        print(b64(url.username), url.hostname, url.port, query['plugin'][0], urllib.parse.unquote(url.fragment))
    elif scheme == 'ssr':
        main, query = b64(rest).split('/?')
        host, port, protocol, method, obfs, password = main.split(':')
        args = {key: b64(value[0]) for key, value in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
        print(host, port, protocol, method, obfs, b64(password), sorted(args.items()))
    elif scheme == 'vmess':
        print(json.dumps(json.loads(base64.b64decode(rest, validate=True)), ensure_ascii=False))
    else:
        url = urllib.parse.urlsplit(link)
        query = urllib.parse.parse_qs(url.query)
        print(urllib.parse.unquote(url.username), url.hostname, url.port, sorted(query.items()),
              urllib.parse.unquote(url.fragment))
)";
    // These are default options, not nodes_only, so the script reads the real one-line base64
    // subscription.
    WriterOptions options;
    // The SS userinfo keeps the password's ':' inside base64. The SSR password keeps '/' and '+',
    // VMess writes port and aid as JSON strings, and the Trojan password comes back unquoted from
    // the link's user part.
    EXPECT_EQ(pythonOutput(script, buildShareLinkList(nodes, 15, options)),
              "aes-256-gcm:pw:1 ss.example.test 8388 obfs-local;obfs=http SS node\n"
              "ssr.example.test 9443 auth_aes128_md5 aes-256-cfb tls1.2_ticket_auth ssr/pass+word "
              "[('group', 'My SSR Group'), ('obfsparam', 'obfs.example.net'), ('protoparam', '32:proto'), "
              "('remarks', 'SSR node')]\n"
              R"({"v": "2", "ps": "VMess node", "add": "vmess.example.test", "port": "443", "type": "none", )"
              R"("id": "b831381d-6324-4d53-ad4f-8cda48b30811", "aid": "64", "net": "ws", )"
              R"("path": "/ws path?ed=2048", "host": "cdn.example.net", "tls": "tls"})"
              "\n"
              "p@ss#w?rd trojan.example.test 443 [('allowInsecure', ['1']), ('sni', ['sni.example.net']), "
              "('ws', ['1']), ('wspath', ['/ws'])] Trojan node\n");
}

// A row for one node: mask picks the link kinds, and link is the expected line without its
// newline.
struct FormCase
{
    const char *name;
    Proxy node;
    int mask;
    std::string link; // empty: no line
};

// Gives gtest the row name to print in place of a byte dump of the struct.
void PrintTo(const FormCase &row, std::ostream *out)
{
    *out << row.name;
}

class ShareLinkFormTest : public testing::TestWithParam<FormCase>
{
};

TEST_P(ShareLinkFormTest, WritesTheForm)
{
    const FormCase &row = GetParam();
    // Each row has one node, so the output is either empty or that one link followed by a newline.
    EXPECT_EQ(linkList({row.node}, row.mask), row.link.empty() ? "" : row.link + "\n");
}

std::vector<FormCase> formCases()
{
    return {
        {"SSPluginWithoutOptionsIsDropped", ssNode("A b", "aes-256-gcm", "pw", "obfs-local"), shareLinkSS,
         "ss://YWVzLTI1Ni1nY206cHc@ss.example.test:8388#A%20b"},
        {"SSAsSSRWhenOnlySSRIsSelected", ssNode("A", "aes-256-cfb", "pw"), shareLinkSSR,
         "ssr://" + base64UrlEncode("ss.example.test:8388:origin:aes-256-cfb:plain:" + base64UrlEncode("pw") +
                                    "/?group=&remarks=" + base64UrlEncode("A"))},
        {"SSWithCipherSSRLacksGivesNoSSRLine", ssNode("A", "aes-128-gcm", "pw"), shareLinkSSR, ""},
        {"SSWithPluginGivesNoSSRLine", ssNode("A", "aes-256-cfb", "pw", "obfs-local", "obfs=http"), shareLinkSSR, ""},
        {"SSRAsSSWithoutPluginWhenOnlySSIsSelected", ssrNode("A", "chacha20-ietf", "origin", "plain"), shareLinkSS,
         "ss://" + base64UrlEncode("chacha20-ietf:ssr-pass") + "@ssr.example.test:9443#A"},
        {"SSRWithOtherProtocolGivesNoSSLine", ssrNode("A", "chacha20-ietf", "auth_aes128_md5", "plain"), shareLinkSS,
         ""},
        {"SSRWithEmptyParametersKeepsThemAll", ssrNode("", "aes-256-cfb", "auth_chain_a", "http_simple"), shareLinkSSR,
         "ssr://" + base64UrlEncode("ssr.example.test:9443:auth_chain_a:aes-256-cfb:http_simple:" +
                                    base64UrlEncode("ssr-pass") + "/?group=&remarks=&obfsparam=&protoparam=")},
        {"BothSSKindsSelectedWriteEachInItsOwnForm", ssNode("A", "aes-256-cfb", "pw"), shareLinkSS | shareLinkSSR,
         "ss://YWVzLTI1Ni1jZmI6cHc@ss.example.test:8388#A"},
        {"VMessEmptyTypeAndNetworkGetDefaults", vmessNode("V", ""), shareLinkVMess,
         "vmess://" + base64Encode(R"({"v":"2","ps":"V","add":"vmess.example.test","port":"443","type":"none",)"
                                   R"("id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","net":"tcp","path":"",)"
                                   R"("host":"","tls":""})")},
        {"TrojanUpperCaseWsIsNoWebSocket", trojanNode("T", "pw", "WS", "", "/ws"), shareLinkTrojan,
         "trojan://pw@trojan.example.test:443?allowInsecure=0#T"},
        {"TrojanWsWithoutPathHasNoWsPath",
         with(trojanNode("T", "pw", "ws", "s.example"), [](Proxy &p) { p.AllowInsecure = TriState::True; }),
         shareLinkTrojan, "trojan://pw@trojan.example.test:443?allowInsecure=1&sni=s.example&ws=1#T"},
        {"TrojanPasswordIsPercentEncoded", trojanNode("T", "a@b#c?d", "tcp"), shareLinkTrojan,
         "trojan://a%40b%23c%3Fd@trojan.example.test:443?allowInsecure=0#T"},
        {"PortWithoutLeadingZeros", with(ssNode("A", "aes-256-gcm", "pw"), [](Proxy &p) { p.Port = 80; }), shareLinkSS,
         "ss://YWVzLTI1Ni1nY206cHc@ss.example.test:80#A"},
        {"UnselectedKindGivesNothing", vmessNode("V", "ws"), shareLinkSS | shareLinkSSR | shareLinkTrojan, ""},
        {"NegativeMaskSelectsNothing", ssNode("A", "aes-256-gcm", "pw"), -1, ""},
        {"ZeroMaskSelectsNothing", ssNode("A", "aes-256-gcm", "pw"), 0, ""},
        {"HigherBitsAreIgnored", ssNode("A", "aes-256-gcm", "pw"), 16 | shareLinkSS,
         "ss://YWVzLTI1Ni1nY206cHc@ss.example.test:8388#A"},
    };
}

// The row name becomes the test name, so names must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ShareLinkFormTest, testing::ValuesIn(formCases()),
                         [](const testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

TEST(ShareLinkWriter, MixedMaskSkipsKindsWithoutALinkForm)
{
    // Snell, HTTP, HTTPS, SOCKS5 and Unknown nodes have no link form even under mask 15.
    std::vector<Proxy> nodes;
    for (const std::vector<Proxy> &kind : {snellNodes(), httpNodes(), httpsNodes(), socks5Nodes()})
        nodes.insert(nodes.end(), kind.begin(), kind.end());
    nodes.push_back(node(ProxyKind::Unknown, "unknown", "u.example.test", 1));
    nodes.push_back(ssNode("A", "aes-256-gcm", "pw"));
    // Only the one SS node writes a line; the kinds without a link form leave no empty lines.
    EXPECT_EQ(linkList(nodes, 15), "ss://YWVzLTI1Ni1nY206cHc@ss.example.test:8388#A\n");
    // Without the SS node the result is an empty string, not a lone newline.
    EXPECT_EQ(linkList({nodes.begin(), nodes.end() - 1}, 15), "");
}

TEST(ShareLinkWriter, SubscriptionIsOneLineOfBase64UnlessNodeListIsAsked)
{
    const std::vector<Proxy> nodes = {ssNode("A", "aes-256-gcm", "pw"), ssNode("B", "aes-256-gcm", "pw")};
    WriterOptions options;
    // Default options give the base64 form, which must fit on one line.
    const std::string subscription = buildShareLinkList(nodes, shareLinkSS, options);
    EXPECT_EQ(subscription.find('\n'), std::string::npos);
    // Decoded, the subscription is the same text as the plain node list.
    EXPECT_EQ(base64Decode(subscription), linkList(nodes, shareLinkSS));
    // No nodes, or a mask that selects nothing, give an empty string.
    EXPECT_EQ(buildShareLinkList({}, 15, options), "");
    EXPECT_EQ(buildShareLinkList(nodes, 0, options), "");
}

TEST(ShareLinkWriter, VMessJsonIsUtf8WhateverTheRemarkHolds)
{
    // The arguments are, in order: remark, address, port, type, id, aid, network, path, host and
    // tls, as the output order below shows. The byte 0xE9 on its own is not UTF-8 and becomes
    // U+FFFD. An empty type and network become "none" and "tcp".
    EXPECT_EQ(jsonReadBack(buildVMessLinkJson("caf\xE9", "h", "1", "", "i", "0", "", "", "", "")),
              "{\"v\":\"2\",\"ps\":\"caf\uFFFD\","
              R"("add":"h","port":"1","type":"none","id":"i","aid":"0","net":"tcp",)"
              R"("path":"","host":"","tls":""})");
}

TEST(ShareLinkWriter, VMessJsonEscapesOnlyWhatJsonNeeds)
{
    // Only the quote, the backslash and control characters such as the newline are escaped; '/'
    // and non-ASCII text stay as they are. The raw text is compared, so any extra escape would
    // show.
    EXPECT_EQ(buildVMessLinkJson("a \"b\" \\ é/✓\n", "h", "1", "t", "i", "0", "n", "/p", "host", "tls"),
              R"({"v":"2","ps":"a \"b\" \\ é/✓\n","add":"h","port":"1","type":"t","id":"i","aid":"0","net":"n",)"
              R"("path":"/p","host":"host","tls":"tls"})");
}

} // namespace
