// The Clash lists written as text against the same lists written into the
// document's tree: whole profiles must match byte for byte, and the caller's
// nodes must carry the same names afterwards, for the golden inputs and for
// random node lists, groups, bases and options full of scalars that YAML
// reads in other ways.
#include "generator/clash/clash_writer.h"

#include "common/file.h"
#include "support/clash_list_writing.h"
#include "support/loaded_ruleset.h"
#include "support/sample_nodes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Builds the same profile twice, once with the lists written into the document's tree and once
// written as text, and fails on the first difference, with `what` naming the case. Because
// ASSERT_EQ sits in a helper, a mismatch returns from this helper only, so the calling loop goes
// on and every differing combination is reported.
void expectSameProfile(const std::vector<Proxy> &nodes, const std::string &base,
                       const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                       bool clashR, const WriterOptions &options, const std::string &what)
{
    const std::string tree =
        clashProfileOutcome(nodes, base, rulesets, groups, clashR, options, ClashListWriting::Tree);
    const std::string text =
        clashProfileOutcome(nodes, base, rulesets, groups, clashR, options, ClashListWriting::Text);
    ASSERT_EQ(text, tree) << what;
}

// The rule sets used for every profile here: an inline GEOIP rule, a rule set read from text for
// REJECT, and FINAL. Every profile therefore has a rules block as well as the node and group
// lists.
std::vector<RulesetContent> someRules()
{
    return {inlineRule("DIRECT", "GEOIP,CN"), loadedRuleset("REJECT", "DOMAIN-SUFFIX,ads.example.test\n"),
            inlineRule("Proxy", "FINAL")};
}

TEST(ClashListsText, GoldenInputsGiveTheTreeBytes)
{
    // The fixture path is relative to the working directory, so the test stops here rather than
    // comparing profiles built on an empty base.
    const std::string base = fileGet("fixtures/generator/clash_base.yaml");
    ASSERT_FALSE(base.empty());
    // Two groups: a select group whose ".*" takes every written node and whose "[]DIRECT" adds
    // DIRECT by name, and a url-test group with url, interval and tolerance set so that those keys
    // are written as well.
    ProxyGroupSpec urlTest = group("Auto", GroupKind::UrlTest, {".*"});
    urlTest.url = "http://probe.example.test/generate_204";
    urlTest.interval = 300;
    urlTest.tolerance = 50;
    const std::vector<ProxyGroupSpec> groups = {group("Proxy", GroupKind::Select, {".*", "[]DIRECT"}), urlTest};
    // Factories rather than lists: each run calls list() for a fresh copy of the sample nodes,
    // because the writer may rename the caller's nodes.
    std::vector<Proxy> (*const lists[])() = {ssNodes,   ssrNodes,   vmessNodes,  trojanNodes, snellNodes,
                                             httpNodes, httpsNodes, socks5Nodes, mixedNodes};
    // 9 node lists × 3 styles × 2 ClashR settings × 2 field-name settings gives 108 comparisons.
    // The message ends with the two flags as digits, so "block 10" means ClashR on with old field
    // names.
    for (auto list : lists) {
        for (const char *style : {"flow", "block", "compact"}) {
            for (bool clashR : {false, true}) {
                for (bool newNames : {false, true}) {
                    WriterOptions options;
                    options.clash_use_new_field_name = newNames;
                    // Keeping the base's own rules ahead of the generated ones makes the rules
                    // list mix both sources.
                    options.overwrite_original_rules = false;
                    options.clash_proxies_style = style;
                    expectSameProfile(list(), base, someRules(), groups, clashR, options,
                                      std::string(style) + " " + std::to_string(clashR) + std::to_string(newNames));
                }
            }
        }
    }
}

// ---- random profiles ----

// Texts a YAML reader takes for something else, or that need quotes,
// escapes, or that the emitter cannot quote (invalid UTF-8).
const std::vector<std::string> trickyTexts = {
    "",
    "HK 01",
    "123",
    "0x1F",
    "0o17",
    "1e5",
    "-1.5",
    ".inf",
    "1_000",
    "12:30:45",
    "true",
    "Yes",
    "off",
    "N",
    "~",
    "null",
    "NULL",
    "2024-01-02",
    "2024-1-2 10:00",
    "=",
    "<<",
    "a: b",
    "a:b",
    "key:",
    "x #c",
    "x#c",
    "#x",
    "'q'",
    "\"dq\"",
    "it's",
    " lead",
    "trail ",
    "-",
    "- x",
    "-x",
    "? x",
    "?x",
    ":x",
    "[a]",
    "{b}",
    "a,b",
    "a[0]",
    "香港 01",
    "日本🇯🇵",
    "\t",
    "a\tb",
    "a\nb",
    "a\rb",
    "\x01",
    "a\x7f",
    "x\xc2\x85y",
    "x\xe2\x80\xa8",
    "\xef\xbb\xbf"
    "bom",
    "\xc2\x80",
    "\xff",
    "a\xc3",
    "!tag",
    "&a",
    "*a",
    "|",
    ">",
    "%x",
    "@x",
    "`x`",
    "back\\slash",
    "/path?x=1&y=2",
    "a  b",
    "\xef\xbf\xbe",
    "\xf0\x9f\x98\x80",
};

