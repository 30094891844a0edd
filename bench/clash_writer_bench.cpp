// Cost of a whole Clash profile: 10,000 nodes of mixed kinds (and 100,000),
// 30 proxy groups choosing their members by regular expressions and 30,000
// rules from ten rule sets, through buildClashConfig with a small base, with
// the lists written as text and, for comparison, into the tree. Run one
// benchmark per process to read its peak. The parts are also
// measured on their own (filling the document, the rules block, and the
// YAML library's emitter and the writer's own on the filled document), so
// the emitter's share shows. The INI-style writers (Surge 2 to 4,
// Surfboard, Loon, Quantumult, Quantumult X, Mellow) build their whole profiles from
// the same inputs, and the writers that carry nodes only (share links, SSD,
// SIP008) run over the same nodes. Every benchmark reports the process's peak
// resident size.
#include "common/file.h"
#include "generator/clash/clash_writer.h"
#include "generator/clash/yaml_emit.h"
#include "generator/ini/loon_writer.h"
#include "generator/ini/mellow_writer.h"
#include "generator/ini/quantumult_writer.h"
#include "generator/ini/quantumultx_writer.h"
#include "generator/ini/surge_writer.h"
#include "generator/links/share_link_writer.h"
#include "generator/links/sip008_writer.h"
#include "generator/links/ssd_writer.h"
#include "generator/rules/clash_rules.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <yaml-cpp/yaml.h>

#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int nodeCount = 10000;
constexpr int largeNodeCount = 100000;
constexpr int rulesetCount = 10;
constexpr int rulesPerSet = 3000;

const char *const regions[] = {"HK", "US", "JP", "SG", "TW", "KR", "DE", "GB", "FR", "NL",
                               "CA", "AU", "IN", "RU", "TR", "BR", "AR", "ZA", "AE", "VN"};
const char *const tags[] = {"", " IPLC", " BGP", " Premium", " x2"};

// Nine kinds in turn: SS (with and without obfs), SSR, VMess over ws, tcp
// and grpc, Trojan, HTTP, SOCKS5 and Snell. Remarks repeat now and then, so
// unique naming has work to do.
std::vector<Proxy> makeNodes(int count = nodeCount)
{
    std::mt19937 random(20240801);
    std::vector<Proxy> nodes(count);
    for (int index = 0; index < count; ++index) {
        Proxy &node = nodes[index];
        const std::string number = std::to_string(index);
        const std::string group = "Provider " + std::to_string(random() % 3);
        const std::string remark = std::string(regions[random() % std::size(regions)]) + " " +
                                   std::to_string(random() % 2000) + tags[random() % std::size(tags)];
        const std::string server = "node" + number + ".example.com";
        const std::string port = std::to_string(443 + random() % 20000);
        const std::string password = "pw-" + std::to_string(random());
        const TriState udp = random() % 2 ? TriState::True : TriState::Undef;
        const TriState scv = random() % 3 == 0 ? TriState::True : TriState::Undef;
        const std::string uuid = "2b5c8c4a-6d3e-4f2b-9a1c-" + std::to_string(100000000000 + index);
        switch (index % 9) {
        case 0:
            fillSSNode(node, group, remark, server, port, password, "aes-256-gcm", "", "", udp, TriState::Undef, scv,
                       TriState::Undef);
            break;
        case 1:
            fillSSNode(node, group, remark, server, port, password, "chacha20-ietf-poly1305", "obfs-local",
                       "obfs=http;obfs-host=cdn" + number + ".example.net", udp, TriState::Undef, scv, TriState::Undef);
            break;
        case 2:
            fillSSRNode(node, group, remark, server, port, "auth_aes128_md5", "aes-128-cfb", "tls1.2_ticket_auth",
                        password, "cdn.example.net", "", udp, TriState::Undef, scv);
            break;
        case 3:
            fillVMessNode(node, group, remark, server, port, "none", uuid, "0", "ws", "auto", "/ws" + number,
                          "cdn.example.net", "", "tls", "", udp, TriState::Undef, scv, TriState::Undef);
            break;
        case 4:
            fillVMessNode(node, group, remark, server, port, "none", uuid, "64", "tcp", "auto", "", "", "", "", "", udp,
                          TriState::Undef, scv, TriState::Undef);
            break;
        case 5:
            fillVMessNode(node, group, remark, server, port, "none", uuid, "0", "grpc", "auto", "service" + number,
                          "grpc.example.net", "", "tls", "grpc.example.net", udp, TriState::Undef, scv,
                          TriState::Undef);
            break;
        case 6:
            fillTrojanNode(node, group, remark, server, port, password, "", server, "", true, udp, TriState::Undef, scv,
                           TriState::Undef);
            break;
        case 7:
            if (random() % 2)
                fillHttpNode(node, group, remark, server, port, "user" + number, password, random() % 2 == 0,
                             TriState::Undef, scv, TriState::Undef);
            else
                fillSocksNode(node, group, remark, server, port, "user" + number, password, udp, TriState::Undef, scv);
            break;
        default:
            fillSnellNode(node, group, remark, server, port, password, "http", "snell.example.net", 2, udp,
                          TriState::Undef, scv);
        }
    }
    return nodes;
}

