/*
 * Checks readClashProxiesFromEvents against the yaml-cpp tree reader parseClashDocument. Fixtures,
 * tricky scalars in every field, unusual YAML shapes, a large entry and thousands of random
 * documents all go through expectSameNodes. Whenever the event reader accepts a text, the tree
 * reader must produce the same printed nodes; whenever it declines, its list must be unchanged.
 * The counting tests require enough texts to be accepted that the comparison means something.
 */
#include "parser/clash_event_reader.h"

#include "node_list_support.h"
#include "parser/clash_proxies.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <random>

namespace {

// A node already in the list, which neither reader may change.
Proxy earlierNode()
{
    Proxy node;
    node.Remark = "earlier";
    return node;
}

// Runs both readers on the text. When the event reader reads it, the yaml-cpp
// reader must read it too, without raising, to the same nodes; when it does
// not, the list must be as it was. Returns whether the event reader read it.
bool expectSameNodes(const std::string &text)
{
    // Both lists start with one earlier node, so appending, replacing or altering what was already
    // there would show up in printNodes.
    std::vector<Proxy> fast{earlierNode()};
    const bool read = readClashProxiesFromEvents(text, fast);
    if (!read) {
        // A declined text must leave no partly read entries behind.
        EXPECT_EQ(printNodes(fast), printNodes({earlierNode()})) << text;
        return false;
    }
    std::vector<Proxy> tree{earlierNode()};
    // A yaml-cpp exception is turned into a test failure rather than ending the test, because the
    // event reader already accepted this text.
    try {
        EXPECT_TRUE(parseClashDocument(text, tree)) << text;
    } catch (const YAML::Exception &error) {
        ADD_FAILURE() << "yaml-cpp raised " << error.what() << " on a text the event reader read:\n" << text;
    }
    EXPECT_EQ(printNodes(fast), printNodes(tree)) << text;
    return true;
}

// Every fixture file must be accepted by the event reader, not merely left to the tree reader.
TEST(ClashEventReaderTest, FixturesReadAsTheTreeReadsThem)
{
    for (const char *name : {"clash_new_keys.yaml", "clash_old_keys.yaml", "sources/clash.yaml"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(expectSameNodes(parserFixture(name)));
    }
}

// One entry of each type whose field under test takes the spelling.
std::string entriesWith(const std::string &field, const std::string &spelling)
{
    // Each flow entry carries network: ws and plugin: v2ray-plugin, so fields read only under
    // those settings are reached. The field under test is added last, which repeats a key for
    // fields the entry already has, such as name or port.
    std::string text = "proxies:\n";
    for (const char *type : {"ss", "ssr", "vmess", "trojan", "http", "socks5", "snell"}) {
        text += std::string("  - {name: a, type: ") + type +
                ", server: s.example, port: 443, network: ws, plugin: " + "v2ray-plugin, ";
        // substr(12) drops the twelve characters "plugin-opts.", leaving tls or mux to go inside a
        // plugin-opts map.
        if (field == "plugin-opts.tls" || field == "plugin-opts.mux")
            text += "plugin-opts: {" + field.substr(12) + ": " + spelling + "}}\n";
        else
            text += field + ": " + spelling + "}\n";
    }
    // The same in block style.
    text += "  - name: b\n    type: vmess\n    server: s.example\n    port: 443\n";
    if (field == "plugin-opts.tls" || field == "plugin-opts.mux")
        text += "    plugin-opts:\n      " + field.substr(12) + ": " + spelling + "\n";
    else
        text += "    " + field + ": " + spelling + "\n";
    return text;
}

// Spellings whose reading differs between YAML's kinds: null words, boolean
// words in every case, numbers, dates, quotes, comments, non-ASCII text.
const char *const trickySpellings[] = {
    "~",
    "null",
    "Null",
    "NULL",
    "nULL",
    "''",
    "\"\"",
    "'~'",
    "\"null\"",
    "true",
    "True",
    "TRUE",
    "tRUE",
    "yes",
    "Yes",
    "YES",
    "yEs",
    "y",
    "Y",
    "n",
    "N",
    "no",
    "No",
    "on",
    "On",
    "ON",
    "off",
    "Off",
    "false",
    "FALSE",
    "'true'",
    "\"yes\"",
    "maybe",
    "1",
    "0",
    "443",
    "'443'",
    "0x1BB",
    "0o17",
    "1e3",
    "-1",
    "+80",
    ".inf",
    "2001-01-01",
    "12:30:00",
    "a#b",
    "a #comment",
    "'a #b'",
    "\"a: b\"",
    "a:b",
    "'it''s'",
    "\"it's\"",
    "'say \"hi\"'",
    "http://h.example/p?q=1",
    "/path/x",
    "'  lead and trail  '",
    "中文节点",
    "\"🇭🇰 香港 01\"",
    "Ünïcödé",
    "\"tab\\tescape\"",
    "\"\\u4e2d\"",
    "|\n      block",
    ">\n      folded",
    "&anchor x",
    "!!str tagged",
    "[]",
    "[x, y]",
    "{}",
    "{Host: h}",
    "multi\n      line",
};

// Fifteen fields times seventy spellings give 1050 documents, and more than 400 must be accepted.
// The declined ones still check that the list is left as it was.
TEST(ClashEventReaderTest, TrickyScalarsReadAsTheTreeReadsThem)
{
    int read = 0;
    for (const char *field : {"name", "server", "port", "type", "udp", "skip-cert-verify", "tls", "cipher", "password",
                              "plugin", "plugin-opts.tls", "plugin-opts.mux", "network", "alterId", "version"}) {
        for (const char *spelling : trickySpellings)
            read += expectSameNodes(entriesWith(field, spelling)) ? 1 : 0;
    }
    // Most spellings are plain enough for the event reader.
    EXPECT_GT(read, 400);
}

// Texts the event reader leaves to yaml-cpp, though most of them load.
const std::pair<const char *, const char *> unsureDocuments[] = {
    {"Anchor", "proxies:\n  - &a {name: a, type: ss, server: s, port: 1}\n"},
    {"Alias", "base: &b {type: ss}\nproxies:\n  - *b\n"},
    {"Merge key", "base: &b {type: ss}\nproxies:\n  - {<<: *b, name: a, server: s, port: 1}\n"},
    {"Tag", "proxies:\n  - !!map {name: a, type: ss, server: s, port: 1}\n"},
    {"Directive", "%YAML 1.1\n---\nproxies: []\n"},
    {"ExplicitDocument", "---\nproxies: []\n"},
    {"SecondDocument", "proxies: []\n---\nproxies: []\n"},
    {"RepeatedRootKey", "proxies: []\nproxies: [{name: a, type: ss, server: s, port: 1}]\n"},
    {"RepeatedEntryKey", "proxies:\n  - {name: a, name: b, type: ss, server: s, port: 1}\n"},
    {"ComplexKey", "proxies:\n  - {[x]: 1, name: a, type: ss, server: s, port: 1}\n"},
    {"NullKey", "proxies:\n  - {~: 1, name: a, type: ss, server: s, port: 1}\n"},
    {"ColonInFlowScalar", "proxies:\n  - {name: a, type: ss, server: s, port: 1, password: http://x/?a=b}\n"},
    {"QuestionMarkInFlowScalar", "proxies:\n  - {name: a, type: ss, server: s, port: 1, cipher: aes-25?-gcm}\n"},
    {"QuestionMarkKeyInFlow", "proxies:\n  - {name: a, type: ss, server: s, port: 1, ?password: pw}\n"},
    {"ExplicitKey", "proxies:\n  - ? name\n    : a\n    type: ss\n    server: s\n    port: 1\n"},
    {"FlowKeyWithoutValue", "proxies:\n  - {name: a, type: ss, udp\n  , server: s, port: 1}\n"},
    {"FlowPairInList", "proxies: [name: a]\n"},
    {"Tab", "proxies:\n  - {name: a,\ttype: ss, server: s, port: 1}\n"},
    {"LoneCarriageReturn", "proxies:\r  - {name: a, type: ss, server: s, port: 1}\r"},
    {"ByteOrderMark", "\xEF\xBB\xBFproxies: []\n"},
    {"LineSeparator", "proxies:\n  - {name: a\xE2\x80\xA8x, type: ss, server: s, port: 1}\n"},
    {"RootList", "- proxies\n"},
    {"NoProxyKey", "rules: []\n"},
    {"ScalarList", "proxies: none\n"},
    {"MapList", "proxies: {a: 1}\n"},
    {"ScalarEntry", "proxies:\n  - text\n"},
    {"ListEntry", "proxies:\n  - [a, b]\n"},
    {"ParseError", "proxies:\n  - {name: a\n"},
    {"TextWithMembers", "proxies:\n  - {name: a, type: vmess, server: s, port: 1, network: ws, ws-opts: x}\n"},
    {"ListAsText", "proxies:\n  - {name: [a], type: ss, server: s, port: 1}\n"},
    {"PluginFlagNoBoolean",
     "proxies:\n  - {name: a, type: ss, server: s, port: 1, plugin: v2ray-plugin, plugin-opts: {tls: maybe}}\n"},
    {"Deep", "x: [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]\nproxies: []\n"},
};

// Each of these texts must be declined, including anchors, aliases, merge keys, tags, directives,
// document markers, repeated, complex or null keys, tabs, lone carriage returns, a byte-order
// mark, lists or scalars where a map belongs, parse errors and deep nesting. expectSameNodes also
// checks that none of them touches the list.
TEST(ClashEventReaderTest, UnusualDocumentsAreLeftToTheTree)
{
    for (const auto &[name, text] : unsureDocuments) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(expectSameNodes(text));
    }
}

// Builds an entry whose unknown key x holds a flow list of 2001 "v" items; the event reader must
// decline it.
TEST(ClashEventReaderTest, LargeEntryIsLeftToTheTree)
{
    std::string text = "proxies:\n  - {name: a, type: ss, server: s, port: 1, x: [";
    for (int index = 0; index < 2000; ++index)
        text += "v, ";
    EXPECT_FALSE(expectSameNodes(text + "v]}\n"));
}

// These cover four shapes: both Proxy and proxies present, Proxy alone, a proxies key with no
// value (an empty list), and CRLF line ends. Each must be accepted and match the tree, unlike the
// lone carriage returns declined above.
TEST(ClashEventReaderTest, ProxiesWinsOverProxyAndNullListIsEmpty)
{
    EXPECT_TRUE(expectSameNodes("Proxy: [{name: old, type: ss, server: s, port: 1}]\n"
                                "proxies: [{name: new, type: ss, server: s, port: 2}]\n"));
    EXPECT_TRUE(expectSameNodes("Proxy: [{name: old, type: ss, server: s, port: 1}]\n"));
    EXPECT_TRUE(expectSameNodes("proxies:\nrules: [a]\n"));
    EXPECT_TRUE(expectSameNodes("proxies:\r\n  - {name: \"crlf\", type: ss, server: s, port: 1}\r\n"));
}

// Random documents: entries of every type with random keys, values in random
// spellings, nested options, odd shapes, in block or flow style.
class RandomClashDocument
{
  public:
    // A fixed seed makes every run produce the same sequence of documents.
    explicit RandomClashDocument(unsigned seed) : random_(seed) {}

