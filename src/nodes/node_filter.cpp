#include "nodes/node_filter.h"

#include "common/log.h"
#include "common/regex.h"
#include "nodes/node_match.h"

#include <algorithm>

namespace {

bool matchesRule(const Proxy &node, const std::string &rule)
{
    std::string remainder;
    if (!matchNodeRule(rule, remainder, node))
        return false;
    return remainder.empty() || regexFind(node.Remark, remainder);
}

bool matchesAny(const Proxy &node, const std::vector<std::string> &rules)
{
    return std::any_of(rules.begin(), rules.end(), [&](const std::string &rule) { return matchesRule(node, rule); });
}

} // namespace

bool matchesExcludeRule(const Proxy &node, const std::string &rule)
{
    return matchesRule(node, rule);
}

bool matchesIncludeRule(const Proxy &node, const std::string &rule)
{
    return matchesRule(node, rule);
}

bool isNodeFilteredOut(const Proxy &node, const std::vector<std::string> &excludeRules,
                       const std::vector<std::string> &includeRules)
{
    const bool excluded = matchesAny(node, excludeRules);
    const bool included = includeRules.empty() || matchesAny(node, includeRules);
    return excluded || !included;
}

void dropFilteredNodes(std::vector<Proxy> &nodes, const std::vector<std::string> &excludeRules,
                       const std::vector<std::string> &includeRules, int32_t groupId)
{
    // One pass that moves each kept node to the next free place, so dropping
    // many nodes stays linear.
    uint32_t counter = 0;
    auto kept = nodes.begin();
    for (auto current = nodes.begin(); current != nodes.end(); ++current) {
        const std::string name = "Node  " + current->Group + " - " + current->Remark;
        if (isNodeFilteredOut(*current, excludeRules, includeRules)) {
            logMessage(0, name + "  has been ignored and will not be added.", LOG_LEVEL_VERBOSE);
            continue;
        }
        logMessage(0, name + "  has been added.", LOG_LEVEL_VERBOSE);
        current->Id = counter++;
        current->GroupId = groupId;
        if (kept != current)
            *kept = std::move(*current);
        ++kept;
    }
    nodes.erase(kept, nodes.end());
    logMessage(0, "Filter done.", LOG_LEVEL_VERBOSE);
}