// Thirty groups of the four kinds with members; most choose by expression
// over the whole list, some through a selector, some start with a literal.
std::vector<ProxyGroupSpec> makeGroups()
{
    std::vector<ProxyGroupSpec> groups;
    const GroupKind kinds[] = {GroupKind::Select, GroupKind::UrlTest, GroupKind::Fallback, GroupKind::LoadBalance};
    auto add = [&](const std::string &name, std::vector<std::string> rules) {
        ProxyGroupSpec group;
        group.name = name;
        group.type = kinds[groups.size() % std::size(kinds)];
        group.rule = std::move(rules);
        if (group.type != GroupKind::Select) {
            group.url = "http://www.gstatic.com/generate_204";
            group.interval = 300;
            group.tolerance = group.type == GroupKind::UrlTest ? 50 : 0;
        }
        groups.push_back(std::move(group));
    };
    add("Proxy", {"[]Auto", "[]DIRECT", ".*"});
    add("Auto", {".*"});
    for (const char *region : regions)
        add(std::string(region) + " nodes", {std::string("^") + region + " "});
    add("Private lines", {"(?i)iplc"});
    add("Premium", {"Premium$"});
    add("Doubled", {"x2$"});
    add("SS and SSR", {"!!TYPE=SS|SSR!!.*"});
    add("VMess HK JP", {"!!TYPE=VMESS!!^(HK|JP) "});
    add("Low ports", {"!!PORT=443-2000!!.*"});
    add("Provider 1", {"!!GROUP=Provider 1!!.*"});
    add("Numbered", {"^\\w\\w 1\\d\\d\\b"});
    return groups;
}

// One rule set of Surge lines: domain suffixes, CIDRs without resolving,
// keywords, with a comment and a blank line now and then.
std::string makeRulesetText(int set)
{
    std::string text = "# rule set " + std::to_string(set) + "\n";
    for (int line = 0; line < rulesPerSet; ++line) {
        const std::string number = std::to_string(set * rulesPerSet + line);
        switch (line % 3) {
        case 0:
            text += "DOMAIN-SUFFIX,site" + number + ".example.com\n";
            break;
        case 1:
            text += "IP-CIDR," + std::to_string(10 + set) + "." + std::to_string(line / 256 % 256) + "." +
                    std::to_string(line % 256) + ".0/24,no-resolve\n";
            break;
        default:
            text += "DOMAIN-KEYWORD,keyword" + number + "\n";
        }
        if (line % 500 == 499)
            text += "\n// a note\n";
    }
    return text;
}

