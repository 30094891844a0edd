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
std::string runNodeNamer(const RegexRule &rule, const char *function, const Proxy &node, const NodeOptions &options)
{
    if (!options.scripts.may_run_scripts)
        return std::string();
    ScriptUse use(options.scripts);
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

// The rules that can change a Remark, read once. Regular-expression rules
// with an empty expression change nothing, nor do emoji rules without an
// emoji, and are left out.
std::vector<ParsedRule> parseRules(const std::vector<RegexRule> &rules, bool needsReplace)
{
    std::vector<ParsedRule> parsed;
    parsed.reserve(rules.size());
    for (const RegexRule &rule : rules) {
        if (isScriptRule(rule)) {
            parsed.push_back({&rule, NodeRule()});
            continue;
        }
        if (needsReplace && rule.replace.empty())
            continue;
        NodeRule match = parseNodeRule(rule.match);
        if (!match.remainder.empty())
            parsed.push_back({&rule, std::move(match)});
    }
    return parsed;
}

std::vector<ParsedRule> parseRenameRules(const std::vector<RegexRule> &rules)
{
    return parseRules(rules, false);
}

std::vector<ParsedRule> parseEmojiRules(const std::vector<RegexRule> &rules)
{
    return parseRules(rules, true);
}

// Texts renameNode keeps from node to node, so that their room is reused.
struct RenameBuffers
{
    std::string original;
    std::string renamed;
};

void renameNode(Proxy &node, const std::vector<ParsedRule> &rules, const NodeOptions &options, RenameBuffers &buffers)
{
    // Only kept once a rule changes the Remark: most nodes match few rules.
    bool changed = false;
    auto keepOriginal = [&] {
        if (!changed)
            buffers.original.assign(node.Remark);
        changed = true;
    };
    for (const auto &[rule, match] : rules) {
        if (isScriptRule(*rule)) {
            std::string renamed = runNodeNamer(*rule, "rename", node, options);
            if (!renamed.empty()) {
                keepOriginal();
                node.Remark = std::move(renamed);
            }
            continue;
        }
        if (passesSelector(match, node) &&
            regexReplaceInto(node.Remark, match.remainderPattern, rule->replace, buffers.renamed)) {
            keepOriginal();
            node.Remark.swap(buffers.renamed);
        }
    }
    if (changed && node.Remark.empty())
        node.Remark = buffers.original;
}

// The emoji of the first rule that yields one, or the empty text.
std::string emojiOf(const Proxy &node, const std::vector<ParsedRule> &rules, const NodeOptions &options)
{
    for (const auto &[rule, match] : rules) {
        if (isScriptRule(*rule)) {
            std::string emoji = runNodeNamer(*rule, "getEmoji", node, options);
            if (!emoji.empty())
                return emoji;
            continue;
        }
        if (ruleSelectsNode(match, node))
            return rule->replace;
    }
    return std::string();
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

void applyRenameRules(Proxy &node, const std::vector<RegexRule> &rules, const NodeOptions &options)
{
    RenameBuffers buffers;
    renameNode(node, parseRenameRules(rules), options, buffers);
}

std::string prefixRemarkWithEmoji(const Proxy &node, const std::vector<RegexRule> &rules, const NodeOptions &options)
{
    const std::string emoji = emojiOf(node, parseEmojiRules(rules), options);
    return emoji.empty() ? node.Remark : emoji + " " + node.Remark;
}

void prepareNodes(std::vector<Proxy> &nodes, const NodeOptions &options)
{
    if (anyScriptRule(options.rename_node) || (options.add_emoji && anyScriptRule(options.emoji_rules)))
        mayRunScriptStep(options.scripts.may_run_scripts, "Rename and emoji scripts");
    const std::vector<ParsedRule> renameRules = parseRenameRules(options.rename_node);
    const std::vector<ParsedRule> emojiRules = parseEmojiRules(options.emoji_rules);
    RenameBuffers buffers;
    for (Proxy &node : nodes) {
        if (options.remove_emoji)
            node.Remark = trim(stripLeadingEmoji(node.Remark), true, true);
        renameNode(node, renameRules, options, buffers);
        if (options.add_emoji) {
            const std::string emoji = emojiOf(node, emojiRules, options);
            if (!emoji.empty())
                node.Remark.insert(0, 1, ' ').insert(0, emoji);
        }
    }
    sortNodes(nodes, options);
}
