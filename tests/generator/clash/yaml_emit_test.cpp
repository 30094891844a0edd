// emitYaml against the YAML library's own emitter, which is the reference:
// every tree here is written by both and the texts must be equal byte for
// byte, and tryEmitYaml must have written it itself (no fallback). Texts
// holding a carriage return, NEL, U+2028 or U+2029, which emitYaml quotes on
// purpose, are read back by an independent reader instead.
#include "generator/clash/yaml_emit.h"

#include "common/file.h"
#include "generator/clash/clash_writer.h"
#include "generator/clash/yaml_text.h"
#include "support/yaml_read_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the tree with a default-configured YAML::Emitter, and every comparison in this file takes
// that text as the expected output. Building the std::string copies the text, so the result
// outlives the emitter.
std::string libraryText(const YAML::Node &node)
{
    YAML::Emitter out;
    out << node;
    return out.c_str();
}

// There are two separate expectations. tryEmitYaml must return true, meaning it wrote the text
// itself rather than falling back to the library, and that text must equal the library's. Both are
// EXPECT, so even after a refusal the comparison is still reported under the label what.
void expectOwnTextMatches(const YAML::Node &node, const std::string &what)
{
    const std::string expected = libraryText(node);
    std::string text;
    EXPECT_TRUE(tryEmitYaml(node, text)) << what << "\n" << expected;
    EXPECT_EQ(text, expected) << what;
}

// The scalar as key (when short enough for a simple key) and value of block
// and flow maps, as item of block and flow sequences, at the root and
// nested, plain and with the string tag.
void expectScalarMatchesEverywhere(const std::string &text)
{
    // Keys over 1024 bytes are left to the library (see longKey below), so longer texts are tested
    // only as values under the key "long". For example, std::string(3000, 'x') becomes the value
    // of "long".
    const std::string key = text.size() <= 1024 ? text : "long";
    // The style is set on the map and the list but not on outer. In the flow round, flow
    // collections therefore sit inside a block map two levels down.
    for (YAML::EmitterStyle::value style : {YAML::EmitterStyle::Block, YAML::EmitterStyle::Flow}) {
        YAML::Node map(YAML::NodeType::Map);
        map[key] = text;
        // setYamlText can attach the core string tag (digit-only texts get it), so this entry
        // checks each text's tagged form too.
        setYamlText(map["tagged"], text);
        map.SetStyle(style);
        YAML::Node list(YAML::NodeType::Sequence);
        list.push_back(text);
        list.push_back(map);
        list.SetStyle(style);
        YAML::Node outer(YAML::NodeType::Map);
        outer[key]["list"] = list;
        expectOwnTextMatches(map, "map of [" + key + "]");
        expectOwnTextMatches(list, "list of [" + key + "]");
        expectOwnTextMatches(outer, "nested [" + key + "]");
    }
    expectOwnTextMatches(YAML::Node(text), "root [" + key + "]");
}