std::vector<RulesetContent> makeRulesets()
{
    std::vector<RulesetContent> rulesets;
    const char *const policies[] = {"Proxy", "DIRECT", "REJECT", "Auto", "HK nodes"};
    for (int set = 0; set < rulesetCount; ++set) {
        RulesetContent ruleset;
        ruleset.group = policies[set % std::size(policies)];
        ruleset.fetch_path = "rules/set" + std::to_string(set) + ".list";
        ruleset.configured_url = ruleset.fetch_path;
        std::promise<std::string> text;
        text.set_value(makeRulesetText(set));
        ruleset.text = text.get_future().share();
        rulesets.push_back(std::move(ruleset));
    }
    RulesetContent final;
    final.group = "Proxy";
    std::promise<std::string> text;
    text.set_value("[]FINAL");
    final.text = text.get_future().share();
    rulesets.push_back(std::move(final));
    return rulesets;
}

const char *const baseConfig = R"(port: 7890
socks-port: 7891
allow-lan: false
mode: rule
log-level: info
external-controller: 127.0.0.1:9090
dns:
  enable: true
  listen: 0.0.0.0:53
  enhanced-mode: fake-ip
  nameserver:
    - 223.5.5.5
    - tls://dns.example.net:853
proxies: ~
proxy-groups: ~
rules:
  - DOMAIN-SUFFIX,local,DIRECT
  - MATCH,DIRECT
)";

void configure(WriterOptions &options)
{
    options.clash_use_new_field_name = true;
    options.clash_proxies_style = "flow";
}

double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void reportPeakMemory(benchmark::State &state)
{
    state.counters["maxrss_MB"] = peakResidentMB();
}

// The whole profile for state.range(0) nodes, the lists written as
// writing says.
void runBuildClashConfig(benchmark::State &state, ClashListWriting writing)
{
    const std::vector<Proxy> source = makeNodes(static_cast<int>(state.range(0)));
    const std::vector<ProxyGroupSpec> groups = makeGroups();
    const std::vector<RulesetContent> rulesets = makeRulesets();
    WriterOptions options;
    configure(options);
    // Plain rules are generated: providers are never asked for.
    const ClashRuleProviderWriter noProviders = [](YAML::Node &, const std::vector<RulesetContent> &,
                                                   const std::string &, bool, bool, bool) {};
    // The process before its first build: the program and the inputs above.
    static const double beforeFirstBuild = peakResidentMB();
    state.counters["before_MB"] = beforeFirstBuild;
    size_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Proxy> nodes = source;
        state.ResumeTiming();
        const std::string profile =
            buildClashConfig(nodes, baseConfig, rulesets, groups, false, options, noProviders, writing);
        size = profile.size();
    }
    state.counters["profile_MB"] = static_cast<double>(size) / 1e6;
    state.counters["s_per_node"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    reportPeakMemory(state);
}

void BM_BuildClashConfig(benchmark::State &state)
{
    runBuildClashConfig(state, ClashListWriting::Text);
}
BENCHMARK(BM_BuildClashConfig)->Arg(nodeCount)->Arg(largeNodeCount)->Unit(benchmark::kMillisecond);

void BM_BuildClashConfigTree(benchmark::State &state)
{
    runBuildClashConfig(state, ClashListWriting::Tree);
}
BENCHMARK(BM_BuildClashConfigTree)->Arg(nodeCount)->Arg(largeNodeCount)->Unit(benchmark::kMillisecond);

// Loading the base and filling it with the proxies and the groups.
void BM_FillClashYaml(benchmark::State &state)
{
    const std::vector<Proxy> source = makeNodes();
    const std::vector<ProxyGroupSpec> groups = makeGroups();
    WriterOptions options;
    configure(options);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Proxy> nodes = source;
        state.ResumeTiming();
        YAML::Node document = YAML::Load(baseConfig);
        fillClashYaml(nodes, document, groups, false, options);
        benchmark::DoNotOptimize(document);
    }
    reportPeakMemory(state);
}
BENCHMARK(BM_FillClashYaml)->Unit(benchmark::kMillisecond);

