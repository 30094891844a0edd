// Costs of node processing over a 10,000-node list: the include and exclude
// filter (5 expressions each), 20 rename rules, 50 emoji rules and the sort
// by Remark as one preprocessing pass, each step on its own, and the member
// selection of 30 proxy groups by regular expressions.
#include "nodes/group_members.h"
#include "nodes/node_filter.h"
#include "nodes/node_options.h"
#include "nodes/node_prepare.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t nodeCount = 10000;

const char *const regions[] = {"HK", "US", "JP", "SG", "TW", "KR", "DE", "GB", "FR", "NL",
                               "CA", "AU", "IN", "RU", "TR", "BR", "AR", "ZA", "AE", "VN"};
const char *const tags[] = {"", " IPLC", " BGP", " Premium", " x2"};
// SS, VMess and Trojan are all among these kinds, so the type selectors in the member benchmark
// below have nodes to pick from.
const ProxyKind kinds[] = {ProxyKind::SS, ProxyKind::SSR, ProxyKind::VMess, ProxyKind::Trojan};

// Every call gives the same 10,000 nodes, because the generator has a fixed seed and the draws
// happen in a fixed order. Each node gets a kind, one of three providers, a port and a remark of
// region, number and tag.
std::vector<Proxy> makeNodes()
{
    std::mt19937 random(20240601);
    std::vector<Proxy> nodes(nodeCount);
    for (size_t index = 0; index < nodeCount; ++index) {
        Proxy &node = nodes[index];
        node.Type = kinds[random() % std::size(kinds)];
        node.Group = "Provider " + std::to_string(random() % 3);
        node.Hostname = "node" + std::to_string(index) + ".example.com";
        // The port is 443 plus 0 to 999, so 443 to 1442; the 443-600 port selector below covers
        // 158 of those 1000 values.
        node.Port = static_cast<uint16_t>(443 + random() % 1000);
        // A flag emoji in front of a third of the nodes.
        const std::string flag = random() % 3 == 0 ? "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 " : "";
        // The region comes after any flag, so a rule anchored with ^ can only reach a flagged node
        // once the flag is gone.
        node.Remark = flag + regions[random() % std::size(regions)] + " " + std::to_string(random() % 1000) +
                      tags[random() % std::size(tags)];
        // One node in fifty is a notice the exclude rules drop.
        if (random() % 50 == 0)
            node.Remark += random() % 2 ? " Expired" : " Traffic";
    }
    return nodes;
}

// Only the first two rules can match a generated remark, about one node in fifty. The other three
// never match, so every node is tried against all five.
const std::vector<std::string> excludeRules = {"(?i)expired", "(?i)traffic", "website", "^Info", "test\\d{3}"};
// Together the five alternations name all twenty regions, and every remark contains its region
// code. Inclusion therefore keeps each node the exclusion left.
const std::vector<std::string> includeRules = {"HK|US|JP|SG", "TW|KR|DE|GB", "FR|NL|CA|AU", "IN|RU|TR|BR",
                                               "AR|ZA|AE|VN"};

// The rules come in list order with an empty third field. The "(\d+)" rule puts "#" before
// numbers, which the "#[1-4]\d\d\b" group rule relies on.
std::vector<RegexRule> renameRules()
{
    std::vector<RegexRule> rules;
    const std::pair<const char *, const char *> names[] = {
        {"^HK ", "Hong Kong "}, {"^US ", "United States "}, {"^JP ", "Japan "},   {"^SG ", "Singapore "},
        {"^TW ", "Taiwan "},    {"^KR ", "Korea "},         {"^DE ", "Germany "}, {"^GB ", "Britain "},
        {"^FR ", "France "},    {"^NL ", "Netherlands "},   {"^CA ", "Canada "},  {"^AU ", "Australia "},
        {"^IN ", "India "},     {"^RU ", "Russia "},        {"^TR ", "Turkey "},  {"^BR ", "Brazil "},
        {" x2$", " (2x)"},      {"IPLC", "Private Line"},   {"(\\d+)", "#$1"},    {"!!TYPE=SSR!!BGP", "bgp"}};
    for (const auto &[match, replace] : names)
        rules.push_back({match, replace, ""});
    return rules;
}

