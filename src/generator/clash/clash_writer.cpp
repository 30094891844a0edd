#include "generator/clash/clash_writer.h"

#include "common/keyword_hash.h"
#include "common/log.h"
#include "generator/clash/clash_group_entry.h"
#include "generator/clash/clash_proxy_entry.h"
#include "generator/clash/yaml_emit.h"
#include "generator/rules/clash_rules.h"
#include "generator/writer_helpers.h"

namespace {

enum class ProxiesStyle
{
    Block,
    Flow,
    Compact
};

ProxiesStyle proxiesStyle(const std::string &style)
{
    switch (hashKeyword(style)) {
    case "block"_hash:
        return ProxiesStyle::Block;
    case "compact"_hash:
        return ProxiesStyle::Compact;
    default:
        return ProxiesStyle::Flow;
    }
}

// Makes the value a handle refers to a new null node, replacing the value
// the base had just as assigning a list built apart would, and gives the
// handle to the new node. The lists are then built in place: their nodes
// are made in the document's own store, which spares the YAML library
// copying every node from one store into another.
YAML::Node freshValue(YAML::Node value)
{
    value = YAML::Node(YAML::NodeType::Null);
    return value;
}

// Fills list with the proxies, and writtenNodes with copies of the nodes
// written, named as written. A list with nothing written stays null.
void writeProxies(std::vector<Proxy> &nodes, bool clashR, const WriterOptions &options, YAML::Node list,
                  std::vector<Proxy> &writtenNodes)
{
    const ProxiesStyle style = proxiesStyle(options.clash_proxies_style);
    UsedNames used;
    size_t written = 0;
    for (Proxy &node : nodes) {
        if (options.append_proxy_type)
            node.Remark = "[" + proxyKindName(node.Type) + "] " + node.Remark;
        const std::string name = uniqueRemark(node.Remark, used, false);
        YAML::Node entry = list[written];
        if (!fillClashProxyEntry(node, name, clashR, options, entry)) {
            list.remove(written);
            continue;
        }
        entry.SetStyle(style == ProxiesStyle::Block ? YAML::EmitterStyle::Block : YAML::EmitterStyle::Flow);
        ++written;
        addUsedName(used, name);
        writtenNodes.push_back(node);
    }
    if (written == 0)
        list = YAML::Null;
    else if (style == ProxiesStyle::Compact)
        list.SetStyle(YAML::EmitterStyle::Flow);
}

void writeGroups(const std::vector<ProxyGroupSpec> &groups, const std::vector<Proxy> &writtenNodes,
                 const WriterOptions &options, YAML::Node list)
{
    std::vector<std::string> names;
    for (const ProxyGroupSpec &group : groups) {
        const size_t last = names.size();
        YAML::Node entry = list[last];
        if (!fillClashGroupEntry(group, writtenNodes, options, entry)) {
            list.remove(last);
            continue;
        }
        size_t position = 0;
        while (position < last && names[position] != group.name)
            ++position;
        if (position < last) {
            list[position] = entry;
            list.remove(last);
        } else {
            names.push_back(group.name);
        }
    }
    if (names.empty())
        list = YAML::Null;
}

} // namespace

void fillClashYaml(std::vector<Proxy> &nodes, YAML::Node &document, const std::vector<ProxyGroupSpec> &groups,
                   bool clashR, const WriterOptions &options)
{
    std::vector<Proxy> writtenNodes;
    // Grown in one step: each regrowth would free a large block, which makes
    // the allocator sort out all the small blocks freed so far.
    writtenNodes.reserve(nodes.size());
    if (options.nodes_only) {
        YAML::Node list(YAML::NodeType::Map);
        writeProxies(nodes, clashR, options, freshValue(list["proxies"]), writtenNodes);
        document.reset(list);
        return;
    }
    const bool newNames = options.clash_use_new_field_name;
    writeProxies(nodes, clashR, options, freshValue(document[newNames ? "proxies" : "Proxy"]), writtenNodes);
    // Another endpoint fills the groups itself and hands no specs: its
    // groups stay.
    if (groups.empty())
        return;
    writeGroups(groups, writtenNodes, options, freshValue(document[newNames ? "proxy-groups" : "Proxy Group"]));
}

std::string buildClashConfig(std::vector<Proxy> &nodes, const std::string &base,
                             const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                             bool clashR, const WriterOptions &options,
                             const ClashRuleProviderWriter &writeRuleProviders)
{
    YAML::Node document;
    try {
        document = YAML::Load(base);
    } catch (const YAML::Exception &error) {
        logMessage(0, std::string("Clash base loader failed with error: ") + error.what(), LOG_LEVEL_ERROR);
        return "";
    }
    fillClashYaml(nodes, document, groups, clashR, options);
    if (options.nodes_only || !options.enable_rule_generator)
        return emitYaml(document);

    const bool newNames = options.clash_use_new_field_name;
    if (!options.managed_config_prefix.empty() || options.script_mode) {
        const YAML::Node &reader = document;
        if (reader["mode"]) {
            if (options.script_mode)
                document["mode"] = newNames ? "script" : "Script";
            else
                document["mode"] = newNames ? "rule" : "Rule";
        }
        writeRuleProviders(document, rulesets, options.managed_config_prefix, options.script_mode,
                           options.overwrite_original_rules, options.classic_rules);
        return emitYaml(document);
    }
    const std::string rules =
        buildClashRulesText(document, rulesets, options.overwrite_original_rules, newNames, options.max_allowed_rules);
    // A base written as one flow map (a JSON base) would end in "}" and
    // leave the appended block outside the document.
    document.SetStyle(YAML::EmitterStyle::Block);
    return emitYaml(document) + rules;
}