void BM_ClashRulesText(benchmark::State &state)
{
    const std::vector<RulesetContent> rulesets = makeRulesets();
    WriterOptions options;
    for (auto _ : state) {
        YAML::Node document = YAML::Load(baseConfig);
        const std::string rules = buildClashRulesText(document, rulesets, true, true, options.max_allowed_rules);
        benchmark::DoNotOptimize(rules.data());
    }
    reportPeakMemory(state);
}
BENCHMARK(BM_ClashRulesText)->Unit(benchmark::kMillisecond);

// The document the writer filled, with the rules key removed as the writer
// emits it.
YAML::Node filledDocument()
{
    std::vector<Proxy> nodes = makeNodes();
    const std::vector<ProxyGroupSpec> groups = makeGroups();
    WriterOptions options;
    configure(options);
    YAML::Node document = YAML::Load(baseConfig);
    fillClashYaml(nodes, document, groups, false, options);
    document.remove("rules");
    return document;
}

// The YAML library's emitter alone, on the filled document.
void BM_EmitFilledDocument(benchmark::State &state)
{
    const YAML::Node document = filledDocument();
    size_t size = 0;
    for (auto _ : state) {
        YAML::Emitter out;
        out << document;
        size = out.size();
    }
    state.counters["yaml_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_EmitFilledDocument)->Unit(benchmark::kMillisecond);

// The writer's own emitter on the same document, which gives the same text.
void BM_EmitYamlFilledDocument(benchmark::State &state)
{
    const YAML::Node document = filledDocument();
    size_t size = 0;
    for (auto _ : state)
        size = emitYaml(document).size();
    state.counters["yaml_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_EmitYamlFilledDocument)->Unit(benchmark::kMillisecond);

// Small INI bases of each client; the writers replace their proxy, group
// and rule sections.
const char *const surgeBase = R"([General]
loglevel = notify
dns-server = system, 223.5.5.5

[Proxy]

[Proxy Group]

[Rule]
DOMAIN-SUFFIX,local,DIRECT
)";

const char *const loonBase = R"([General]
dns-server = system, 223.5.5.5

[Proxy]

[Proxy Group]

[Rule]

[Remote Rule]
)";

const char *const quantumultBase = R"([SERVER]

[POLICY]

[DNS]
system, 223.5.5.5

[TCP]
)";

const char *const quantumultXBase = R"([general]
server_check_url = http://www.gstatic.com/generate_204

[policy]

[server_local]

[filter_remote]

[filter_local]

[rewrite_local]
)";

using IniWriter = std::function<std::string(std::vector<Proxy> &, const std::vector<RulesetContent> &,
                                            const std::vector<ProxyGroupSpec> &, const WriterOptions &)>;

// The rule sets as local files in a fresh folder: the INI-style writers
// expand a rule set of an existing file (without a managed prefix), and a
// path that names nothing would be dropped.
std::vector<RulesetContent> makeLocalRulesets()
{
    std::vector<RulesetContent> rulesets = makeRulesets();
    char folder[] = "/tmp/tw-bench-rules-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return rulesets;
    for (RulesetContent &ruleset : rulesets) {
        if (ruleset.fetch_path.empty())
            continue;
        const std::string path =
            std::string(folder) + "/" + ruleset.fetch_path.substr(ruleset.fetch_path.find('/') + 1);
        fileWrite(path, ruleset.text.get(), true);
        ruleset.fetch_path = path;
    }
    return rulesets;
}