TEST(YamlEmit, TrickyScalarsMatchTheEmitter)
{
    // The texts are chosen to test the plain-versus-quoted choice: blanks at either end,
    // indicators at the start, middle and end, quotes and backslashes, control bytes, words that
    // read as null, booleans or numbers, non-ASCII bytes, and long texts. The NUL text needs the
    // explicit length 3, because the const char* constructor would stop at the NUL and give "a".
    const std::vector<std::string> texts = {
        "",
        " ",
        " a",
        "a ",
        "a\t",
        ": ",
        "a: b",
        "a:b",
        "key:",
        ":x",
        ": x",
        "a #b",
        " #",
        "#",
        "a#b",
        "-",
        "- x",
        "-x",
        "?",
        "? x",
        "?x",
        "a?b",
        "'",
        "\"",
        "a\"b",
        "\\",
        "a\\b",
        "\t",
        "a\tb",
        "a\nb",
        "a\n",
        "\n",
        "\x01",
        "a\x08",
        "\x0b",
        "\x0c",
        "\x1b[0m",
        "\x7f",
        "~",
        "null",
        "Null",
        "NULL",
        "nULL",
        "true",
        "Yes",
        "no",
        "0x1F",
        "1e3",
        ".inf",
        "-.Inf",
        "123",
        "&a",
        "*a",
        "!x",
        "%",
        "@",
        "`",
        ",",
        "a,b",
        "[",
        "]",
        "{",
        "}",
        "a[b",
        "|",
        ">",
        "=",
        "<<",
        "\xc3\xa9t\xc3\xa9",
        "\xe4\xb8\xad\xe6\x96\x87",
        "\xf0\x9f\x98\x80",
        "\xc2\x80",
        "\xc2\x9f",
        "\xc2\xa0",
        "\xef\xbb\xbf",
        "x\xef\xbb\xbf",
        "\xef\xb7\x90",
        "\xef\xbf\xbe",
        "\xef\xbf\xbd",
        "\xff",
        "a\xc3",
        std::string("a\0b", 3),
        std::string(3000, 'x'),
        std::string(2000, 'y') + ": " + std::string(10, 'z'),
        "HK 01 | IPLC",
        "DOMAIN-SUFFIX,example.com,DIRECT",
        "http://probe.example.test/generate_204",
        "2001:db8::1",
        "[]Proxy",
        "{name}",
        "a, b",
        "a ,b",
        "a: ",
        "a:\tb",
        "- ",
        "-\t",
        "?\t",
        ":\t",
    };
    for (const std::string &text : texts)
        expectScalarMatchesEverywhere(text);
}

TEST(YamlEmit, LayoutsOfCollectionsMatchTheEmitter)
{
    // The documents cover block and flow nesting at several depths, empty collections and entries
    // in every position, null and empty keys, deep runs of flow sequences, and tags on collections
    // and scalars in local, secondary and verbatim forms. Literal, folded and quoted scalars are
    // included as well.
    const std::vector<std::string> documents = {
        "",
        "~",
        "plain",
        "[]",
        "{}",
        "a: {b: 1}\nc: [1, 2]\nd:\n  e: 1\n  f: [x]\ng:\n  - 1\n  - {h: 2}\n  - - 3\n    - 4\n  - []\n  - {}\n"
        "  - i: 5\n    j: 6\n  -\n  - ~\nk: {}\nl: []\nm:\n",
        "- a\n- b: [1, {c: [2, {}], d: []}]\n",
        "- - - a\n  - b\n- - c: d\n    e:\n      - f\n",
        "[a, {b: c}, [d, [e]], {f: {g: h}}, [], {}, ~, '']",
        "{a: [b, c], d: {e: f}, g: ~, ~: h, '': i}",
        "~: a\n? ''\n: b\n!x c: d\n",
        "[[]]\n",
        "[[[]]]\n",
        "[[[[a]]]]\n",
        "[[[[[[]]]]]]\n",
        "[[[{a: 1}]]]\n",
        "- [[[[a]]]]\n",
        "k: [[[[[a]]]]]\n",
        "{a: [[[[[[x]]]]]]}\n",
        "[[!x [[a]]], [!x []]]\n",
        "a: !x\n  b: 1\nc: !y\n  - 1\nd: !z {}\ne: !v []\nf: !u ~\ng: !t\nh: !!str 1\ni: !!int 2\n",
        "- !x\n  a: 1\n- !y\n  - 1\n- !!map {a: 1}\n- !!seq [1]\n- !<tag:yaml.org,2002:str> 2\n- !!null\n",
        "!x\na: 1\n",
        "!x [1]\n",
        "a: |\n  line1\n  line2\nb: >\n  folded\n  text\nc: \"quoted\"\nd: 'single'\n",
    };
    for (const std::string &document : documents)
        expectOwnTextMatches(YAML::Load(document), document);

    // Collections in block style without entries: the emitter lays them
    // out as block collections holding "{}" or "[]".
    for (YAML::NodeType::value type : {YAML::NodeType::Map, YAML::NodeType::Sequence}) {
        for (const char *tag : {"", "!t"}) {
            // The lambda builds a fresh node on each call. Assigning one node in several places
            // would make the tree meet the same node twice, and that is the shared case
            // tryEmitYaml refuses in the next test.
            const auto empty = [&] {
                YAML::Node node(type);
                node.SetTag(tag);
                return node;
            };
            // This places the empty collection in several positions: as a map value, two maps
            // deep, as a sequence item, inside a map held by a sequence, in a sequence under a
            // map, and inside a flow sequence.
            YAML::Node map;
            map["a"] = empty();
            map["b"]["c"] = empty();
            map["d"].push_back(empty());
            map["d"][1]["c"] = empty();
            map["e"]["f"].push_back(empty());
            YAML::Node flow(YAML::NodeType::Sequence);
            flow.push_back(empty());
            flow[1]["f"].push_back(empty());
            flow.SetStyle(YAML::EmitterStyle::Flow);
            map["g"] = flow;
            expectOwnTextMatches(empty(), "empty root");
            expectOwnTextMatches(map, "empty in block and flow");
        }
    }

    // A lookup of a missing key leaves an entry without a value, which
    // neither writes.
    YAML::Node map(YAML::NodeType::Map);
    map["a"] = "1";
    // Indexing a non-const node with a missing key is what inserts the valueless entry. The
    // expectation confirms that the entry reads as not defined.
    EXPECT_FALSE(map["missing"]);
    YAML::Node list(YAML::NodeType::Sequence);
    list.push_back(map);
    expectOwnTextMatches(map, "entry without a value");
    expectOwnTextMatches(list, "entry without a value in a list");
    expectOwnTextMatches(map["missing"], "node without a value");
}

