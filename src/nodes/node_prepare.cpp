#include "nodes/node_prepare.h"

#include "common/regex.h"
#include "common/string_utils.h"
#include "nodes/node_match.h"
#include "nodes/node_sort.h"
#include "nodes/script_use.h"
#include "script/script_host.h"
#include "script/script_nodes.h"

#include <algorithm>

namespace {

bool isScriptRule(const RegexRule &rule)
{
    return !rule.script.empty();
}

// The answer of the rule's "rename" or "getEmoji" for the node, or the empty
// text when no script may run, there is no context, or the script fails.
std::string runNodeNamer(const RegexRule &rule, const char *function, const Proxy &node, const WriterOptions &options)
{
    if (!options.may_run_scripts)
        return std::string();
    ScriptUse use(options.script_runtime.get(), options.script_context.get(), options.settings->script_clean_context);
    if (!use.context())
        return std::string();
    const std::string script = loadScriptText(rule.script, true);
    try {
        const auto namer = loadScriptFunction<ScriptNodeNamer>(*use.context(), script, function);
        return namer(node);
    } catch (const ScriptException &) {
        reportScriptError(*use.context());
        return std::string();
    }
}

bool anyScriptRule(const std::vector<RegexRule> &rules)
{
    return std::any_of(rules.begin(), rules.end(), isScriptRule);
}

// A rename or emoji rule with its match read once for every node.
struct ParsedRule
{
    const RegexRule *rule;
    NodeRule match;
};

std::vector<ParsedRule> parseRules(const std::vector<RegexRule> &rules)
{
    std::vector<ParsedRule> parsed;
    parsed.reserve(rules.size());
    for (const RegexRule &rule : rules)
        parsed.push_back({&rule, isScriptRule(rule) ? NodeRule() : parseNodeRule(rule.match)});
    return parsed;
}

void renameNode(Proxy &node, const std::vector<ParsedRule> &rules, const WriterOptions &options)
{
    const std::string original = node.Remark;
    for (const auto &[rule, match] : rules) {
        if (isScriptRule(*rule)) {
            std::string renamed = runNodeNamer(*rule, "rename", node, options);
            if (!renamed.empty())
                node.Remark = std::move(renamed);
            continue;
        }
        // The search first: most rules do not match, and a replacement copies
        // the whole Remark even then.
        if (!match.remainder.empty() && passesSelector(match, node) && regexFind(node.Remark, match.remainderPattern))
            node.Remark = regexReplace(node.Remark, match.remainderPattern, rule->replace);
    }
    if (node.Remark.empty())
        node.Remark = original;
}

std::string emojiRemark(const Proxy &node, const std::vector<ParsedRule> &rules, const WriterOptions &options)
{
    for (const auto &[rule, match] : rules) {
        if (isScriptRule(*rule)) {
            const std::string emoji = runNodeNamer(*rule, "getEmoji", node, options);
            if (!emoji.empty())
                return emoji + " " + node.Remark;
            continue;
        }
        if (!rule->replace.empty() && !match.remainder.empty() && matchesNodeRule(match, node))
            return rule->replace + " " + node.Remark;
    }
    return node.Remark;
}

} // namespace

std::string stripLeadingEmoji(const std::string &remark)
{
    size_t start = 0;
    while (start + 1 < remark.size() && static_cast<unsigned char>(remark[start]) == 0xF0 &&
           static_cast<unsigned char>(remark[start + 1]) == 0x9F)
        start += 4;
    if (start >= remark.size())
        return remark;
    return remark.substr(start);
}

void applyRenameRules(Proxy &node, const std::vector<RegexRule> &rules, const WriterOptions &options)
{
    renameNode(node, parseRules(rules), options);
}

std::string prefixRemarkWithEmoji(const Proxy &node, const std::vector<RegexRule> &rules, const WriterOptions &options)
{
    return emojiRemark(node, parseRules(rules), options);
}

void prepareNodes(std::vector<Proxy> &nodes, const WriterOptions &options)
{
    if (anyScriptRule(options.rename_node) || (options.add_emoji && anyScriptRule(options.emoji_rules)))
        mayRunScriptStep(options.may_run_scripts, "Rename and emoji scripts");
    const std::vector<ParsedRule> renameRules = parseRules(options.rename_node);
    const std::vector<ParsedRule> emojiRules = parseRules(options.emoji_rules);
    for (Proxy &node : nodes) {
        if (options.remove_emoji)
            node.Remark = trim(stripLeadingEmoji(node.Remark), true, true);
        renameNode(node, renameRules, options);
        if (options.add_emoji)
            node.Remark = emojiRemark(node, emojiRules, options);
    }
    sortNodes(nodes, options);
}
