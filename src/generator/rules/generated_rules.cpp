/*
 * Walks the rule sets in order and hands each generated rule to the caller's write callback.
 * Inline sets give one rule made from their text, and the others are normalized and read line by
 * line. A shared count of accepted rules stops the walk across all sets.
 */
#include "generator/rules/generated_rules.h"

#include "common/line_reader.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "generator/rules/ruleset_text.h"

namespace {

bool overLimit(uint32_t limit, uint64_t count)
{
    return limit != 0 && count > limit;
}

// Hands the lines of one expanded rule set to write; false when the limit
// ended the walk.
bool expandRuleset(const std::string &content, const RulesetContent &ruleset, const GeneratedRuleOptions &options,
                   const GeneratedRuleWriter &write, uint64_t &count)
{
    const std::string text = normalizeRuleset(content, ruleset.format);
    LineReader lines(text);
    std::string line;
    GeneratedRule rule;
    rule.ruleset = &ruleset;
    while (lines.next(line)) {
        if (overLimit(options.max_allowed_rules, count))
            return false;
        // Lines are trimmed on both sides before the checks; comments and lines with an unknown
        // rule type are skipped and not counted.
        rule.text = trimWhitespace(line, true, true);
        if (isCommentLine(rule.text) || !beginsWithRuleType(rule.text, *options.rule_types))
            continue;
        rule.text = cutRuleComment(rule.text);
        // Only rules the callback accepts are counted toward the limit.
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
        // With inline_by_fetch_path, an empty fetch path marks the set as inline, but it still
        // needs the "[]" start or it is skipped. Otherwise the "[]" start alone decides, so
        // content "[]FINAL" gives the inline rule "FINAL".
        if (options.inline_by_fetch_path ? ruleset.fetch_path.empty() : bracketed) {
            if (!bracketed)
                continue;
            GeneratedRule rule{content.substr(2), &ruleset, true};
            if (write(rule))
                ++count;
            continue;
        }
        // False means the limit was reached inside this set, which ends the whole walk and not
        // only this set.
        if (!expandRuleset(content, ruleset, options, write, count))
            return;
    }
}