// tryEmitYaml must refuse every tree here, and emitYaml must then return exactly the library's
// text. The trees contain anchors and aliases, a collection as key, a key one byte over 1024, a
// tag holding a space, a node met twice, and the text below.
TEST(YamlEmit, ConstructsLeftToTheLibraryAreWrittenByIt)
{
    YAML::Node collectionKey(YAML::NodeType::Map);
    collectionKey[YAML::Load("[a, b]")] = "c";
    YAML::Node longKey(YAML::NodeType::Map);
    longKey[std::string(1025, 'k')] = "v";
    YAML::Node badTag("v");
    badTag.SetTag("a b");
    YAML::Node brokenText(YAML::NodeType::Map);
    // The leading space forces quoting, and a quoted text holding this byte is refused. The same
    // byte is accepted in plain texts by keyAtLimit.
    brokenText["k"] = " quoted \xff";
    YAML::Node shared(YAML::NodeType::Map);
    const YAML::Node value("x");
    // Both entries are given the same node, so the tree holds one node in two places rather than
    // two equal scalars.
    shared["a"] = value;
    shared["b"] = value;
    // One node met twice among thousands.
    YAML::Node manyItems(YAML::NodeType::Sequence);
    for (int i = 0; i < 5000; ++i)
        manyItems.push_back(std::to_string(i));
    // The repeat of item 1234 becomes the last of 5001 items, far from its first place, so repeat
    // detection must cover the whole tree.
    manyItems.push_back(manyItems[1234]);
    const std::vector<YAML::Node> trees = {
        YAML::Load("a: &x foo\nb: *x\nc: &y {z: 1}\nd: *y\n"),
        collectionKey,
        YAML::Load("? - a\n: b\n"),
        longKey,
        badTag,
        brokenText,
        shared,
        manyItems,
    };
    for (size_t i = 0; i < trees.size(); ++i) {
        const YAML::Node &tree = trees[i];
        const std::string expected = libraryText(tree);
        std::string text;
        EXPECT_FALSE(tryEmitYaml(tree, text)) << i << " " << expected;
        // The fallback must not be visible: emitYaml's text equals the library's whichever writer
        // produced it.
        EXPECT_EQ(emitYaml(tree), expected);
    }

    // Just inside the limits the text is its own.
    YAML::Node keyAtLimit(YAML::NodeType::Map);
    // 1024 bytes is the longest key the own writer still writes, one byte below longKey. Both
    // plain texts hold the byte that brokenText's quoted value is refused for.
    keyAtLimit[std::string(1024, 'k')] = "v \xff";
    keyAtLimit["plain \xff"] = "v";
    expectOwnTextMatches(keyAtLimit, "key of 1024 bytes, broken UTF-8 in plain texts");
}