    std::string next()
    {
        // Optional unrelated top-level keys come first. "proxies:" appears twice among the
        // choices, so it is picked twice as often as "Proxy:".
        std::string text = pick({"", "mode: rule\n", "port: 7890\nallow-lan: false\n"});
        text += pick({"proxies:\n", "Proxy:\n", "proxies:\n"});
        // Zero to five entries, each in flow or block style with equal odds.
        const int entries = below(6);
        for (int index = 0; index < entries; ++index)
            text += below(2) ? "  - " + flowEntry() + "\n" : blockEntry();
        return text + pick({"", "rules:\n  - MATCH,DIRECT\n"});
    }

  private:
    // Uniform over 0 .. count-1, so count must be at least 1; below(2) gives 0 or 1.
    int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    std::string pick(std::initializer_list<const char *> choices)
    {
        // Indexes the list with a uniform draw, so each listed choice, repeats included, is
        // equally likely.
        return *(choices.begin() + below(static_cast<int>(choices.size())));
    }

    std::string scalar()
    {
        // One time in three the value is a tricky spelling. Otherwise it is a plain value typical
        // for these fields, including an empty text, which leaves the key without a value.
        if (below(3) == 0)
            return trickySpellings[below(static_cast<int>(std::size(trickySpellings)))];
        return pick({"ss",
                     "ssr",
                     "vmess",
                     "trojan",
                     "http",
                     "socks5",
                     "snell",
                     "ws",
                     "h2",
                     "grpc",
                     "obfs",
                     "v2ray-plugin",
                     "443",
                     "8388",
                     "true",
                     "false",
                     "aes-256-gcm",
                     "AEAD_AES_128_GCM",
                     "AEAD_CHACHA20_POLY1305",
                     "dummy",
                     "h.example",
                     "1.2.3.4",
                     "\"n 1\"",
                     "'x'",
                     "/p",
                     ""});
    }

