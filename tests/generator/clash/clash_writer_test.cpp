/*
 * Tests the Clash profile writer end to end. buildClashConfig turns nodes, a base text, rule sets
 * and group specs into a profile text, and fillClashYaml writes the node and group lists into a
 * document. Golden cases compare whole profiles with fixture files and then read them back through
 * an independent reader as JSON to check key order and value types. Other tests cover the group
 * list, node naming in the caller's list, request flags against node flags, deprecated nodes, old
 * field names, node-only output, the rule-provider branch, and values that need tags, escapes or
 * replacement. noRuleProviders is passed wherever the provider branch must not be taken.
 */
#include "generator/clash/clash_writer.h"

#include "common/file.h"
#include "common/json.h"
#include "support/capture_stderr.h"
#include "support/golden_file.h"
#include "support/loaded_ruleset.h"
#include "support/log_texts.h"
#include "support/sample_nodes.h"
#include "support/yaml_read_back.h"

#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Providers are asked for by the rule-provider cases only, which pass their
// own writer.
const ClashRuleProviderWriter noRuleProviders = [](YAML::Node &, const std::vector<RulesetContent> &,
                                                   const std::string &, bool, bool,
                                                   bool) { ADD_FAILURE() << "rule providers were not asked for"; };

// ---- reading back ----

rapidjson::Document readBack(const std::string &yaml)
{
    // Parses the profile with a second reader. A parse error is a non-fatal failure, so the
    // document is still returned and the caller's checks report what follows.
    const std::string json = yamlReadBackAsJson(yaml);
    rapidjson::Document document;
    document.Parse(json.c_str());
    EXPECT_FALSE(document.HasParseError()) << json;
    return document;
}

// Joins keys in document order, so an expected string checks order as well as presence. "<not a
// map>" puts a wrong shape into the failure message instead of calling GetObject on it.
std::string memberNames(const rapidjson::Value &map)
{
    std::string names;
    if (!map.IsObject())
        return "<not a map>";
    for (const auto &member : map.GetObject())
        names += (names.empty() ? "" : ",") + std::string(member.name.GetString());
    return names;
}

// Each item becomes its text, or a marker when it is not one, so the expected lists show which
// item had the wrong type.
std::vector<std::string> texts(const rapidjson::Value &list)
{
    std::vector<std::string> out;
    if (!list.IsArray())
        return {"<not a list>"};
    for (const auto &item : list.GetArray())
        out.push_back(item.IsString() ? item.GetString() : "<not a string>");
    return out;
}

