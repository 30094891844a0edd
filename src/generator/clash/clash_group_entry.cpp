/*
 * Decides how a configured proxy group becomes a Clash group entry. clashGroupWritable filters out
 * kinds, clashGroupMembers picks the member names beforehand, and writeClashGroupEntry writes the
 * keys into whichever entry writer it is given. The keys always come in one fixed order, so the
 * tree and the text come out alike. The templates are defined only here and are instantiated below
 * for the two entry types.
 */
#include "generator/clash/clash_group_entry.h"

#include "generator/clash/clash_entry.h"
#include "generator/writer_helpers.h"
#include "nodes/group_members.h"

namespace {

template <typename Entry> void addLazy(const ProxyGroupSpec &group, Entry &entry)
{
    // A lazy flag that is not given leaves the key out instead of writing false.
    if (triStateGiven(group.lazy))
        entry.flag("lazy", group.lazy == TriState::True);
}

template <typename Entry> void addTestKeys(const ProxyGroupSpec &group, Entry &entry)
{
    entry.text("url", group.url);
    if (group.interval > 0)
        entry.number("interval", group.interval);
    if (group.tolerance > 0)
        entry.number("tolerance", group.tolerance);
}

std::string strategyName(LoadBalanceStrategy strategy)
{
    switch (strategy) {
    case LoadBalanceStrategy::ConsistentHashing:
        return "consistent-hashing";
    case LoadBalanceStrategy::RoundRobin:
        return "round-robin";
    // Any other strategy value yields an empty word for the strategy key.
    default:
        return "";
    }
}

template <typename Entry> void addKindKeys(const ProxyGroupSpec &group, Entry &entry)
{
    // Select and Relay fall to the default case and get no keys of their own kind.
    switch (group.type) {
    case GroupKind::UrlTest:
        addLazy(group, entry);
        addTestKeys(group, entry);
        break;
    case GroupKind::Fallback:
        addTestKeys(group, entry);
        break;
    case GroupKind::LoadBalance:
        entry.word("strategy", strategyName(group.strategy));
        addLazy(group, entry);
        addTestKeys(group, entry);
        break;
    default:
        break;
    }
}

} // namespace

bool clashGroupWritable(const ProxyGroupSpec &group)
{
    switch (group.type) {
    case GroupKind::Select:
    case GroupKind::Relay:
    case GroupKind::UrlTest:
    case GroupKind::Fallback:
    case GroupKind::LoadBalance:
        return true;
    default:
        return false;
    }
}

std::vector<std::string> clashGroupMembers(const ProxyGroupSpec &group, const std::vector<Proxy> &writtenNodes,
                                           const WriterOptions &options)
{
    std::vector<std::string> members;
    // Each rule appends to the same list, so members found by earlier rules come first.
    for (const std::string &rule : group.rule)
        selectGroupMembers(rule, writtenNodes, members, true, options);
    // A group with providers and no match keeps an empty list, and writeClashGroupEntry then
    // leaves out its proxies key.
    if (group.use.empty() && members.empty())
        members.push_back("DIRECT");
    return members;
}

template <typename Entry>
void writeClashGroupEntry(const ProxyGroupSpec &group, const std::vector<std::string> &members, Entry &entry)
{
    entry.text("name", group.name);
    entry.word("type", groupKindName(group.type));
    addKindKeys(group, entry);
    if (triStateGiven(group.disable_udp))
        entry.flag("disable-udp", group.disable_udp == TriState::True);
    if (!group.use.empty())
        entry.texts("use", group.use);
    if (!members.empty())
        entry.texts("proxies", members);
}

// These are explicit instantiations. The template body exists only in this file, so an Entry type
// used elsewhere must be listed here for the program to link.
template void writeClashGroupEntry<ClashTreeEntry>(const ProxyGroupSpec &, const std::vector<std::string> &,
                                                   ClashTreeEntry &);
template void writeClashGroupEntry<ClashTextEntry>(const ProxyGroupSpec &, const std::vector<std::string> &,
                                                   ClashTextEntry &);
