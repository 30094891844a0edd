#include "generator/clash/clash_group_entry.h"

#include "generator/clash/yaml_text.h"
#include "generator/writer_helpers.h"
#include "nodes/group_members.h"

#include <string>

namespace {

// Filled in place, through a handle into the entry: a sequence made apart
// would bring a store of its own, which the YAML library then has to merge
// into the document's, member by member.
void setTextSequence(YAML::Node node, const std::vector<std::string> &texts)
{
    node = YAML::Node(YAML::NodeType::Sequence);
    for (size_t index = 0; index < texts.size(); ++index)
        setYamlText(node[index], texts[index]);
}

void addLazy(const ProxyGroupSpec &group, YAML::Node &entry)
{
    if (triStateGiven(group.lazy))
        entry["lazy"] = group.lazy == TriState::True;
}

void addTestKeys(const ProxyGroupSpec &group, YAML::Node &entry)
{
    setYamlText(entry["url"], group.url);
    if (group.interval > 0)
        entry["interval"] = group.interval;
    if (group.tolerance > 0)
        entry["tolerance"] = group.tolerance;
}

std::string strategyName(LoadBalanceStrategy strategy)
{
    switch (strategy) {
    case LoadBalanceStrategy::ConsistentHashing:
        return "consistent-hashing";
    case LoadBalanceStrategy::RoundRobin:
        return "round-robin";
    default:
        return "";
    }
}

bool addKindKeys(const ProxyGroupSpec &group, YAML::Node &entry)
{
    switch (group.type) {
    case GroupKind::Select:
    case GroupKind::Relay:
        return true;
    case GroupKind::UrlTest:
        addLazy(group, entry);
        addTestKeys(group, entry);
        return true;
    case GroupKind::Fallback:
        addTestKeys(group, entry);
        return true;
    case GroupKind::LoadBalance:
        entry["strategy"] = strategyName(group.strategy);
        addLazy(group, entry);
        addTestKeys(group, entry);
        return true;
    default:
        return false;
    }
}

} // namespace

bool fillClashGroupEntry(const ProxyGroupSpec &group, const std::vector<Proxy> &writtenNodes,
                         const WriterOptions &options, YAML::Node &entry)
{
    setYamlText(entry["name"], group.name);
    entry["type"] = groupKindName(group.type);
    if (!addKindKeys(group, entry))
        return false;
    if (triStateGiven(group.disable_udp))
        entry["disable-udp"] = group.disable_udp == TriState::True;

    std::vector<std::string> members;
    for (const std::string &rule : group.rule)
        selectGroupMembers(rule, writtenNodes, members, true, options);
    if (!group.use.empty()) {
        setTextSequence(entry["use"], group.use);
        if (!members.empty())
            setTextSequence(entry["proxies"], members);
    } else {
        if (members.empty())
            members.push_back("DIRECT");
        setTextSequence(entry["proxies"], members);
    }
    return true;
}