// One whole INI-style profile per iteration, with the 30,000 rules written
// out for every client.
void runIniWriter(benchmark::State &state, const IniWriter &writer)
{
    const std::vector<Proxy> source = makeNodes();
    const std::vector<ProxyGroupSpec> groups = makeGroups();
    const std::vector<RulesetContent> rulesets = makeLocalRulesets();
    WriterOptions options;
    options.surge_ssr_path = "/usr/local/bin/ssr-local";
    // No name lookups: they would measure the resolver.
    options.resolve_hostname = false;
    size_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Proxy> nodes = source;
        state.ResumeTiming();
        size = writer(nodes, rulesets, groups, options).size();
    }
    state.counters["profile_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}

void BM_BuildSurgeConfig(benchmark::State &state)
{
    const int32_t version = static_cast<int32_t>(state.range(0));
    runIniWriter(state, [version](std::vector<Proxy> &nodes, const std::vector<RulesetContent> &rulesets,
                                  const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options) {
        return buildSurgeConfig(nodes, surgeBase, rulesets, groups, version, options);
    });
}
BENCHMARK(BM_BuildSurgeConfig)->Arg(2)->Arg(3)->Arg(4)->Arg(surfboardVersion)->Unit(benchmark::kMillisecond);

void BM_BuildLoonConfig(benchmark::State &state)
{
    runIniWriter(state, [](std::vector<Proxy> &nodes, const std::vector<RulesetContent> &rulesets,
                           const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options) {
        return buildLoonConfig(nodes, loonBase, rulesets, groups, options);
    });
}
BENCHMARK(BM_BuildLoonConfig)->Unit(benchmark::kMillisecond);

void BM_BuildQuantumultConfig(benchmark::State &state)
{
    runIniWriter(state, [](std::vector<Proxy> &nodes, const std::vector<RulesetContent> &rulesets,
                           const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options) {
        return buildQuantumultConfig(nodes, quantumultBase, rulesets, groups, options);
    });
}
BENCHMARK(BM_BuildQuantumultConfig)->Unit(benchmark::kMillisecond);

void BM_BuildQuantumultXConfig(benchmark::State &state)
{
    runIniWriter(state, [](std::vector<Proxy> &nodes, const std::vector<RulesetContent> &rulesets,
                           const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options) {
        return buildQuantumultXConfig(nodes, quantumultXBase, rulesets, groups, options);
    });
}
BENCHMARK(BM_BuildQuantumultXConfig)->Unit(benchmark::kMillisecond);

const char *const mellowBase = R"([Endpoint]
Direct, builtin, freedom, domainStrategy=UseIP

[RoutingRule]
FINAL, Direct
)";

void BM_BuildMellowConfig(benchmark::State &state)
{
    runIniWriter(state, [](std::vector<Proxy> &nodes, const std::vector<RulesetContent> &rulesets,
                           const std::vector<ProxyGroupSpec> &groups, const WriterOptions &options) {
        return buildMellowConfig(nodes, mellowBase, rulesets, groups, options);
    });
}
BENCHMARK(BM_BuildMellowConfig)->Unit(benchmark::kMillisecond);

void BM_BuildShareLinkList(benchmark::State &state)
{
    const std::vector<Proxy> nodes = makeNodes();
    WriterOptions options;
    size_t size = 0;
    for (auto _ : state)
        size = buildShareLinkList(nodes, 15, options).size();
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_BuildShareLinkList)->Unit(benchmark::kMillisecond);

void BM_BuildSSDSubscription(benchmark::State &state)
{
    const std::vector<Proxy> nodes = makeNodes();
    size_t size = 0;
    for (auto _ : state)
        size = buildSSDSubscription(nodes, "Provider", "upload=1; download=2; total=3; expire=4102444800").size();
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_BuildSSDSubscription)->Unit(benchmark::kMillisecond);

void BM_BuildSIP008Config(benchmark::State &state)
{
    std::vector<Proxy> nodes = makeNodes();
    size_t size = 0;
    for (auto _ : state)
        size = buildSIP008Config(R"({"timeout": 300, "mode": "tcp_and_udp"})", nodes).size();
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_BuildSIP008Config)->Unit(benchmark::kMillisecond);

} // namespace