// Draws every part of a random profile from one mt19937. Each draw advances the same engine, so
// the order of calls within a round decides what is produced, and a fixed seed gives the same
// profiles on every run.
class RandomProfiles
{
  public:
    explicit RandomProfiles(uint32_t seed) : random_(seed) {}

    // Reduces a 32-bit draw modulo count, giving 0 to count - 1. count must not be zero, so every
    // list given to pick must be non-empty; groupSpec checks nodes before picking from them.
    size_t below(size_t count) { return random_() % count; }
    bool coin() { return below(2) == 0; }

    // The reference points into values, so a temporary list has to be read within the same full
    // expression, as the assignments in node() do when they copy the picked text.
    template <typename T> const T &pick(const std::vector<T> &values) { return values[below(values.size())]; }

    // A tricky text, now and then two joined.
    std::string text()
    {
        std::string value = pick(trickyTexts);
        // One draw in four joins a second tricky text, giving values such as "-" followed by "x
        // #c", which makes "-x #c".
        if (below(4) == 0)
            value += pick(trickyTexts);
        return value;
    }
    // Half the time a realistic value from usual, otherwise a tricky text, so each field gets both
    // ordinary values and ones the writer must quote, tag or replace.
    std::string textOr(const std::vector<std::string> &usual) { return coin() ? pick(usual) : text(); }

    // Draws 0, 1 or 2 and casts it to TriState, so each of the three states from zero up occurs.
    TriState flag() { return static_cast<TriState>(below(3)); }

    Proxy node()
    {
        // Besides the supported kinds, the list holds Unknown and a cast number outside the named
        // ones, so nodes that no kind branch handles also go through both writings.
        static const std::vector<ProxyKind> kinds = {
            ProxyKind::Unknown, ProxyKind::SS,   ProxyKind::SSR,   ProxyKind::VMess,  ProxyKind::Trojan,
            ProxyKind::Snell,   ProxyKind::HTTP, ProxyKind::HTTPS, ProxyKind::SOCKS5, static_cast<ProxyKind>(42)};
        Proxy node;
        node.Type = pick(kinds);
        node.Group = text();
        node.Remark = textOr({"HK 01", "HK 01", "JP 02", "US"});
        node.Hostname = textOr({"a.example.test", "192.0.2.1", "2001:db8::1"});
        // Truncates a full 32-bit draw to 16 bits, so any port from 0 to 65535 can occur, zero
        // included.
        node.Port = static_cast<uint16_t>(random_());
        node.Username = textOr({"", "user"});
        node.Password = textOr({"", "secret", "123456"});
        node.EncryptMethod = textOr({"aes-128-cfb", "chacha20", "none", "chacha20-ietf-poly1305", "rc4-md5"});
        node.Plugin = pick(std::vector<std::string>{"", "simple-obfs", "obfs-local", "v2ray-plugin", "other"});
        // The last two choices put tricky texts inside the plugin option strings, so option
        // parsing and the plugin-opts maps meet separators, quotes and invalid bytes.
        node.PluginOption = textOr({"obfs=http;obfs-host=cdn.test", "mode=websocket;host=h.test;path=/p;tls;mux=4",
                                    "obfs=" + text() + ";obfs-host=" + text(),
                                    "mode=" + text() + ";host=" + text() + ";path=" + text()});
        node.Protocol = textOr({"origin", "auth_chain_a", "auth_sha1"});
        node.ProtocolParam = textOr({"", "32"});
        node.OBFS = textOr({"", "plain", "http", "tls1.2_ticket_auth", "http_simple2"});
        node.OBFSParam = textOr({"", "cdn.test"});
        node.UserId = textOr({"b831381d-6324-4d53-ad4f-8cda48b30811"});
        // AlterId is non-zero in only one draw in three and stays 0 otherwise.
        node.AlterId = static_cast<uint16_t>(below(3) == 0 ? random_() : 0);
        // Besides the usual networks, the list holds an empty one and "WS" in capitals.
        node.TransferProtocol = pick(std::vector<std::string>{"tcp", "ws", "h2", "http", "grpc", "quic", "", "WS"});
        node.FakeType = textOr({"none"});
        node.TLSSecure = coin();
        node.Host = textOr({"", "h.test"});
        node.Path = textOr({"", "/ws"});
        node.Edge = textOr({"", "e.test"});
        node.UDP = flag();
        node.TCPFastOpen = flag();
        node.AllowInsecure = flag();
        node.TLS13 = flag();
        node.SnellVersion = static_cast<uint16_t>(below(4));
        node.ServerName = textOr({"", "sni.test"});
        return node;
    }

