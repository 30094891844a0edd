/*
 * Applies the include and exclude node-matching rules. Each rule text is parsed into a NodeRule. A
 * node is dropped when any exclude rule selects it, or when include rules exist and none selects
 * it. dropFilteredNodes compacts the list in place while numbering the survivors.
 */
#include "nodes/node_filter.h"

#include "common/log.h"
#include "nodes/node_match.h"

#include <algorithm>

namespace {

std::vector<NodeRule> parseAll(const std::vector<std::string> &rules)
{
    std::vector<NodeRule> parsed;
    parsed.reserve(rules.size());
    for (const std::string &rule : rules)
        parsed.push_back(parseNodeRule(rule));
    return parsed;
}

bool matchesAny(const Proxy &node, const std::vector<NodeRule> &rules)
{
    return std::any_of(rules.begin(), rules.end(), [&](const NodeRule &rule) { return ruleSelectsNode(rule, node); });
}

bool filteredOut(const Proxy &node, const std::vector<NodeRule> &excludeRules,
                 const std::vector<NodeRule> &includeRules)
{
    const bool excluded = matchesAny(node, excludeRules);
    // An empty include list keeps every node the exclude rules spare: with exclude ["HK"] and no
    // include rules, "HK 1" is dropped and "US 1" is kept.
    const bool included = includeRules.empty() || matchesAny(node, includeRules);
    return excluded || !included;
}

} // namespace

bool matchesExcludeRule(const Proxy &node, const std::string &rule)
{
    return ruleSelectsNode(parseNodeRule(rule), node);
}

bool matchesIncludeRule(const Proxy &node, const std::string &rule)
{
    return ruleSelectsNode(parseNodeRule(rule), node);
}

bool isNodeFilteredOut(const Proxy &node, const std::vector<std::string> &excludeRules,
                       const std::vector<std::string> &includeRules)
{
    // Parses both lists on every call, unlike dropFilteredNodes.
    return filteredOut(node, parseAll(excludeRules), parseAll(includeRules));
}

void dropFilteredNodes(std::vector<Proxy> &nodes, const std::vector<std::string> &excludeRules,
                       const std::vector<std::string> &includeRules, int32_t groupId)
{
    // The rules are read once for all nodes.
    const std::vector<NodeRule> exclude = parseAll(excludeRules);
    const std::vector<NodeRule> include = parseAll(includeRules);
    // One pass that moves each kept node to the next free place, so dropping
    // many nodes stays linear.
    uint32_t counter = 0;
    const bool verbose = logLevelEnabled(LOG_LEVEL_VERBOSE);
    auto kept = nodes.begin();
    for (auto current = nodes.begin(); current != nodes.end(); ++current) {
        const bool dropped = filteredOut(*current, exclude, include);
        if (verbose) {
            const std::string name = "Node  " + current->Group + " - " + current->Remark;
            logMessage(0, name + (dropped ? "  has been ignored and will not be added." : "  has been added."),
                       LOG_LEVEL_VERBOSE);
        }
        if (dropped)
            continue;
        // Only kept nodes are counted: of A, B, C with B dropped, A gets Id 0 and C gets 1.
        current->Id = counter++;
        current->GroupId = groupId;
        // Until the first drop, kept equals current and the self-move is skipped.
        if (kept != current)
            *kept = std::move(*current);
        ++kept;
    }
    // Removes the moved-from tail left behind the last kept node.
    nodes.erase(kept, nodes.end());
    logMessage(0, "Filter done.", LOG_LEVEL_VERBOSE);
}