// A carriage return, NEL or a line or paragraph separator is a line break to
// YAML readers: the text is quoted with escapes, in block and flow style,
// as key and as value, and reads back exactly.
TEST(YamlEmit, LineBreakTextsAreQuotedAndReadBackExactly)
{
    // One text is split into two adjacent literals because a C++ hex escape takes in every
    // following hex digit, and b is one. Written as one literal, the escape would change.
    const std::vector<std::string> texts = {"HK:\r",
                                            "a\rb",
                                            "\r",
                                            "trail\r",
                                            "a\r\nb",
                                            "x\xc2\x85y",
                                            "a\xe2\x80\xa8"
                                            "b",
                                            "\xe2\x80\xa9",
                                            "Proxy: US\r #x",
                                            "tab\t\rcr"};
    // For each style, the texts become list items and also map keys with the values "k0", "k1" and
    // so on. The whole document is then read back as JSON.
    for (YAML::EmitterStyle::value style : {YAML::EmitterStyle::Block, YAML::EmitterStyle::Flow}) {
        YAML::Node list(YAML::NodeType::Sequence);
        YAML::Node map(YAML::NodeType::Map);
        for (size_t i = 0; i < texts.size(); ++i) {
            list.push_back(texts[i]);
            map[texts[i]] = "k" + std::to_string(i);
        }
        list.SetStyle(style);
        map.SetStyle(style);
        YAML::Node document(YAML::NodeType::Map);
        document["list"] = list;
        document["map"] = map;
        std::string text;
        // These texts are not compared with the library's output. The own writer must still write
        // them itself, and the read-back alone decides whether they are right.
        ASSERT_TRUE(tryEmitYaml(document, text));
        // The map is expected in insertion order, so the writer must keep the order of entries.
        // With two texts a and b the expected result is {"list":[a,b],"map":{a:"k0",b:"k1"}}, with
        // each text JSON-escaped.
        std::string expected = "{\"list\":" + jsonList(texts) + ",\"map\":{";
        for (size_t i = 0; i < texts.size(); ++i)
            expected += (i ? "," : "") + jsonString(texts[i]) + ":" + jsonString("k" + std::to_string(i));
        EXPECT_EQ(yamlReadBackAsJson(text), expected + "}}") << text;
    }
    // These are the exact root forms. The carriage return becomes \r, and the other breaks are
    // written with the escapes \L, \P and \x85 inside double quotes.
    EXPECT_EQ(emitYaml(YAML::Node("HK:\r")), "\"HK:\\r\"");
    EXPECT_EQ(emitYaml(YAML::Node("a\xe2\x80\xa8\xe2\x80\xa9\xc2\x85")), "\"a\\L\\P\\x85\"");
}

// ---- generated trees ----

const std::vector<std::string> pieces = {
    " ",
    "\t",
    "\n",
    "-",
    "?",
    ":",
    "#",
    ",",
    "[",
    "]",
    "{",
    "}",
    "&",
    "*",
    "!",
    "|",
    ">",
    "'",
    "\"",
    "%",
    "@",
    "`",
    "~",
    "\\",
    "a",
    "Z",
    "0",
    ".",
    "1.5",
    "\x7f",
    "\xc2\x80",
    "\xc2\xa0",
    "\xef\xbb\xbf",
    "\xc3\xa9",
    "\xe4\xb8\xad",
    "\xf0\x9f\x98\x80",
    "\xef\xb7\x90",
    "\xef\xbf\xbe",
    "null",
    "true",
    "- ",
    ": ",
    " #",
    "\x01",
    "\x1b",
    "key",
    "x y",
};

// Each call draws from 0 to maxPieces pieces, with repeats allowed. For maxPieces 7 the count is
// random() % 8, so about one draw in eight gives the empty text.
std::string randomText(std::mt19937 &random, size_t maxPieces)
{
    std::string text;
    for (size_t count = random() % (maxPieces + 1); count > 0; --count)
        text += pieces[random() % pieces.size()];
    return text;
}