// Compact JSON with no spaces, in the document's key order, so expectations can be written as
// whole strings.
std::string jsonText(const rapidjson::Value &value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// Numbers and flags where the profile has them, texts everywhere else.
void expectValueTypes(const rapidjson::Value &map, const std::string &where)
{
    // Keys in numbers must read back as integers and keys in flags as booleans, at any depth. Maps
    // are checked recursively with a dotted path such as "proxy 1.ws-opts", and list items and all
    // other values must be texts, so a digit-only password or a remark like "true" fails unless it
    // comes back as text.
    static const std::set<std::string> numbers = {"port", "alterId", "version", "interval", "tolerance"};
    static const std::set<std::string> flags = {"tls",  "mux",         "udp",   "skip-cert-verify",
                                                "lazy", "disable-udp", "enable"};
    for (const auto &member : map.GetObject()) {
        const std::string key = member.name.GetString();
        const rapidjson::Value &value = member.value;
        if (numbers.count(key)) {
            EXPECT_TRUE(value.IsInt()) << where << " " << key;
        } else if (flags.count(key)) {
            EXPECT_TRUE(value.IsBool()) << where << " " << key;
        } else if (value.IsObject()) {
            expectValueTypes(value, where + "." + key);
        } else if (value.IsArray()) {
            for (const auto &item : value.GetArray())
                EXPECT_TRUE(item.IsString()) << where << " " << key;
        } else {
            EXPECT_TRUE(value.IsString()) << where << " " << key;
        }
    }
}

std::string clashBase()
{
    return fileGet("fixtures/generator/clash_base.yaml");
}

// ---- golden profiles ----

struct GoldenCase
{
    const char *name;
    std::vector<Proxy> (*nodes)();
    std::string style;
    bool clashR;
    // The keys of each proxy entry, in order.
    std::vector<std::string> proxyKeys;
};

// Lets gtest print the case name instead of the struct's bytes.
void PrintTo(const GoldenCase &row, std::ostream *out)
{
    *out << row.name;
}

class ClashWriterGolden : public testing::TestWithParam<GoldenCase>
{
};

TEST_P(ClashWriterGolden, ProfileMatchesTheGoldenFileAndReadsBack)
{
    const GoldenCase &row = GetParam();
    WriterOptions options;
    options.clash_use_new_field_name = true;
    options.overwrite_original_rules = false;
    // New field names and the base's own rules kept, so the rules check below sees both the base's
    // rules and the generated ones.
    options.clash_proxies_style = row.style;
    // The loaded set holds a USER-AGENT line, which the expected rules below leave out.
    const std::vector<RulesetContent> rulesets = {
        inlineRule("DIRECT", "GEOIP,CN"),
        loadedRuleset("REJECT", "DOMAIN-SUFFIX,ads.example.test\nUSER-AGENT,Ads*\nIP-CIDR,10.0.0.0/8,no-resolve\n"),
        inlineRule("Proxy", "FINAL"),
    };
    const ProxyGroupSpec select = group("Proxy", GroupKind::Select, {".*", "[]DIRECT"});
    ProxyGroupSpec urlTest = group("Auto", GroupKind::UrlTest, {".*"});
    urlTest.url = "http://probe.example.test/generate_204";
    urlTest.interval = 300;
    urlTest.tolerance = 50;
    // A copy, because the writer may rename the caller's nodes.
    std::vector<Proxy> nodes = row.nodes();

    const std::string profile =
        buildClashConfig(nodes, clashBase(), rulesets, {select, urlTest}, row.clashR, options, noRuleProviders);
    // The fixture name comes from the case name, e.g. "fixtures/generator/golden/clash_ss.yaml".
    expectMatchesGoldenFile(profile, std::string("fixtures/generator/golden/clash_") + row.name + ".yaml");

    const rapidjson::Document document = readBack(profile);
    ASSERT_TRUE(document.IsObject()) << profile;
    // The base's keys keep their order, and proxies, proxy-groups and rules follow them.
    EXPECT_EQ(memberNames(document), "port,socks-port,allow-lan,mode,log-level,dns,proxies,proxy-groups,rules");
    expectValueTypes(document["dns"], "dns");
    EXPECT_TRUE(document["port"].IsInt());
    EXPECT_TRUE(document["allow-lan"].IsBool());

    const rapidjson::Value &proxies = document["proxies"];
    ASSERT_TRUE(proxies.IsArray());
    // One key list per expected node, so every sample node of these kinds is written.
    ASSERT_EQ(proxies.Size(), row.proxyKeys.size());
    std::vector<std::string> names;
    for (rapidjson::SizeType i = 0; i < proxies.Size(); ++i) {
        EXPECT_EQ(memberNames(proxies[i]), row.proxyKeys[i]) << i;
        expectValueTypes(proxies[i], "proxy " + std::to_string(i));
        names.push_back(proxies[i]["name"].GetString());
    }
    // The select group takes every written name through ".*" and then DIRECT through "[]DIRECT";
    // the url-test group takes the names only.
    std::vector<std::string> selectMembers = names;
    selectMembers.push_back("DIRECT");

    const rapidjson::Value &groups = document["proxy-groups"];
    ASSERT_TRUE(groups.IsArray() && groups.Size() == 2);
    EXPECT_EQ(memberNames(groups[0]), "name,type,proxies");
    EXPECT_EQ(texts(groups[0]["proxies"]), selectMembers);
    EXPECT_EQ(memberNames(groups[1]), "name,type,url,interval,tolerance,proxies");
    expectValueTypes(groups[1], "group Auto");
    EXPECT_EQ(texts(groups[1]["proxies"]), names);

    // The base's rules come first, since overwrite is off. Then come the GEOIP rule, the loaded
    // set's two rules with REJECT placed before no-resolve and the USER-AGENT line dropped, and
    // FINAL written as MATCH.
    EXPECT_EQ(texts(document["rules"]),
              (std::vector<std::string>{"DOMAIN-SUFFIX,local.test,DIRECT", "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve",
                                        "GEOIP,CN,DIRECT", "DOMAIN-SUFFIX,ads.example.test,REJECT",
                                        "IP-CIDR,10.0.0.0/8,REJECT,no-resolve", "MATCH,Proxy"}));
}

const std::string ssKeys = "name,server,port,type,cipher,password";
const std::string ssrKeys = "name,server,port,type,cipher,password,protocol,obfs";
const std::string vmessKeys = "name,server,port,type,uuid,alterId,cipher,tls";
const std::string trojanKeys = "name,server,port,type,password";
const std::string snellKeys = "name,server,port,type,psk";

// ssr and ssr_clashr use the same nodes; ClashR spells the parameters protocolparam and obfsparam,
// without hyphens.
const GoldenCase goldenCases[] = {
    {"ss", ssNodes, "flow", false, {ssKeys + ",plugin,plugin-opts,udp", ssKeys + ",plugin,plugin-opts", ssKeys}},
    {"ssr",
     ssrNodes,
     "flow",
     false,
     {ssrKeys + ",protocol-param,obfs-param,udp", ssrKeys + ",protocol-param,obfs-param"}},
    {"ssr_clashr",
     ssrNodes,
     "flow",
     true,
     {ssrKeys + ",protocolparam,obfsparam,udp", ssrKeys + ",protocolparam,obfsparam"}},
    {"vmess",
     vmessNodes,
     "flow",
     false,
     {vmessKeys + ",udp", vmessKeys + ",skip-cert-verify,servername,network,ws-opts", vmessKeys + ",network,h2-opts",
      vmessKeys + ",network,http-opts", vmessKeys + ",skip-cert-verify,servername,network,grpc-opts",
      vmessKeys + ",network,servername,grpc-opts"}},
    {"trojan",
     trojanNodes,
     "flow",
     false,
     {trojanKeys + ",sni,skip-cert-verify,network,ws-opts", trojanKeys + ",network,grpc-opts", trojanKeys + ",network",
      trojanKeys}},
    {"snell", snellNodes, "flow", false, {snellKeys + ",version,obfs-opts", snellKeys + ",obfs-opts"}},
    {"http", httpNodes, "flow", false, {"name,server,port,type,username,password,tls", "name,server,port,type,tls"}},
    {"https", httpsNodes, "flow", false, {"name,server,port,type,username,password,tls,skip-cert-verify"}},
    {"socks5", socks5Nodes, "flow", false, {"name,server,port,type,username,password,udp", "name,server,port,type"}},
};

// The mixed list has one node each of SS, VMess, Trojan and SOCKS5, so all three styles are
// checked on entries of different shapes.
const std::vector<std::string> mixedKeys = {
    ssKeys + ",plugin,plugin-opts,udp", vmessKeys + ",skip-cert-verify,servername,network,ws-opts",
    trojanKeys + ",network,grpc-opts", "name,server,port,type,username,password,udp"};

const GoldenCase styleCases[] = {
    {"style_block", mixedNodes, "block", false, mixedKeys},
    {"style_flow", mixedNodes, "flow", false, mixedKeys},
    {"style_compact", mixedNodes, "compact", false, mixedKeys},
};

std::string goldenCaseName(const testing::TestParamInfo<GoldenCase> &info)
{
    return info.param.name;
}

// Each instantiation names its tests after the cases, so a failing golden file is named in the
// test list.
INSTANTIATE_TEST_SUITE_P(Kinds, ClashWriterGolden, testing::ValuesIn(goldenCases), goldenCaseName);
INSTANTIATE_TEST_SUITE_P(Styles, ClashWriterGolden, testing::ValuesIn(styleCases), goldenCaseName);

// The styles as the emitter spells them: block maps; flow maps in a block
// list; one flow list of flow maps.
TEST(ClashWriter, ProxiesStyleShapesTheList)
{
    const std::pair<std::string, std::string> cases[] = {
        {"block", "proxies:\n  - name: A\n    server: a.test\n    port: 1\n    type: socks5\n"
                  "  - name: B\n    server: b.test\n    port: 2\n    type: socks5"},
        {"flow", "proxies:\n  - {name: A, server: a.test, port: 1, type: socks5}\n"
                 "  - {name: B, server: b.test, port: 2, type: socks5}"},
        {"other", "proxies:\n  - {name: A, server: a.test, port: 1, type: socks5}\n"
                  "  - {name: B, server: b.test, port: 2, type: socks5}"},
        {"compact", "proxies: [{name: A, server: a.test, port: 1, type: socks5}, "
                    "{name: B, server: b.test, port: 2, type: socks5}]"},
    };
    for (const auto &[style, expected] : cases) {
        WriterOptions options;
        options.clash_proxies_style = style;
        // With node-only output and no groups, the document holds only the proxies list, so the
        // emitter's exact text can be compared.
        options.nodes_only = true;
        std::vector<Proxy> nodes = {node(ProxyKind::SOCKS5, "A", "a.test", 1),
                                    node(ProxyKind::SOCKS5, "B", "b.test", 2)};
        YAML::Node document;
        // The fourth case shows that an unknown style such as "other" gives the same text as flow.
        fillClashYaml(nodes, document, {}, false, options);
        YAML::Emitter out;
        out << document;
        EXPECT_EQ(std::string(out.c_str()), expected) << style;
    }
}

// ---- groups ----

struct GroupCase
{
    const char *name;
    std::vector<ProxyGroupSpec> groups;
    // The group list read back, as compact JSON.
    std::string json;
};

void PrintTo(const GroupCase &row, std::ostream *out)
{
    *out << row.name;
}

class ClashWriterGroups : public testing::TestWithParam<GroupCase>
{
};

TEST_P(ClashWriterGroups, WritesTheGroupList)
{
    WriterOptions options;
    options.clash_use_new_field_name = true;
    // HK 3 is of Unknown kind and is not written, so no group takes it: the rules match written
    // nodes only.
    std::vector<Proxy> nodes = {
        node(ProxyKind::SOCKS5, "HK 1", "a.test", 1), node(ProxyKind::SOCKS5, "HK 2", "b.test", 2),
        node(ProxyKind::HTTP, "US 1", "c.test", 3), node(ProxyKind::Unknown, "HK 3", "d.test", 4)};
    YAML::Node document;
    fillClashYaml(nodes, document, GetParam().groups, false, options);
    YAML::Emitter out;
    out << document;
    const rapidjson::Document read = readBack(out.c_str());
    ASSERT_TRUE(read.IsObject()) << out.c_str();
    EXPECT_EQ(jsonText(read["proxy-groups"]), GetParam().json);
}

// timeout is set to 5 in every group built here, yet no case's JSON has a timeout key.
ProxyGroupSpec testGroup(GroupKind kind, int32_t interval, int32_t tolerance, TriState lazy)
{
    ProxyGroupSpec spec = group("T", kind, {"US"});
    spec.url = "http://probe.test/204";
    spec.interval = interval;
    spec.tolerance = tolerance;
    spec.timeout = 5;
    spec.lazy = lazy;
    return spec;
}

ProxyGroupSpec withStrategy(ProxyGroupSpec spec, LoadBalanceStrategy strategy)
{
    spec.strategy = strategy;
    return spec;
}

ProxyGroupSpec withProviders(ProxyGroupSpec spec, std::vector<std::string> use)
{
    spec.use = std::move(use);
    return spec;
}

ProxyGroupSpec withDisableUdp(ProxyGroupSpec spec, TriState flag)
{
    spec.disable_udp = flag;
    return spec;
}

const std::string usMembers = "\"proxies\":[\"US 1\"]";

// Members follow the order of the rules with repeats dropped: "[]HK 1" followed by "HK" gives HK 1
// once and then HK 2. url-test writes lazy, url, interval, tolerance and disable-udp in that
// order, and leaves out a zero interval, a zero tolerance and an Undef lazy. load-balance writes
// its strategy, "" for an unknown value. A later group with the same name takes the earlier one's
// place, while Ssid and unknown kinds are dropped without replacing anything, and nothing written
// leaves null.
const GroupCase groupCases[] = {
    {"SelectTakesWrittenNodesByRegex",
     {group("S", GroupKind::Select, {"HK"})},
     "[{\"name\":\"S\",\"type\":\"select\",\"proxies\":[\"HK 1\",\"HK 2\"]}]"},
    {"LiteralNamesAndRulesInOrder",
     {group("S", GroupKind::Select, {"[]DIRECT", "US", "[]HK 1", "HK"})},
     "[{\"name\":\"S\",\"type\":\"select\",\"proxies\":[\"DIRECT\",\"US 1\",\"HK 1\",\"HK 2\"]}]"},
    {"RelayHasNoExtraKeys",
     {withDisableUdp(group("R", GroupKind::Relay, {"US"}), TriState::True)},
     "[{\"name\":\"R\",\"type\":\"relay\",\"disable-udp\":true," + usMembers + "}]"},
    {"UrlTestKeysAndNoTimeout",
     {withDisableUdp(testGroup(GroupKind::UrlTest, 300, 50, TriState::True), TriState::False)},
     "[{\"name\":\"T\",\"type\":\"url-test\",\"lazy\":true,\"url\":\"http://probe.test/204\",\"interval\":300,"
     "\"tolerance\":50,\"disable-udp\":false," +
         usMembers + "}]"},
    {"UrlTestZeroIntervalAndToleranceLeftOut",
     {testGroup(GroupKind::UrlTest, 0, 0, TriState::Undef)},
     "[{\"name\":\"T\",\"type\":\"url-test\",\"url\":\"http://probe.test/204\"," + usMembers + "}]"},
    {"FallbackWritesEmptyUrlAndNoLazy",
     {[] {
         // Fallback with url cleared, interval 60, tolerance 0 and lazy True: the expected entry
         // has url "" and the interval only, so fallback writes no lazy and leaves the zero
         // tolerance out.
         ProxyGroupSpec spec = testGroup(GroupKind::Fallback, 60, 0, TriState::True);
         spec.url.clear();
         return spec;
     }()},
     "[{\"name\":\"T\",\"type\":\"fallback\",\"url\":\"\",\"interval\":60," + usMembers + "}]"},
    {"LoadBalanceStrategies",
     {testGroup(GroupKind::LoadBalance, 0, 0, TriState::False),
      withStrategy(group("RR", GroupKind::LoadBalance, {"US"}), LoadBalanceStrategy::RoundRobin),
      withStrategy(group("X", GroupKind::LoadBalance, {"US"}), static_cast<LoadBalanceStrategy>(7))},
     "[{\"name\":\"T\",\"type\":\"load-balance\",\"strategy\":\"consistent-hashing\",\"lazy\":false,"
     "\"url\":\"http://probe.test/204\"," +
         usMembers +
         "},"
         "{\"name\":\"RR\",\"type\":\"load-balance\",\"strategy\":\"round-robin\",\"url\":\"\"," +
         usMembers +
         "},"
         "{\"name\":\"X\",\"type\":\"load-balance\",\"strategy\":\"\",\"url\":\"\"," +
         usMembers + "}]"},
    {"NoMemberMeansDirect",
     {group("S", GroupKind::Select, {"JP"}), group("E", GroupKind::Select, {})},
     "[{\"name\":\"S\",\"type\":\"select\",\"proxies\":[\"DIRECT\"]},"
     "{\"name\":\"E\",\"type\":\"select\",\"proxies\":[\"DIRECT\"]}]"},
    {"ProvidersThenMembers",
     {withProviders(group("P", GroupKind::Select, {"US"}), {"provider-a", "provider-b"})},
     "[{\"name\":\"P\",\"type\":\"select\",\"use\":[\"provider-a\",\"provider-b\"]," + usMembers + "}]"},
    {"ProvidersWithoutMembersHaveNoProxies",
     {withProviders(group("P", GroupKind::Select, {"JP"}), {"provider-a"})},
     "[{\"name\":\"P\",\"type\":\"select\",\"use\":[\"provider-a\"]}]"},
    {"LaterGroupOfTheSameNameTakesTheEarlierPlace",
     {group("A", GroupKind::Select, {"HK"}), group("B", GroupKind::Select, {"US"}),
      group("A", GroupKind::Relay, {"US"})},
     "[{\"name\":\"A\",\"type\":\"relay\"," + usMembers + "},{\"name\":\"B\",\"type\":\"select\"," + usMembers + "}]"},
    {"SsidAndUnknownKindsAreLeftOut",
     {group("A", GroupKind::Select, {"US"}), group("A", GroupKind::Ssid, {"HK"}),
      group("W", static_cast<GroupKind>(6), {"HK"})},
     "[{\"name\":\"A\",\"type\":\"select\"," + usMembers + "}]"},
    {"NothingWrittenGivesNull", {group("W", GroupKind::Ssid, {"HK"})}, "null"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClashWriterGroups, testing::ValuesIn(groupCases),
                         [](const testing::TestParamInfo<GroupCase> &info) { return std::string(info.param.name); });

// ---- naming and flags ----

std::vector<std::string> remarks(const std::vector<Proxy> &nodes)
{
    std::vector<std::string> out;
    for (const Proxy &proxy : nodes)
        out.push_back(proxy.Remark);
    return out;
}

// Every entry must have a name; a missing one makes as<std::string>() throw.
std::vector<std::string> writtenNames(const YAML::Node &document, const std::string &key = "proxies")
{
    std::vector<std::string> names;
    for (const YAML::Node &entry : document[key])
        names.push_back(entry["name"].as<std::string>());
    return names;
}

TEST(ClashWriter, NamesAreMadeUniqueAndStayInTheCallersList)
{
    // Node list: HK, a VMess A over kcp, two SS nodes named A, a name with a comma, and an Unknown
    // node.
    const std::vector<Proxy> original = {
        ssNode("HK", "aes-128-gcm", "p"),  vmessNode("A", "kcp"),
        ssNode("A", "aes-128-gcm", "p"),   ssNode("A", "aes-128-gcm", "p"),
        ssNode("x,y", "aes-128-gcm", "p"), node(ProxyKind::Unknown, "U", "u.test", 1),
    };
    const std::vector<ProxyGroupSpec> groups = {group("All", GroupKind::Select, {".*"})};
    for (bool appendType : {false, true}) {
        WriterOptions options;
        options.clash_use_new_field_name = true;
        options.append_proxy_type = appendType;
        std::vector<Proxy> nodes = original;
        YAML::Node document;
        // fillClashYaml renames the caller's nodes in place, which the remarks check below relies
        // on.
        fillClashYaml(nodes, document, groups, false, options);
        const std::string ss = appendType ? "[SS] " : "";
        // The kcp node is left out: its name stays free for the next A.
        const std::vector<std::string> written = {ss + "HK", ss + "A", ss + "A 2", ss + "x,y"};
        EXPECT_EQ(writtenNames(document), written);
        // Exactly one group is written, and below, its members are the written names in order.
        EXPECT_EQ(writtenNames(document, "proxy-groups").size(), 1u);
        std::vector<std::string> members;
        for (const YAML::Node &member : document["proxy-groups"][0]["proxies"])
            members.push_back(member.as<std::string>());
        EXPECT_EQ(members, written);
        // The caller's list keeps the numbering of written nodes. With appendType, every node gets
        // its type tag, written or not, but the numbering counts written nodes only, so "A 2" goes
        // to the second SS A.
        EXPECT_EQ(remarks(nodes), appendType ? (std::vector<std::string>{"[SS] HK", "[VMess] A", "[SS] A", "[SS] A 2",
                                                                         "[SS] x,y", "[Unknown] U"})
                                             : (std::vector<std::string>{"HK", "A", "A", "A 2", "x,y", "U"}));
    }
}

struct FlagCase
{
    const char *name;
    TriState udpFlag;
    TriState scvFlag;
    TriState nodeUdp;
    TriState nodeInsecure;
    // Per node kind, "udp=<value> scv=<value>", "-" for a key not written.
    std::vector<std::string> keys;
};

std::string flagKey(const YAML::Node &map, const std::string &key)
{
    // A scalar's text, such as "true" or "false"; "-" marks a key that was not written.
    return map[key] ? map[key].as<std::string>() : "-";
}

TEST(ClashWriter, RequestFlagsOverrideNodeFlags)
{
    // udp is written only as true: a false from either side leaves the key out. skip-cert-verify
    // is written as true or false, but never for the SSR and Snell entries, the second and fifth.
    // A request flag other than Undef wins over each node's own flag.
    const FlagCase cases[] = {
        {"NodeFlagsCount",
         TriState::Undef,
         TriState::Undef,
         TriState::True,
         TriState::True,
         {"udp=true scv=true", "udp=true scv=-", "udp=true scv=true", "udp=true scv=true", "udp=true scv=-",
          "udp=true scv=true", "udp=true scv=true"}},
        {"RequestFalseWins",
         TriState::False,
         TriState::False,
         TriState::True,
         TriState::True,
         {"udp=- scv=false", "udp=- scv=-", "udp=- scv=false", "udp=- scv=false", "udp=- scv=-", "udp=- scv=false",
          "udp=- scv=false"}},
        {"RequestTrueWins",
         TriState::True,
         TriState::True,
         TriState::False,
         TriState::False,
         {"udp=true scv=true", "udp=true scv=-", "udp=true scv=true", "udp=true scv=true", "udp=true scv=-",
          "udp=true scv=true", "udp=true scv=true"}},
        {"NeitherGiven",
         TriState::Undef,
         TriState::Undef,
         TriState::Undef,
         TriState::Undef,
         {"udp=- scv=-", "udp=- scv=-", "udp=- scv=-", "udp=- scv=-", "udp=- scv=-", "udp=- scv=-", "udp=- scv=-"}},
        {"NodeFalse",
         TriState::Undef,
         TriState::Undef,
         TriState::False,
         TriState::False,
         {"udp=- scv=false", "udp=- scv=-", "udp=- scv=false", "udp=- scv=false", "udp=- scv=-", "udp=- scv=false",
          "udp=- scv=false"}},
    };
    for (const FlagCase &row : cases) {
        // The order matches the keys in each case: SS, SSR, VMess, Trojan, Snell, HTTP, SOCKS5.
        std::vector<Proxy> nodes = {ssNode("SS", "aes-128-gcm", "p", "v2ray-plugin", "mode=websocket"),
                                    ssrNode("SSR", "aes-128-cfb", "origin", "plain"),
                                    vmessNode("VMess", "ws"),
                                    trojanNode("Trojan", "p", "ws"),
                                    snellNodes()[0],
                                    httpNodes()[0],
                                    socks5Nodes()[1]};
        for (Proxy &proxy : nodes) {
            proxy.UDP = row.nodeUdp;
            proxy.AllowInsecure = row.nodeInsecure;
        }
        WriterOptions options;
        options.clash_use_new_field_name = true;
        options.udp_flag = row.udpFlag;
        options.skip_cert_verify_flag = row.scvFlag;
        YAML::Node document;
        fillClashYaml(nodes, document, {}, false, options);
        std::vector<std::string> keys;
        for (const YAML::Node &entry : document["proxies"]) {
            // The SS node carries its flag inside the plugin options.
            const YAML::Node scvHolder = entry["plugin-opts"] ? entry["plugin-opts"] : entry;
            keys.push_back("udp=" + flagKey(entry, "udp") + " scv=" + flagKey(scvHolder, "skip-cert-verify"));
        }
        EXPECT_EQ(keys, row.keys) << row.name;
    }
}

TEST(ClashWriter, DeprecatedNodesAreLeftOutOnRequest)
{
    const std::vector<Proxy> original = {
        ssNode("ss-chacha20", "chacha20", "p"),
        ssNode("ss-gcm", "aes-128-gcm", "p"),
        ssrNode("ssr-gcm", "aes-256-gcm", "origin", "plain"),
        ssrNode("ssr-listed", "aes-128-cfb", "auth_chain_a", "http_simple"),
        ssrNode("ssr-protocol", "aes-128-cfb", "auth_chain_d", "plain"),
        ssrNode("ssr-obfs", "rc4-md5", "origin", "tls1.0_session_auth"),
    };
    const std::vector<std::string> all = {"ss-chacha20", "ss-gcm", "ssr-gcm", "ssr-listed", "ssr-protocol", "ssr-obfs"};
    const struct
    {
        bool filter;
        bool clashR;
        std::vector<std::string> written;
    } cases[] = {
        {false, false, all},
        {false, true, all},
        {true, false, {"ss-gcm", "ssr-listed"}},
        {true, true, {"ss-gcm", "ssr-gcm", "ssr-listed"}},
    };
    // Without the filter, ClashR makes no difference. With it, only ss-gcm and ssr-listed stay,
    // and ClashR also keeps ssr-gcm.
    for (const auto &row : cases) {
        WriterOptions options;
        options.clash_use_new_field_name = true;
        options.filter_deprecated_nodes = row.filter;
        std::vector<Proxy> nodes = original;
        YAML::Node document;
        fillClashYaml(nodes, document, {}, row.clashR, options);
        EXPECT_EQ(writtenNames(document), row.written) << row.filter << row.clashR;
    }
}

// ---- document keys ----

TEST(ClashWriter, OldFieldNames)
{
    // Default options, so the old field names are used.
    WriterOptions options;
    Proxy bare = vmessNode("ws bare", "ws", "", "/p");
    Proxy headers = vmessNode("ws headers", "ws", "h.test", "/q");
    headers.Edge = "e.test";
    std::vector<Proxy> nodes = {bare, headers, trojanNode("tj", "p", "ws", "t.test", "/t")};
    // The base has an old-style Proxy key next to the newer proxies and rules keys.
    const std::string profile = buildClashConfig(
        nodes, "Proxy: [old]\nproxies: [kept]\nport: 7890\nrules: ['MATCH,DIRECT']\n", {inlineRule("Proxy", "FINAL")},
        {group("G", GroupKind::Select, {".*"})}, false, options, noRuleProviders);
    const rapidjson::Document document = readBack(profile);
    ASSERT_TRUE(document.IsObject()) << profile;
    // Proxy is written in its place in the base, and Proxy Group and Rule are appended; the base's
    // proxies and rules pass through untouched.
    EXPECT_EQ(memberNames(document), "Proxy,proxies,port,rules,Proxy Group,Rule");
    EXPECT_EQ(texts(document["proxies"]), std::vector<std::string>{"kept"});
    EXPECT_EQ(texts(document["rules"]), std::vector<std::string>{"MATCH,DIRECT"});
    EXPECT_EQ(texts(document["Rule"]), std::vector<std::string>{"MATCH,Proxy"});
    const rapidjson::Value &proxies = document["Proxy"];
    ASSERT_TRUE(proxies.IsArray() && proxies.Size() == 3);
    // Under old names a VMess ws node uses ws-path, and ws-headers with Host and then Edge only
    // when a host is set; bare has none. Trojan writes ws-opts with a path and headers.
    EXPECT_EQ(jsonText(proxies[0]), "{\"name\":\"ws bare\",\"server\":\"vmess.example.test\",\"port\":443,\"type\":"
                                    "\"vmess\",\"uuid\":\"b831381d-6324-4d53-ad4f-8cda48b30811\",\"alterId\":0,"
                                    "\"cipher\":\"auto\",\"tls\":false,\"network\":\"ws\",\"ws-path\":\"/p\"}");
    EXPECT_EQ(jsonText(proxies[1]["ws-headers"]), "{\"Host\":\"h.test\",\"Edge\":\"e.test\"}");
    EXPECT_EQ(jsonText(proxies[2]["ws-opts"]), "{\"path\":\"/t\",\"headers\":{\"Host\":\"t.test\"}}");
}

TEST(ClashWriter, NodeListModeWritesOnlyTheProxies)
{
    for (bool newNames : {false, true}) {
        WriterOptions options;
        options.nodes_only = true;
        options.clash_use_new_field_name = newNames;
        std::vector<Proxy> nodes = socks5Nodes();
        const std::string profile =
            buildClashConfig(nodes, clashBase(), {inlineRule("Proxy", "FINAL")},
                             {group("G", GroupKind::Select, {".*"})}, false, options, noRuleProviders);
        const rapidjson::Document document = readBack(profile);
        ASSERT_TRUE(document.IsObject()) << profile;
        // Only proxies, whichever field names are asked for; the base's keys and the groups are
        // dropped.
        EXPECT_EQ(memberNames(document), "proxies") << newNames;
        EXPECT_EQ(document["proxies"].Size(), 2u);
    }
}

TEST(ClashWriter, WithoutRuleGenerationTheBaseRulesStay)
{
    WriterOptions options;
    options.clash_use_new_field_name = true;
    options.enable_rule_generator = false;
    std::vector<Proxy> nodes = socks5Nodes();
    const std::string profile =
        buildClashConfig(nodes, clashBase(), {inlineRule("Proxy", "FINAL")}, {group("G", GroupKind::Select, {".*"})},
                         false, options, noRuleProviders);
    const rapidjson::Document document = readBack(profile);
    ASSERT_TRUE(document.IsObject()) << profile;
    // The base's rules keep their place and content; proxies and proxy-groups are appended after
    // them.
    EXPECT_EQ(memberNames(document), "port,socks-port,allow-lan,mode,log-level,dns,rules,proxies,proxy-groups");
    EXPECT_EQ(texts(document["rules"]), (std::vector<std::string>{"DOMAIN-SUFFIX,local.test,DIRECT",
                                                                  "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve"}));
}

// The rule-provider branch: "mode" rewritten when the base has it, then the
// provider writer called with the options.
TEST(ClashWriter, RuleProviderBranchSetsModeAndCallsTheWriter)
{
    const struct
    {
        const char *base;
        bool scriptMode;
        const char *prefix;
        bool newNames;
        const char *mode;
    } cases[] = {
        {"mode: Rule\n", true, "", true, "script"},
        {"mode: Rule\n", false, "http://svc.test", true, "rule"},
        {"mode: rule\n", true, "http://svc.test", false, "Script"},
        {"mode: script\n", false, "http://svc.test", false, "Rule"},
        {"port: 1\n", true, "", true, nullptr},
    };
    for (const auto &row : cases) {
        WriterOptions options;
        options.script_mode = row.scriptMode;
        options.managed_config_prefix = row.prefix;
        options.clash_use_new_field_name = row.newNames;
        options.overwrite_original_rules = false;
        options.classic_rules = true;
        std::string call;
        const ClashRuleProviderWriter writer =
            [&call](YAML::Node &document, const std::vector<RulesetContent> &rulesets, const std::string &prefix,
                    bool scriptMode, bool overwrite, bool classic) {
                // Records the arguments the writer receives, so that "1 <prefix> <script>01" means
                // one rule set, overwrite false and classic true.
                call = std::to_string(rulesets.size()) + " " + prefix + " " + std::to_string(scriptMode) +
                       std::to_string(overwrite) + std::to_string(classic);
                // The key the writer adds must appear in the profile, so buildClashConfig emits
                // the document after calling it.
                document["rule-providers"]["p"]["behavior"] = "classical";
            };
        std::vector<Proxy> nodes;
        const std::string profile =
            buildClashConfig(nodes, row.base, {inlineRule("Proxy", "FINAL")}, {}, false, options, writer);
        EXPECT_EQ(call, std::string("1 ") + row.prefix + " " + std::to_string(row.scriptMode) + "01");
        const YAML::Node document = YAML::Load(profile);
        if (row.mode)
            EXPECT_EQ(document["mode"].as<std::string>(), row.mode) << row.base;
        else
            EXPECT_FALSE(document["mode"]) << profile;
        EXPECT_TRUE(document["rule-providers"]) << profile;
        EXPECT_FALSE(document["rules"] || document["Rule"]) << "no rules block is appended: " << profile;
    }
}

// ---- decisions ----

TEST(ClashWriterDecision, DigitOnlyPasswordIsTaggedAndReadsBackAsText)
{
    WriterOptions options;
    options.clash_use_new_field_name = true;
    options.nodes_only = true;
    std::vector<Proxy> nodes = {ssNode("ss", "aes-128-gcm", "123456"),
                                ssNode("ss mixed", "aes-128-gcm", "12ab"),
                                trojanNode("trojan", "8888", ""),
                                snellNodes()[0],
                                authNode(ProxyKind::HTTP, "http", "", "0000"),
                                authNode(ProxyKind::SOCKS5, "socks", "", "")};
    // An empty base works here with node-only output.
    const std::string profile = buildClashConfig(nodes, "", {}, {}, false, options, noRuleProviders);
    // Digit-only values carry an explicit str tag in the text, and a value with letters stays
    // plain.
    EXPECT_NE(profile.find("password: !<tag:yaml.org,2002:str> 123456"), std::string::npos) << profile;
    EXPECT_NE(profile.find("psk: !<tag:yaml.org,2002:str> 314159"), std::string::npos) << profile;
    EXPECT_NE(profile.find("password: 12ab"), std::string::npos) << profile;
    const rapidjson::Document document = readBack(profile);
    ASSERT_TRUE(document.IsObject()) << profile;
    const rapidjson::Value &proxies = document["proxies"];
    // All of them read back as strings, and the SOCKS5 node with an empty password writes no
    // password key.
    EXPECT_EQ(jsonText(proxies[0]["password"]), "\"123456\"");
    EXPECT_EQ(jsonText(proxies[1]["password"]), "\"12ab\"");
    EXPECT_EQ(jsonText(proxies[2]["password"]), "\"8888\"");
    EXPECT_EQ(jsonText(proxies[3]["psk"]), "\"314159\"");
    EXPECT_EQ(jsonText(proxies[4]["password"]), "\"0000\"");
    EXPECT_FALSE(proxies[5].HasMember("password"));
}

// A remark such as "HK:\r" (from "#HK%3A%0D") is quoted with escapes, so the
// block-style profile loads and the name reads back exactly.
TEST(ClashWriterDecision, RemarkWithCarriageReturnReadsBackExactly)
{
    for (const char *style : {"block", "flow"}) {
        WriterOptions options;
        options.clash_use_new_field_name = true;
        options.clash_proxies_style = style;
        std::vector<Proxy> nodes = {trojanNode("HK:\r", "pw", ""), trojanNode("end\r", "pw", ""),
                                    trojanNode("sep\xe2\x80\xa8x", "pw", "")};
        const std::vector<ProxyGroupSpec> groups = {group("G", GroupKind::Select, {".*"})};
        const std::string profile =
            buildClashConfig(nodes, "mode: rule\n", {}, groups, false, options, noRuleProviders);
        const rapidjson::Document document = readBack(profile);
        ASSERT_TRUE(document.IsObject()) << profile;
        EXPECT_EQ(jsonText(document["proxies"][0]["name"]), "\"HK:\\r\"") << profile;
        EXPECT_EQ(jsonText(document["proxies"][1]["name"]), "\"end\\r\"");
        EXPECT_EQ(jsonText(document["proxies"][2]["name"]), "\"sep\u2028x\"");
        // The group member is the same name, written with the same escapes.
        EXPECT_EQ(jsonText(document["proxy-groups"][0]["proxies"][1]), "\"end\\r\"");
    }
}

// Bytes that are not UTF-8 (a subscription in another encoding, or a
// hostile one) would make the whole profile unreadable: they become U+FFFD,
// before naming, so two such remarks still get names of their own.
TEST(ClashWriterDecision, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // Both ways of writing the lists must give the same replacements.
    for (const ClashListWriting writing : {ClashListWriting::Text, ClashListWriting::Tree}) {
        WriterOptions options;
        options.clash_use_new_field_name = true;
        std::vector<Proxy> nodes = {trojanNode("HK\xff", "pw\xc3", ""), trojanNode("HK\xfe", "pw", ""),
                                    trojanNode("\xe4\xbd\xa0ok", "pw", "")};
        // Invalid bytes in the remark, the password and the hostname of the first node.
        nodes[0].Hostname = "a\x80.test";
        const std::vector<ProxyGroupSpec> groups = {group("G", GroupKind::Select, {".*"})};
        const std::string profile =
            buildClashConfig(nodes, "mode: rule\n", {}, groups, false, options, noRuleProviders, writing);
        const rapidjson::Document document = readBack(profile);
        ASSERT_TRUE(document.IsObject()) << profile;
        EXPECT_EQ(texts(document["proxy-groups"][0]["proxies"]),
                  (std::vector<std::string>{"HK\ufffd", "HK\ufffd 2", "\u4f60ok"}));
        EXPECT_EQ(std::string(document["proxies"][0]["server"].GetString()), "a\ufffd.test");
        EXPECT_EQ(std::string(document["proxies"][0]["password"].GetString()), "pw\ufffd");
    }
}

// Only a plugin option that is exactly "tls" switches the v2ray-plugin's
// TLS on: a host named "tls.example" does not.
TEST(ClashWriterDecision, V2rayPluginTlsOnlyForTheTlsOption)
{
    WriterOptions options;
    options.clash_use_new_field_name = true;
    options.nodes_only = true;
    std::vector<Proxy> nodes = {ssNode("a", "aes-128-gcm", "p", "v2ray-plugin", "mode=websocket;host=tls.example"),
                                ssNode("b", "aes-128-gcm", "p", "v2ray-plugin", "mode=websocket;tls;host=x")};
    const rapidjson::Document document = readBack(buildClashConfig(nodes, "", {}, {}, false, options, noRuleProviders));
    ASSERT_TRUE(document.IsObject());
    // The tls key is written in both cases, as false when no option is exactly "tls".
    EXPECT_EQ(jsonText(document["proxies"][0]["plugin-opts"]["tls"]), "false");
    EXPECT_EQ(jsonText(document["proxies"][1]["plugin-opts"]["tls"]), "true");
}

TEST(ClashWriterDecision, EmptyGroupSpecsLeaveTheDocumentsGroups)
{
    // The group list after filling a base that has one group.
    const auto groupsAfter = [](const std::vector<ProxyGroupSpec> &specs) {
        WriterOptions options;
        options.clash_use_new_field_name = true;
        std::vector<Proxy> nodes = socks5Nodes();
        YAML::Node document = YAML::Load("proxy-groups:\n  - {name: Kept, type: select, proxies: [DIRECT]}\n");
        fillClashYaml(nodes, document, specs, false, options);
        // The node list is written in every case, two entries from the two SOCKS5 samples.
        EXPECT_EQ(writtenNames(document).size(), 2u);
        YAML::Emitter out;
        out << document["proxy-groups"];
        return std::string(out.c_str());
    };
    // With no specs, the base's group list is left as it is, still in flow style.
    EXPECT_EQ(groupsAfter({}), "- {name: Kept, type: select, proxies: [DIRECT]}");
    // Any spec that is written replaces the base's list, and the new list is in block style.
    EXPECT_EQ(groupsAfter({group("New", GroupKind::Select, {})}),
              "- name: New\n  type: select\n  proxies:\n    - DIRECT");
    // Specs that write nothing leave proxy-groups null, and the base's group is not kept.
    EXPECT_EQ(groupsAfter({group("Wifi", GroupKind::Ssid, {})}), "~");
}

TEST(ClashWriterDecision, BaseThatIsNotYamlGivesTheEmptyTextAndALogLine)
{
    WriterOptions options;
    options.append_proxy_type = true;
    std::vector<Proxy> nodes = socks5Nodes();
    CaptureStderr capture;
    // The flow list after port is never closed, so the base fails to load.
    const std::string profile = buildClashConfig(nodes, "port: [7890\nmode: rule\n", {inlineRule("Proxy", "FINAL")}, {},
                                                 false, options, noRuleProviders);
    // stderr is handed back before the checks, so the captured text holds only the writer's
    // output.
    capture.restore();
    // The load failure gives the empty text rather than an exception.
    EXPECT_EQ(profile, "");
    const std::vector<std::string> lines = logTexts(capture.text());
    ASSERT_EQ(lines.size(), 1u) << capture.text();
    EXPECT_EQ(lines[0].rfind("[ERRO] Clash base loader failed with error: ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("[ERRO] Clash base loader failed with error: ").size());
    // append_proxy_type is set, yet the remarks are unchanged, so nodes are renamed only after the
    // base loads.
    EXPECT_EQ(remarks(nodes), (std::vector<std::string>{"SOCKS5 auth", "SOCKS5 open"})) << "nodes untouched";
}

// A JSON base is YAML read as one flow map; the appended rules block needs
// the document written in block style to stay part of it.
TEST(ClashWriter, JsonBaseGivesAProfileThatReadsBack)
{
    WriterOptions options;
    options.clash_use_new_field_name = true;
    options.overwrite_original_rules = false;
    std::vector<Proxy> nodes = {node(ProxyKind::SOCKS5, "A", "a.test", 1)};
    const std::string profile =
        buildClashConfig(nodes, "{\"port\": 7890, \"dns\": {\"enable\": true}, \"rules\": [\"GEOIP,CN,DIRECT\"]}",
                         {inlineRule("Proxy", "FINAL")}, {}, false, options, noRuleProviders);
    // The whole profile reads back as port, dns, proxies and rules. There is no proxy-groups key
    // without specs, and with overwrite off the base's GEOIP rule stays before MATCH.
    EXPECT_EQ(yamlReadBackAsJson(profile),
              "{\"port\":7890,\"dns\":{\"enable\":true},\"proxies\":[{\"name\":\"A\",\"server\":\"a.test\","
              "\"port\":1,\"type\":\"socks5\"}],\"rules\":[\"GEOIP,CN,DIRECT\",\"MATCH,Proxy\"]}")
        << profile;
}

TEST(ClashWriter, BaseThatIsAPlainValueFailsTheRequest)
{
    WriterOptions options;
    std::vector<Proxy> nodes = socks5Nodes();
    // A base that loads but is a plain text is not handled like a syntax error: the
    // YAML::Exception reaches the caller.
    EXPECT_THROW(buildClashConfig(nodes, "just text", {}, {}, false, options, noRuleProviders), YAML::Exception);
}

} // namespace
