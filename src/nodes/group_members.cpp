/*
 * Turns one member rule into group member names: a literal name, the lines a filter script
 * returns, or the Remarks of the nodes a node-matching rule selects. The matching path appends and
 * skips names the list already holds.
 */
#include "nodes/group_members.h"

#include "common/file.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "nodes/node_match.h"
#include "nodes/script_use.h"
#include "script/script_host.h"
#include "script/script_nodes.h"

#include <unordered_set>

namespace {

void appendMatchingRemarks(const std::string &rule, const std::vector<Proxy> &nodes, std::vector<std::string> &members)
{
    // Mirrors members so the duplicate test stays cheap for large groups.
    std::unordered_set<std::string> present(members.begin(), members.end());
    const NodeRule parsed = parseNodeRule(rule);
    for (const Proxy &node : nodes) {
        // insert reports false for a name already present, so a Remark repeated in nodes or added
        // by an earlier rule is appended once.
        if (ruleSelectsNode(parsed, node) && present.insert(node.Remark).second)
            members.push_back(node.Remark);
    }
}

} // namespace

void selectGroupMembers(const std::string &rule, const std::vector<Proxy> &nodes, std::vector<std::string> &members,
                        bool allowLiteral, const NodeOptions &options)
{
    // Without allowLiteral, "[]name" falls through and is read as a matching rule.
    if (allowLiteral && startsWith(rule, "[]")) {
        members.push_back(rule.substr(2));
        return;
    }
    if (startsWith(rule, "script:")) {
        runGroupFilterScript(options.scripts, rule, nodes, members);
        return;
    }
    appendMatchingRemarks(rule, nodes, members);
}

void runGroupFilterScript(const RequestScripts &scripts, const std::string &rule, const std::vector<Proxy> &nodes,
                          std::vector<std::string> &members)
{
    if (!mayRunScriptStep(scripts.may_run_scripts, "Group filter script"))
        return;
    ScriptUse use(scripts);
    if (!use.context())
        return;
    const std::string script = fileGet(rule.substr(7), true);
    try {
        const auto filter = loadScriptFunction<ScriptNodeListChooser>(*use.context(), script, "filter");
        // This assigns rather than appends, so names that earlier rules appended are dropped,
        // while later rules append after the script's lines.
        members = split(regexTrim(filter(nodes)), "\n");
    } catch (const ScriptException &) {
        reportScriptError(*use.context());
    }
}
