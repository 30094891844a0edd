#include "generator/rules/clash_rules.h"

#include "common/string_utils.h"
#include "common/utf8_text.h"
#include "generator/clash/yaml_text.h"
#include "generator/rules/base_rules.h"
#include "generator/rules/generated_rules.h"
#include "generator/rules/ruleset_text.h"

namespace {

void appendItem(std::string &text, const std::string &rule)
{
    // No YAML reader takes bytes that are not UTF-8: such a rule, from a
    // downloaded rule set or the base, would spoil the whole profile.
    if (!isStrictUtf8(rule))
        return;
    text += " - ";
    text += yamlSequenceItemText(rule);
    text += '\n';
}

} // namespace

std::string buildClashRulesText(YAML::Node &base, const std::vector<RulesetContent> &rulesets,
                                bool overwriteOriginalRules, bool newFieldNames, uint32_t maxAllowedRules)
{
    const std::string key = newFieldNames ? "rules" : "Rule";
    std::string text = "\n" + key + ":\n";
    // Read through a const handle: the other one would turn an empty base
    // into a map.
    const YAML::Node &reader = base;
    if (!overwriteOriginalRules) {
        for (const std::string &rule : baseRuleTexts(reader[key]))
            appendItem(text, rule);
    }
    if (base.IsMap())
        base.remove(key);

    GeneratedRuleOptions options;
    options.rule_types = &clashRuleTypes;
    options.max_allowed_rules = maxAllowedRules;
    forEachGeneratedRule(rulesets, options, [&text](GeneratedRule &rule) {
        if (rule.is_inline && startsWith(rule.text, "FINAL"))
            rule.text.replace(0, 5, "MATCH");
        appendRuleGroup(rule.text, rule.ruleset->group, false);
        appendItem(text, rule.text);
        return true;
    });
    return text;
}
