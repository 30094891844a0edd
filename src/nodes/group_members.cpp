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
        if (matchesNodeRule(parsed, node) && present.insert(node.Remark).second)
            members.push_back(node.Remark);
    }
}

} // namespace

void selectGroupMembers(const std::string &rule, const std::vector<Proxy> &nodes, std::vector<std::string> &members,
                        bool allowLiteral, const WriterOptions &options)
{
    if (allowLiteral && startsWith(rule, "[]")) {
        members.push_back(rule.substr(2));
        return;
    }
    if (startsWith(rule, "script:")) {
        runGroupFilterScript(options.script_runtime.get(), options.script_context.get(), rule, nodes, members,
                             options.settings->script_clean_context, options.may_run_scripts);
        return;
    }
    appendMatchingRemarks(rule, nodes, members);
}

void runGroupFilterScript(ScriptRuntime *runtime, ScriptContext *context, const std::string &rule,
                          const std::vector<Proxy> &nodes, std::vector<std::string> &members, bool cleanContext,
                          bool mayRunScripts)
{
    if (!mayRunScriptStep(mayRunScripts, "Group filter script"))
        return;
    ScriptUse use(runtime, context, cleanContext);
    if (!use.context())
        return;
    const std::string script = fileGet(rule.substr(7), true);
    try {
        const auto filter = loadScriptFunction<ScriptNodeListChooser>(*use.context(), script, "filter");
        members = split(regexTrim(filter(nodes)), "\n");
    } catch (const ScriptException &) {
        reportScriptError(*use.context());
    }
}
