// The include and exclude filter that node intake runs over the nodes of one
// downloaded subscription or local file. Each rule is a node-matching rule
// (node_match.h). Works on the caller's list only; safe for concurrent use
// on different lists.
#pragma once

#include "parser/proxy.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether the node matches one rule: it passes the rule's selector and the
// Remark expression after it is empty or found in the Remark. An expression
// that does not compile finds nothing. The two names serve the two lists.
bool matchesExcludeRule(const Proxy &node, const std::string &rule);
bool matchesIncludeRule(const Proxy &node, const std::string &rule);

// True when some exclude rule matches the node, or when there are include
// rules and none of them matches it.
bool isNodeFilteredOut(const Proxy &node, const std::vector<std::string> &excludeRules,
                       const std::vector<std::string> &includeRules);

// Removes the filtered-out nodes, keeping the order of the others, and gives
// each kept node the Id 0, 1, 2 ... in list order and the GroupId groupId.
// Logs every node's fate and "Filter done." at the verbose level.
void dropFilteredNodes(std::vector<Proxy> &nodes, const std::vector<std::string> &excludeRules,
                       const std::vector<std::string> &includeRules, int32_t groupId);