std::vector<RegexRule> emojiRules()
{
    std::vector<RegexRule> rules;
    for (int index = 0; index < 50; ++index)
        rules.push_back({"(?i)^region" + std::to_string(index) + "\\b", "E" + std::to_string(index), ""});
    // The last rules are the ones that match, so most nodes try all 50.
    const char *const countries[] = {"Hong Kong", "United States", "Japan", "Singapore", "Taiwan"};
    for (size_t index = 0; index < std::size(countries); ++index)
        rules[45 + index] = {std::string("^") + countries[index], "F" + std::to_string(index), ""};
    return rules;
}

void fillOptions(NodeOptions &options)
{
    options.remove_emoji = true;
    options.add_emoji = true;
    options.sort_flag = true;
    options.rename_node = renameRules();
    options.emoji_rules = emojiRules();
}

// The copy is made outside the timing because both steps change the list in place. "kept" is the
// count after the last pass; about one node in fifty is dropped.
void BM_FilterAndPrepare10000(benchmark::State &state)
{
    const std::vector<Proxy> source = makeNodes();
    NodeOptions options;
    fillOptions(options);
    size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Proxy> nodes = source;
        state.ResumeTiming();
        dropFilteredNodes(nodes, excludeRules, includeRules, 0);
        prepareNodes(nodes, options);
        kept = nodes.size();
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_FilterAndPrepare10000)->Unit(benchmark::kMillisecond);

// The steps of the pass above one at a time, each run as the pass runs it
// (the rules read once for the whole list): the filter, then preprocessing
// with only the rename rules, only the emoji rules or only the sort.
void BM_Step(benchmark::State &state)
{
    const std::vector<Proxy> source = makeNodes();
    NodeOptions options;
    // Case 0 leaves the options as constructed, because the filter step does not read them.
    switch (state.range(0)) {
    case 1:
        options.rename_node = renameRules();
        break;
    case 2:
        options.add_emoji = true;
        options.emoji_rules = emojiRules();
        break;
    case 3:
        options.sort_flag = true;
        break;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Proxy> nodes = source;
        state.ResumeTiming();
        if (state.range(0) == 0)
            dropFilteredNodes(nodes, excludeRules, includeRules, 0);
        else
            prepareNodes(nodes, options);
        benchmark::DoNotOptimize(nodes.data());
    }
}
// DenseRange registers four runs, with arguments 0 to 3, one for each step named in ArgName.
BENCHMARK(BM_Step)->ArgName("filter0_rename1_emoji2_sort3")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The list is filtered and prepared once, before timing, so the group rules see the renamed
// remarks; only the selection is timed.
void BM_SelectMembers30Groups(benchmark::State &state)
{
    std::vector<Proxy> nodes = makeNodes();
    NodeOptions options;
    fillOptions(options);
    dropFilteredNodes(nodes, excludeRules, includeRules, 0);
    prepareNodes(nodes, options);

    // There are twenty region groups plus ten more, thirty in all. Each region group starts with
    // the literal DIRECT before its expression.
    std::vector<std::vector<std::string>> groups;
    for (const char *region : regions)
        groups.push_back({std::string("[]DIRECT"), std::string(region == std::string("HK") ? "Hong Kong" : region)});
    groups.push_back({"!!TYPE=SS!!Hong Kong"});
    groups.push_back({"(?i)private line"});
    groups.push_back({"!!TYPE=VMESS|TROJAN!!Japan|Singapore"});
    groups.push_back({"!!PORT=443-600!!.*"});
    groups.push_back({"#[1-4]\\d\\d\\b"});
    groups.push_back({"!!GROUP=Provider 1!!United States"});
    groups.push_back({"\\(2x\\)$"});
    groups.push_back({"^F[0-4] "});
    groups.push_back({"!!SERVER=node1\\d*\\.!!.*"});
    groups.push_back({".*"});

    size_t members = 0;
    for (auto _ : state) {
        // The count is reset on each iteration, so "members" reports a single pass over the thirty
        // groups.
        members = 0;
        for (const std::vector<std::string> &rules : groups) {
            // All rules of one group append to the same names, so a group's members accumulate
            // across its rules.
            std::vector<std::string> names;
            for (const std::string &rule : rules)
                selectGroupMembers(rule, nodes, names, true, options);
            members += names.size();
        }
    }
    state.counters["groups"] = static_cast<double>(groups.size());
    state.counters["members"] = static_cast<double>(members);
    state.counters["nodes"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_SelectMembers30Groups)->Unit(benchmark::kMillisecond);

} // namespace