    std::string key()
    {
        return pick({"name",
                     "type",
                     "server",
                     "port",
                     "cipher",
                     "password",
                     "udp",
                     "tls",
                     "skip-cert-verify",
                     "plugin",
                     "obfs",
                     "obfs-host",
                     "protocol",
                     "obfs-param",
                     "obfsparam",
                     "protocol-param",
                     "protocolparam",
                     "uuid",
                     "alterId",
                     "network",
                     "ws-path",
                     "servername",
                     "sni",
                     "username",
                     "psk",
                     "version",
                     "mode",
                     "host",
                     "path",
                     "mux",
                     "Host",
                     "Edge",
                     "grpc-service-name"});
    }

    std::string nestedKey()
    {
        return pick(
            {"plugin-opts", "ws-opts", "ws-headers", "headers", "h2-opts", "http-opts", "grpc-opts", "obfs-opts"});
    }

    std::string flowValue(int depth)
    {
        // Past depth 2 only scalars come out, which bounds the nesting. Otherwise three draws in
        // six give a scalar, one gives a two-item list and two give a nested map.
        switch (depth > 2 ? 0 : below(6)) {
        case 0:
        case 1:
        case 2:
            return scalar();
        case 3:
            return "[" + scalar() + ", " + scalar() + "]";
        default:
            return flowMap(depth + 1);
        }
    }

