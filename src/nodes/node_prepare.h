// The last pass over a conversion's merged node list before a writer gets
// it: leading emoji removed, rename rules applied and an emoji put in front
// of each Remark, then the sort (node_sort.h). Only Remarks and the order
// change; no node is added or removed. Runs on the request's thread.
#pragma once

#include "nodes/node_options.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// For each node in order: with remove_emoji, Remark becomes the blank-trimmed
// stripLeadingEmoji(Remark); then the rename rules; then, with add_emoji,
// prefixRemarkWithEmoji. Then sortNodes. A script rule's text ("path:" files
// read within the working directory) is evaluated anew for every node, in a
// context of its own when the scripts ask for a clean one, else in the
// request's shared pair; without a context it is passed over. When the
// request may not run scripts, script rules are skipped with one warning.
// Script failures are reported to the error stream and the rule is passed
// over; only failing to create a script runtime of its own reaches the
// caller, with the list done up to that node.
void prepareNodes(std::vector<Proxy> &nodes, const NodeOptions &options);

// The remark without its leading four-byte emoji (each sequence starting with
// the bytes F0 9F), or the remark unchanged when nothing else would be left.
std::string stripLeadingEmoji(const std::string &remark);

// Applies the rules in order to the node's Remark. A regular-expression rule
// whose selector passes replaces every match of the expression after it
// (an empty expression changes nothing); a script rule's non-empty "rename"
// answer becomes the Remark. An empty Remark after the last rule is set back
// to the one from before the rules. Script rules run as in prepareNodes, but
// are passed over without a warning when the request may not run scripts.
void applyRenameRules(Proxy &node, const std::vector<RegexRule> &rules, const NodeOptions &options);

// The Remark with the emoji of the first rule that yields one, and a blank,
// in front of it; the Remark unchanged when none does. A regular-expression
// rule yields its non-empty replace when its selector passes and the
// non-empty expression after it finds the Remark; a script rule yields a
// non-empty answer of "getEmoji" (script rules as in applyRenameRules).
std::string prefixRemarkWithEmoji(const Proxy &node, const std::vector<RegexRule> &rules, const NodeOptions &options);