// The fixed seed gives the same 3000 texts on every run, so any failing label can be reproduced.
TEST(YamlEmit, RandomScalarsMatchTheEmitter)
{
    std::mt19937 random(20241212);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = randomText(random, 7);
        YAML::Node map(YAML::NodeType::Map);
        map[text] = text;
        YAML::Node list(YAML::NodeType::Sequence);
        list.push_back(text);
        list.push_back(map);
        list.SetStyle(YAML::EmitterStyle::Flow);
        YAML::Node outer(YAML::NodeType::Map);
        outer[text] = text;
        outer["list"] = list;
        expectOwnTextMatches(outer, "[" + text + "]");
    }
}

// Only maps and sequences get a style, picked from three with equal chance. Any node, scalars
// included, gets one of the six tags in about one case in six.
void randomStyleAndTag(std::mt19937 &random, YAML::Node &node)
{
    static const YAML::EmitterStyle::value styles[] = {YAML::EmitterStyle::Default, YAML::EmitterStyle::Block,
                                                       YAML::EmitterStyle::Flow};
    static const char *const tags[] = {"!", "?", "!x", "!!", "tag:yaml.org,2002:str", "tag:yaml.org,2002:map"};
    if (node.IsMap() || node.IsSequence())
        node.SetStyle(styles[random() % 3]);
    if (random() % 6 == 0)
        node.SetTag(tags[random() % std::size(tags)]);
}

// kind 0 is a text, 1 is a null, 2 is a map and 3 is a sequence. From depth 5 on only 0 or 1 is
// drawn, so no tree goes below six levels; above that, a third of the nodes are leaves.
YAML::Node randomTree(std::mt19937 &random, int depth)
{
    const unsigned kind = depth >= 5 || random() % 3 == 0 ? random() % 2 : 2 + random() % 2;
    YAML::Node node;
    if (kind == 0) {
        node = YAML::Node(randomText(random, 3));
    } else if (kind == 1) {
        node = YAML::Node(YAML::NodeType::Null);
    } else if (kind == 2) {
        node = YAML::Node(YAML::NodeType::Map);
        // A map gets up to four entries. Out of twelve draws, one gives a null key, one a key
        // tagged !k, one a valueless entry, and nine a plain text key. A text key equal to an
        // earlier one overwrites that entry.
        for (unsigned count = random() % 5; count > 0; --count) {
            switch (random() % 12) {
            case 0:
                node[YAML::Node(YAML::NodeType::Null)] = randomTree(random, depth + 1);
                break;
            case 1: {
                YAML::Node key(randomText(random, 2));
                key.SetTag("!k");
                node[key] = randomTree(random, depth + 1);
                break;
            }
            case 2:
                (void)node[randomText(random, 2) + " without value"];
                break;
            default:
                node[randomText(random, 3)] = randomTree(random, depth + 1);
            }
        }
    } else {
        node = YAML::Node(YAML::NodeType::Sequence);
        for (unsigned count = random() % 5; count > 0; --count)
            node.push_back(randomTree(random, depth + 1));
    }
    randomStyleAndTag(random, node);
    return node;
}

TEST(YamlEmit, RandomDocumentsMatchTheEmitter)
{
    std::mt19937 random(4106);
    for (int i = 0; i < 3000; ++i)
        expectOwnTextMatches(randomTree(random, 0), "document " + std::to_string(i));
}

// ---- Clash documents ----

TEST(YamlEmit, ClashGoldenProfilesMatchTheEmitter)
{
    // rfind at position 0 tests for the prefix "clash". The EXPECT_GT stops a folder with no such
    // files from passing silently. The path is relative to the working directory.
    size_t profiles = 0;
    for (const auto &entry : std::filesystem::directory_iterator("fixtures/generator/golden")) {
        if (entry.path().filename().string().rfind("clash", 0) != 0)
            continue;
        ++profiles;
        expectOwnTextMatches(YAML::Load(fileGet(entry.path().string())), entry.path().string());
    }
    EXPECT_GT(profiles, 0u);
}