    std::string flowMap(int depth)
    {
        std::string text = "{";
        // Top-level maps get 0 to 11 members and nested ones 0 to 3. One member in four is a
        // nested options key with a map under it.
        const int members = below(depth == 0 ? 12 : 4);
        for (int index = 0; index < members; ++index) {
            // A comma separates every member after the first.
            text += index ? ", " : "";
            text += below(4) == 0 ? nestedKey() + ": " + flowMap(depth + 1) : key() + ": " + flowValue(depth);
        }
        return text + "}";
    }

    std::string flowEntry()
    {
        // One entry in twenty is a bare scalar and one is a one-item list, both wrong shapes for
        // an entry. The rest are maps that start with type and port.
        switch (below(20)) {
        case 0:
            return scalar();
        case 1:
            return "[a]";
        default:
            // substr(1) drops the generated map's opening brace, so its members continue the same
            // map after port. With zero members this leaves a comma just before the closing brace.
            return "{type: " + scalar() + ", port: " + pick({"443", "1", "0", "'8080'", "x"}) + ", " +
                   flowMap(0).substr(1);
        }
    }

    std::string blockMap(const std::string &indent, int depth)
    {
        std::string text;
        const int members = below(depth == 0 ? 12 : 4);
        for (int index = 0; index < members; ++index) {
            // Nested block maps stop below depth 2 and indent two more spaces per level. One
            // remaining member in eight holds a one-item block list.
            if (depth < 2 && below(4) == 0)
                text += indent + nestedKey() + ":\n" + blockMap(indent + "  ", depth + 1);
            else if (below(8) == 0)
                text += indent + key() + ":\n" + indent + "  - " + scalar() + "\n";
            else
                text += indent + key() + ": " + flowValue(depth) + "\n";
        }
        // An empty map becomes "x: y", so a nested key always has a map under it rather than no
        // value.
        return text.empty() ? indent + "x: y\n" : text;
    }

    std::string blockEntry()
    {
        // Block entries also lead with type and port, then members indented four spaces to line up
        // under the entry's first key.
        return "  - type: " + scalar() + "\n    port: " + pick({"443", "1", "'8080'"}) + "\n" + blockMap("    ", 0);
    }

    std::mt19937 random_;
};

// Draws 3000 documents from seed 19, and each accepted one is compared node by node with the tree
// reader.
TEST(ClashEventReaderTest, RandomDocumentsReadAsTheTreeReadsThem)
{
    RandomClashDocument documents(19);
    int read = 0;
    for (int index = 0; index < 3000; ++index)
        read += expectSameNodes(documents.next()) ? 1 : 0;
    // Enough of them are plain for the comparison to mean something.
    EXPECT_GT(read, 300);
}

} // namespace
