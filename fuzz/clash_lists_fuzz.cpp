// The Clash profile with its proxy and group lists written as text against
// the same profile with the lists written into the document's tree: for
// nodes, groups, options and bases built from the input, both must give the
// same bytes (or throw the same), and leave the nodes named alike.
#include "generator/clash/clash_writer.h"
#include "support/clash_list_writing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace {

// The four fixed bases are empty, YAML with DNS and rules, the JSON form, and YAML that has both
// the old list keys and the new ones, with proxy-groups null.
const char *const usualBases[] = {
    "",
    "port: 7890\nmode: rule\ndns:\n  enable: true\n  nameserver:\n    - 192.0.2.53\nrules:\n  - MATCH,DIRECT\n",
    "{\"port\": 7890, \"proxies\": [], \"rules\": [\"GEOIP,CN,DIRECT\"]}",
    "mode: rule\nproxy-groups: ~\nProxy Group: [x]\nproxies:\n  - {name: old}\nProxy: old\nRule: [a]\n",
};

// Picks one entry by an index from 0 to N-1 inclusive, taken from the input.
template <typename T, size_t N> const T &pick(FuzzedDataProvider &input, const T (&values)[N])
{
    return values[input.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

std::string text(FuzzedDataProvider &input)
{
    // Strings are at most 24 characters, which keeps each run small.
    return input.ConsumeRandomLengthString(24);
}

TriState flag(FuzzedDataProvider &input)
{
    // Gives one of the first three TriState values.
    return static_cast<TriState>(input.ConsumeIntegralInRange(0, 2));
}

// A word the writer tells apart, or any text.
std::string wordOrText(FuzzedDataProvider &input, const std::vector<std::string> &words)
{
    // Needs a non-empty list, since the upper bound is words.size() - 1; every caller passes one.
    if (input.ConsumeBool())
        return words[input.ConsumeIntegralInRange<size_t>(0, words.size() - 1)];
    return text(input);
}

Proxy node(FuzzedDataProvider &input)
{
    Proxy node;
    // Kinds come from the first ten values.
    node.Type = static_cast<ProxyKind>(input.ConsumeIntegralInRange(0, 9));
    node.Remark = text(input);
    node.Hostname = text(input);
    node.Port = input.ConsumeIntegral<uint16_t>();
    node.Username = text(input);
    node.Password = text(input);
    node.EncryptMethod = wordOrText(input, {"chacha20", "none", "aes-128-cfb"});
    node.Plugin = wordOrText(input, {"obfs-local", "simple-obfs", "v2ray-plugin"});
    node.PluginOption = text(input);
    node.Protocol = wordOrText(input, {"origin", "auth_chain_a"});
    node.ProtocolParam = text(input);
    node.OBFS = wordOrText(input, {"plain", "http_simple"});
    node.OBFSParam = text(input);
    node.UserId = text(input);
    node.AlterId = input.ConsumeIntegral<uint16_t>();
    node.TransferProtocol = wordOrText(input, {"tcp", "ws", "h2", "http", "grpc"});
    node.TLSSecure = input.ConsumeBool();
    node.Host = text(input);
    node.Path = text(input);
    node.Edge = text(input);
    node.UDP = flag(input);
    node.AllowInsecure = flag(input);
    // Snell versions run from 0 to 3.
    node.SnellVersion = input.ConsumeIntegralInRange<uint16_t>(0, 3);
    node.ServerName = text(input);
    return node;
}

// Member rules from a fixed set (any expression would measure the regular
// expression engine) and literal names.
ProxyGroupSpec group(FuzzedDataProvider &input)
{
    static const char *const rules[] = {".*", "^a", "!!TYPE=SS|VMESS!!.*", "!!PORT=1-30000!!", "[]DIRECT"};
    ProxyGroupSpec spec;
    // "G" is used about half the time, so group names often repeat.
    spec.name = input.ConsumeBool() ? "G" : text(input);
    spec.type = static_cast<GroupKind>(input.ConsumeIntegralInRange(0, 6));
    // Up to three rules, each either from the fixed set or a literal "[]" name built from the
    // input.
    for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count)
        spec.rule.push_back(input.ConsumeBool() ? pick(input, rules) : "[]" + text(input));
    for (int count = input.ConsumeIntegralInRange(0, 2); count > 0; --count)
        spec.use.push_back(text(input));
    spec.url = text(input);
    // The ranges take in -1 and 0, so the writers see unset and zero values as well as normal
    // ones.
    spec.interval = input.ConsumeIntegralInRange(-1, 600);
    spec.tolerance = input.ConsumeIntegralInRange(-1, 100);
    spec.strategy = static_cast<LoadBalanceStrategy>(input.ConsumeIntegralInRange(0, 2));
    spec.lazy = flag(input);
    spec.disable_udp = flag(input);
    return spec;
}

WriterOptions options(FuzzedDataProvider &input)
{
    static const char *const styles[] = {"flow", "block", "compact"};
    WriterOptions options;
    options.clash_use_new_field_name = input.ConsumeBool();
    options.clash_proxies_style = pick(input, styles);
    options.udp_flag = flag(input);
    options.skip_cert_verify_flag = flag(input);
    options.filter_deprecated_nodes = input.ConsumeBool();
    options.append_proxy_type = input.ConsumeBool();
    options.nodes_only = input.ConsumeBool();
    options.enable_rule_generator = input.ConsumeBool();
    // The managed prefix is either this fixed URL or empty.
    options.managed_config_prefix = input.ConsumeBool() ? "http://svc.test" : "";
    options.script_mode = input.ConsumeBool();
    options.overwrite_original_rules = input.ConsumeBool();
    return options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The input is consumed in a fixed order: options, flag, nodes, groups, base. Reordering
    // changes what every saved input builds.
    const WriterOptions writerOptions = options(input);
    const bool clashR = input.ConsumeBool();
    std::vector<Proxy> nodes;
    // At most eight nodes and three groups keep runs fast.
    for (int count = input.ConsumeIntegralInRange(0, 8); count > 0; --count)
        nodes.push_back(node(input));
    std::vector<ProxyGroupSpec> groups;
    for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count)
        groups.push_back(group(input));
    // One ready rule set that sends "[]MATCH" to DIRECT.
    RulesetContent rule;
    rule.group = "DIRECT";
    std::promise<std::string> ruleText;
    ruleText.set_value("[]MATCH");
    rule.text = ruleText.get_future().share();
    const std::vector<RulesetContent> rulesets = {rule};
    // The base is either one of the fixed ones or all remaining bytes, which is why it is read
    // last.
    const std::string base = input.ConsumeBool() ? pick(input, usualBases) : input.ConsumeRemainingBytesAsString();
    // Both calls get the same inputs and differ only in how lists are written. Any difference in
    // outcome aborts, which the fuzzer reports as a crash.
    if (clashProfileOutcome(nodes, base, rulesets, groups, clashR, writerOptions, ClashListWriting::Text) !=
        clashProfileOutcome(nodes, base, rulesets, groups, clashR, writerOptions, ClashListWriting::Tree))
        std::abort();
    return 0;
}