    // Takes the nodes drawn so far, so that a rule can name one of them literally as "[]" plus its
    // remark, which may itself be a tricky text or the same as another node's remark.
    ProxyGroupSpec groupSpec(const std::vector<Proxy> &nodes)
    {
        ProxyGroupSpec spec;
        spec.name = textOr({"Proxy", "Auto", "Proxy"});
        // Draws kinds 0 to 6; the group tests show that kind 6 and Ssid are not written.
        spec.type = static_cast<GroupKind>(below(7));
        // Zero to three rules. With zero rules the group has no member, which the group tests show
        // becomes DIRECT.
        for (size_t count = below(4); count > 0; --count) {
            std::vector<std::string> rules = {
                ".*", "^HK", "[]DIRECT", "[]" + text(), "!!TYPE=SS|VMESS!!.*", "(?i)jp", "!!PORT=1-30000!!"};
            if (!nodes.empty())
                rules.push_back("[]" + pick(nodes).Remark);
            spec.rule.push_back(pick(rules));
        }
        if (below(3) == 0)
            spec.use = {textOr({"provider-a"}), "provider-b"};
        spec.url = textOr({"", "http://probe.test/204"});
        // below(4) gives 0 to 3, so the interval is -150, 0, 150 or 300; for example, 0 gives 0 ×
        // 150 - 150 = -150. A negative and a zero interval occur as often as each usual one.
        spec.interval = static_cast<int32_t>(below(4)) * 150 - 150;
        // The tolerance is -25, 0 or 25 in the same way.
        spec.tolerance = static_cast<int32_t>(below(3)) * 25 - 25;
        spec.strategy = static_cast<LoadBalanceStrategy>(below(3));
        spec.lazy = flag();
        spec.disable_udp = flag();
        return spec;
    }

    // Each option is drawn with its own odds: type tags one request in four, node-only one in
    // eight, rule generation four in five, a managed prefix one in six, and script mode one in
    // eight.
    WriterOptions options()
    {
        WriterOptions options;
        options.clash_use_new_field_name = coin();
        options.clash_proxies_style = pick(std::vector<std::string>{"flow", "block", "compact", "other"});
        options.udp_flag = flag();
        options.skip_cert_verify_flag = flag();
        options.filter_deprecated_nodes = coin();
        options.append_proxy_type = below(4) == 0;
        options.nodes_only = below(8) == 0;
        options.enable_rule_generator = below(5) != 0;
        options.managed_config_prefix = below(6) == 0 ? "http://svc.test" : "";
        options.script_mode = below(8) == 0;
        options.overwrite_original_rules = coin();
        return options;
    }

    std::string base()
    {
        // Static, so the fixture is read once per process. The list covers an empty base, the
        // fixture, a JSON base, old key names with null values, anchors and aliases, a complex
        // key, an invalid escape, a document that is a list, tags, and empty collections.
        static const std::vector<std::string> bases = {
            "",
            fileGet("fixtures/generator/clash_base.yaml"),
            "{\"port\": 7890, \"proxies\": [], \"dns\": {\"enable\": true}, \"rules\": [\"GEOIP,CN,DIRECT\"]}",
            "mode: rule\nproxy-groups: ~\nProxy Group: [x]\nproxies:\n  - {name: old}\nProxy: old\n",
            "Rule:\n  - MATCH,DIRECT\nProxy: ~\nport: 1\n",
            "a: &x {k: v}\nproxies: *x\nrules: [MATCH,DIRECT]\n",
            "a: &x 1\nb: *x\nmode: rule\n",
            "? [complex]\n: key\nmode: rule\n",
            "name: \"\\xff\"\nmode: rule\n",
            "- first\n- second\n",
            "!root {mode: rule}",
            "proxies: !custom [a]\nproxy-groups: {a: b}\n",
            "dns:\n  nameserver: [1.1.1.1, {a: []}]\nempty: {}\nlist: []\n",
        };
        std::string chosen = pick(bases);
        // One base in four gets an extra key "x" or "k" with a tricky value. A value such as "a:
        // b" turns it into "x: a: b", so some bases no longer load.
        if (below(4) == 0)
            chosen += "\n" + pick(std::vector<std::string>{"x", "k"}) + ": " + text() + "\n";
        return chosen;
    }

  private:
    std::mt19937 random_;
};

TEST(ClashListsText, RandomProfilesGiveTheTreeBytes)
{
    // A fixed seed makes a failure repeat on every run, and the round number in the message tells
    // which profile to rebuild.
    RandomProfiles random(20261213);
    for (int round = 0; round < 1500; ++round) {
        std::vector<Proxy> nodes;
        // Zero to eleven nodes, so an empty node list is among the rounds.
        for (size_t count = random.below(12); count > 0; --count)
            nodes.push_back(random.node());
        std::vector<ProxyGroupSpec> groups;
        // Groups are drawn after the nodes so that their rules can name remarks that were actually
        // drawn.
        for (size_t count = random.below(5); count > 0; --count)
            groups.push_back(random.groupSpec(nodes));
        const std::string base = random.base();
        const WriterOptions options = random.options();
        const bool clashR = random.coin();
        // The rule sets are the same in every round; the randomness lies in the nodes, groups,
        // base, options and ClashR.
        expectSameProfile(nodes, base, someRules(), groups, clashR, options, "round " + std::to_string(round));
    }
}

} // namespace
