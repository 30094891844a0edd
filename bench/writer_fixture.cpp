/*
 * Builds the shared input for the writer benchmarks from fixed generators. Nodes come from the
 * per-kind fill functions, with values drawn from a seeded mt19937; each group's kind cycles with
 * its position in the list. Rule-set text is generated and handed over through shared futures that
 * are already satisfied. Each builder depends only on its constants and seed, so repeated calls
 * give equal data. The memory functions read the process's peak resident size through getrusage
 * and put it in a benchmark's counters.
 */
#include "writer_fixture.h"

#include <sys/resource.h>

#include <future>
#include <random>
#include <string>

namespace {

constexpr int nodeCount = 10000;
constexpr int rulesetCount = 10;
// Ten sets of 3,000 lines give the 30,000 rules.
constexpr int rulesPerSet = 3000;

const char *const regions[] = {"HK", "US", "JP", "SG", "TW", "KR", "DE", "GB", "FR", "NL",
                               "CA", "AU", "IN", "RU", "TR", "BR", "AR", "ZA", "AE", "VN"};
// The tag is drawn from five, and the empty one leaves the remark bare. With 20 regions, 2,000
// numbers and five tags, 10,000 nodes draw from 200,000 remarks, so some repeat.
const char *const tags[] = {"", " IPLC", " BGP", " Premium", " x2"};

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

} // namespace

std::vector<Proxy> makeNodes()
{
    // The seed is fixed and each node draws its values in one sequence. Adding, removing or moving
    // a draw changes every later node.
    std::mt19937 random(20240801);
    std::vector<Proxy> nodes(nodeCount);
    for (int index = 0; index < nodeCount; ++index) {
        Proxy &node = nodes[index];
        const std::string number = std::to_string(index);
        const std::string group = "Provider " + std::to_string(random() % 3);
        const std::string remark = std::string(regions[random() % std::size(regions)]) + " " +
                                   std::to_string(random() % 2000) + tags[random() % std::size(tags)];
        const std::string server = "node" + number + ".example.com";
        // Ports run from 443 to 20442.
        const std::string port = std::to_string(443 + random() % 20000);
        const std::string password = "pw-" + std::to_string(random());
        // About half the nodes set UDP, and about one in three skip certificate checks.
        const TriState udp = random() % 2 ? TriState::True : TriState::Undef;
        const TriState scv = random() % 3 == 0 ? TriState::True : TriState::Undef;
        // The suffix is 100000000000 plus the index, so index 7 ends in 100000000007 and no two
        // nodes share an id.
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
            // Only this case draws again to choose HTTP or SOCKS5, so the random sequence of all
            // later nodes depends on this choice.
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

std::vector<ProxyGroupSpec> makeGroups()
{
    std::vector<ProxyGroupSpec> groups;
    const GroupKind kinds[] = {GroupKind::Select, GroupKind::UrlTest, GroupKind::Fallback, GroupKind::LoadBalance};
    // The kind comes from the group's position before it is pushed, so Proxy is Select, Auto is
    // UrlTest, HK is Fallback and US is LoadBalance. Only the three non-Select kinds get a test
    // URL and interval, and only UrlTest gets a tolerance of 50.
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
    // Matches a two-character region, then a number from 100 to 199 that ends there. "HK 150 IPLC"
    // matches, but "HK 1500" does not, because the word boundary fails after "150".
    add("Numbered", {"^\\w\\w 1\\d\\d\\b"});
    return groups;
}

std::vector<RulesetContent> makeRulesets()
{
    std::vector<RulesetContent> rulesets;
    // The five policies cycle, so sets 0 and 5 both go to Proxy.
    const char *const policies[] = {"Proxy", "DIRECT", "REJECT", "Auto", "HK nodes"};
    for (int set = 0; set < rulesetCount; ++set) {
        RulesetContent ruleset;
        ruleset.group = policies[set % std::size(policies)];
        ruleset.fetch_path = "rules/set" + std::to_string(set) + ".list";
        ruleset.configured_url = ruleset.fetch_path;
        // The value is set before the future is taken, so any get on the shared future returns at
        // once.
        std::promise<std::string> text;
        text.set_value(makeRulesetText(set));
        ruleset.text = text.get_future().share();
        rulesets.push_back(std::move(ruleset));
    }
    // The last entry has no fetch path and carries the literal "[]FINAL".
    RulesetContent final;
    final.group = "Proxy";
    std::promise<std::string> text;
    text.set_value("[]FINAL");
    final.text = text.get_future().share();
    rulesets.push_back(std::move(final));
    return rulesets;
}

double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is taken as kilobytes, as Linux reports it, so dividing by 1024 gives MB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void reportPeakMemory(benchmark::State &state)
{
    // The value is the peak since the process started, so it covers benchmarks that ran earlier in
    // the same process.
    state.counters["maxrss_MB"] = peakResidentMB();
}
