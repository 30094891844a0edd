/*
 * Builds a Clash profile's rules section as raw text. It writes a header with the key
 * newFieldNames picks, then the base's own rules unless overwriteOriginalRules is set, then each
 * ruleset's rules with its group attached. The key is removed from base, so afterwards these rules
 * live only in the text. Every item goes through yamlSequenceItemText. Generation stops once the
 * count of generated rules passes maxAllowedRules, where 0 means no limit, and base rules are not
 * counted.
 */
#include "generator/clash_rules.h"

#include "common/log.h"
#include "common/string_utils.h"
#include "generator/ruleset_text.h"
#include "generator/yaml_text.h"

namespace {

void appendItem(std::string &text, const std::string &rule)
{
    text += " - ";
    text += yamlSequenceItemText(rule);
    text += '\n';
}

// A generated rule: the group appended and moved in front of the options.
void appendRule(std::string &text, std::string rule, const std::string &group)
{
    rule += ",";
    rule += group;
    if (hasThreeCommas(rule))
        rule = reorderRuleFields(rule);
    appendItem(text, rule);
}

bool overLimit(uint32_t limit, uint64_t count)
{
    return limit != 0 && count > limit;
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

    uint64_t count = 0;
    for (const RulesetContent &ruleset : rulesets) {
        if (overLimit(maxAllowedRules, count))
            break;
        const std::string &content = ruleset.text.get();
        if (content.empty()) {
            logMessage(0, "Failed to fetch ruleset or ruleset is empty: '" + ruleset.fetch_path + "'!",
                       LOG_LEVEL_WARNING);
            continue;
        }
        // A content beginning with "[]" is one literal rule, not a list, so "[]FINAL" becomes
        // "MATCH,group" and counts as a single rule.
        if (startsWith(content, "[]")) {
            std::string rule = content.substr(2);
            if (startsWith(rule, "FINAL"))
                rule.replace(0, 5, "MATCH");
            appendRule(text, rule, ruleset.group);
            ++count;
            continue;
        }
        const std::string lines = normalizeRuleset(content, ruleset.format);
        // Lines split on '\n' when the text holds one, else on '\r', so a text with only carriage
        // returns still splits.
        const char separator = lines.find('\n') != std::string::npos ? '\n' : '\r';
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find(separator, start);
            if (end == std::string::npos)
                end = lines.size();
            // The limit is checked before each line and returns at once, ending the whole build
            // and not just this ruleset.
            if (overLimit(maxAllowedRules, count))
                return text;
            std::string line = trimWhitespace(lines.substr(start, end - start), true, true);
            start = end + 1;
            if (line.empty() || line[0] == '#' || line[0] == ';' || startsWith(line, "//"))
                continue;
            if (!beginsWithRuleType(line, clashRuleTypes))
                continue;
            // A trailing "//" comment is cut off, and the blanks left before it are trimmed.
            const size_t comment = line.find("//");
            if (comment != std::string::npos)
                line = trimWhitespace(line.substr(0, comment), false, true);
            appendRule(text, line, ruleset.group);
            ++count;
        }
    }
    return text;
}
