#include "generator/rules/clash_rules.h"

#include "common/string_utils.h"
#include "generator/clash/yaml_text.h"
#include "generator/rules/generated_rules.h"
#include "generator/rules/ruleset_text.h"

namespace {

void appendItem(std::string &text, const std::string &rule)
{
    text += " - ";
    text += yamlSequenceItemText(rule);
    text += '\n';
}

void appendBaseRules(std::string &text, const YAML::Node &rules)
{
    for (const YAML::Node &item : rules) {
        if (!item.IsDefined() || item.IsNull()) {
            // Written as it was: an item that reads back as null again.
            text += " - \n";
            continue;
        }
        appendItem(text, item.as<std::string>());
    }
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
    if (!overwriteOriginalRules && reader[key])
        appendBaseRules(text, reader[key]);
    if (base.IsMap())
        base.remove(key);

    GeneratedRuleOptions options;
    options.rule_types = &clashRuleTypes;
    options.max_allowed_rules = maxAllowedRules;
    forEachGeneratedRule(rulesets, options, [&text](GeneratedRule &rule) {
        if (rule.is_inline && startsWith(rule.text, "FINAL"))
            rule.text.replace(0, 5, "MATCH");
        appendItem(text, clashRuleWithGroup(std::move(rule.text), rule.ruleset->group));
        return true;
    });
    return text;
}

std::string clashRuleWithGroup(std::string rule, const std::string &group)
{
    rule += ',';
    rule += group;
    return hasThreeCommas(rule) ? reorderRuleFields(rule) : rule;
}