// Kinds cycle with the index, so the 400 nodes of the next test hold 45 each of the first four
// kinds and 44 of the rest.
Proxy randomNode(std::mt19937 &random, int index)
{
    // Unknown nodes and VMess over kcp are left out of the list.
    static const ProxyKind kinds[] = {ProxyKind::SS,     ProxyKind::SSR,    ProxyKind::VMess,
                                      ProxyKind::Trojan, ProxyKind::Snell,  ProxyKind::HTTP,
                                      ProxyKind::HTTPS,  ProxyKind::SOCKS5, ProxyKind::Unknown};
    static const char *const transports[] = {"tcp", "ws", "h2", "http", "grpc", "kcp"};
    static const char *const plugins[] = {"", "obfs-local", "v2ray-plugin"};
    Proxy node;
    node.Type = kinds[index % std::size(kinds)];
    node.Remark = randomText(random, 4);
    node.Hostname = random() % 2 ? "node.example.test" : randomText(random, 3);
    // The cast keeps the low 16 bits, so the port can be any value from 0 to 65535.
    node.Port = static_cast<uint16_t>(random());
    node.Username = randomText(random, 2);
    // In two cases out of three the password is digits only, which is the case that needs the
    // string tag.
    node.Password = random() % 3 ? std::to_string(random()) : randomText(random, 3);
    node.EncryptMethod = "aes-128-cfb";
    node.Plugin = plugins[random() % std::size(plugins)];
    node.PluginOption = "obfs=http;obfs-host=" + randomText(random, 2) + ";mode=websocket;tls";
    node.Protocol = "origin";
    node.OBFS = random() % 2 ? "plain" : "";
    node.ProtocolParam = randomText(random, 2);
    node.UserId = "b831381d-6324-4d53-ad4f-8cda48b30811";
    node.AlterId = static_cast<uint16_t>(random() % 100);
    node.TransferProtocol = transports[random() % std::size(transports)];
    node.TLSSecure = random() % 2;
    node.Host = randomText(random, 2);
    node.Path = "/" + randomText(random, 2);
    node.Edge = randomText(random, 1);
    node.ServerName = randomText(random, 1);
    node.UDP = random() % 2 ? TriState::True : TriState::Undef;
    node.AllowInsecure = random() % 2 ? TriState::False : TriState::Undef;
    node.SnellVersion = static_cast<uint16_t>(random() % 4);
    return node;
}

// The nodes and groups are built once. Each style round works on a copy of the nodes and a freshly
// loaded base, because fillClashYaml takes both by non-const reference.
TEST(YamlEmit, FilledClashDocumentsMatchTheEmitter)
{
    std::mt19937 random(2024);
    std::vector<Proxy> source;
    for (int index = 0; index < 400; ++index)
        source.push_back(randomNode(random, index));
    std::vector<ProxyGroupSpec> groups(4);
    const GroupKind kinds[] = {GroupKind::Select, GroupKind::UrlTest, GroupKind::Fallback, GroupKind::LoadBalance};
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].name = i == 0 ? "Proxy" : randomText(random, 3);
        groups[i].type = kinds[i];
        groups[i].rule = {i == 3 ? "^$" : ".*"};
        groups[i].url = "http://probe.example.test/generate_204";
        groups[i].interval = 300;
    }
    for (const char *style : {"flow", "block", "compact"}) {
        WriterOptions options;
        options.clash_use_new_field_name = true;
        options.clash_proxies_style = style;
        std::vector<Proxy> nodes = source;
        YAML::Node document = YAML::Load(fileGet("fixtures/generator/clash_base.yaml"));
        fillClashYaml(nodes, document, groups, false, options);
        // This is an ASSERT because, without a proxies sequence, the comparison would say nothing
        // about the node lines.
        ASSERT_TRUE(document["proxies"].IsSequence());
        expectOwnTextMatches(document, style);
    }
}

} // namespace
