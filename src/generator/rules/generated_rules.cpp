#include "generator/rules/generated_rules.h"

#include "common/log.h"
#include "common/string_utils.h"
#include "generator/rules/ruleset_text.h"

namespace {

bool overLimit(uint32_t limit, uint64_t count)
{
    return limit != 0 && count > limit;
}

bool isCommentLine(const std::string &line)
{
    return line.empty() || line[0] == '#' || line[0] == ';' || startsWith(line, "//");
}

// Hands the lines of one expanded rule set to write; false when the limit
// ended the walk.
bool expandRuleset(const std::string &content, const RulesetContent &ruleset, const GeneratedRuleOptions &options,
                   const GeneratedRuleWriter &write, uint64_t &count)
{
    const std::string lines = normalizeRuleset(content, ruleset.format);
    const char separator = lines.find('\n') != std::string::npos ? '\n' : '\r';
    GeneratedRule rule;
    rule.ruleset = &ruleset;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find(separator, start);
        if (end == std::string::npos)
            end = lines.size();
        if (overLimit(options.max_allowed_rules, count))
            return false;
        rule.text = trimWhitespace(lines.substr(start, end - start), true, true);
        start = end + 1;
        if (isCommentLine(rule.text) || !beginsWithRuleType(rule.text, *options.rule_types))
            continue;
        const size_t comment = rule.text.find("//");
        if (comment != std::string::npos)
            rule.text = trimWhitespace(rule.text.substr(0, comment), false, true);
        if (write(rule))
            ++count;
    }
    return true;
}

} // namespace

void forEachGeneratedRule(const std::vector<RulesetContent> &rulesets, const GeneratedRuleOptions &options,
                          const GeneratedRuleWriter &write)
{
    uint64_t count = 0;
    for (const RulesetContent &ruleset : rulesets) {
        if (overLimit(options.max_allowed_rules, count))
            return;
        if (options.expand && !options.expand(ruleset))
            continue;
        const std::string &content = ruleset.text.get();
        if (content.empty()) {
            logMessage(0, "Failed to fetch ruleset or ruleset is empty: '" + ruleset.fetch_path + "'!",
                       LOG_LEVEL_WARNING);
            continue;
        }
        const bool bracketed = startsWith(content, "[]");
        if (options.inline_by_fetch_path ? ruleset.fetch_path.empty() : bracketed) {
            if (!bracketed)
                continue;
            GeneratedRule rule{content.substr(2), &ruleset, true};
            if (write(rule))
                ++count;
            continue;
        }
        if (!expandRuleset(content, ruleset, options, write, count))
            return;
    }
}
