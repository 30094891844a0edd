/*
 * Builds the served rule-list text. writeServedRuleset waits on each rule set's text, turns an
 * inline rule into one line and normalises the rest, then feeds every line to a ServedLines.
 * ServedLines filters and formats each line for the requested type and appends it to the shared
 * output string. The Clash types start from a "payload:" head and fall back to a placeholder item
 * when nothing was appended.
 */
#include "generator/rules/served_ruleset.h"

#include "common/line_reader.h"
#include "common/string_utils.h"
#include "common/utf8_text.h"
#include "generator/clash/yaml_text.h"
#include "generator/rules/ruleset_text.h"

namespace {

bool isClashType(ServedRulesetType type)
{
    return type == ServedRulesetType::ClashDomain || type == ServedRulesetType::ClashIpcidr ||
           type == ServedRulesetType::ClashClassical;
}

// The value field of a rule line: after the first comma, up to the next.
std::string ruleValue(const std::string &line)
{
    // "DOMAIN-SUFFIX,a.test,x" gives "a.test"; with no second comma the value runs to the end of
    // the line.
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    return line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

class ServedLines
{
  public:
    // Holds references, so group and output must outlive the object; every add appends to output.
    ServedLines(ServedRulesetType type, const std::string &group, std::string &output)
        : type_(type), group_(group), output_(output)
    {
    }

    void add(std::string line)
    {
        // The comment is cut before the CR is dropped and before the UTF-8 test, so bad bytes
        // inside a comment do not cost the rule.
        line = cutRuleComment(line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // No YAML reader takes bytes that are not UTF-8, and no client rule
        // holds them: such a line would spoil the whole provider.
        if (isClashType(type_) && !isStrictUtf8(line))
            return;
        switch (type_) {
        case ServedRulesetType::ClashDomain:
        case ServedRulesetType::DomainList:
            if (startsWith(line, "DOMAIN-SUFFIX,"))
                addValue(line, type_ == ServedRulesetType::ClashDomain ? "+." : "");
            else if (startsWith(line, "DOMAIN,"))
                addValue(line, "");
            break;
        case ServedRulesetType::ClashIpcidr:
            if (startsWith(line, "IP-CIDR,") || startsWith(line, "IP-CIDR6,"))
                addValue(line, "");
            break;
        case ServedRulesetType::SurgeList:
            if (beginsWithRuleType(line, surge3RuleTypes))
                output_ += line + "\n";
            break;
        case ServedRulesetType::QuantumultX:
            if (beginsWithRuleType(line, quantumultRuleTypes)) {
                // The first eight characters, "IP-CIDR6", are renamed IP6-CIDR before the group is
                // added.
                if (startsWith(line, "IP-CIDR6"))
                    line.replace(0, 8, "IP6-CIDR");
                appendRuleGroup(line, group_, true);
                output_ += line + "\n";
            }
            break;
        case ServedRulesetType::ClashClassical:
            if (beginsWithRuleType(line, clashRuleTypes))
                output_ += "  - " + yamlSequenceItemText(line) + "\n";
            break;
        }
    }

  private:
    void addValue(const std::string &line, const char *valuePrefix)
    {
        if (type_ == ServedRulesetType::DomainList)
            output_ += ruleValue(line) + "\n";
        else
            output_ += "  - " + yamlSingleQuotedText(valuePrefix + ruleValue(line)) + "\n";
    }

    const ServedRulesetType type_;
    const std::string &group_;
    std::string &output_;
};

// An inline rule with its last keyword as the client's profile writes it.
std::string inlineRule(const std::string &text, ServedRulesetType type)
{
    // Drops the "[]". For the Clash types a rule starting with FINAL keeps its fields after the
    // renamed keyword; for the other types only a bare MATCH is renamed. The result still passes
    // through ServedLines::add, so its keyword must suit the type.
    std::string rule = text.substr(2);
    if (isClashType(type) && startsWith(rule, "FINAL"))
        rule.replace(0, 5, "MATCH");
    else if (!isClashType(type) && rule == "MATCH")
        rule = "FINAL";
    return rule;
}

const char *placeholder(ServedRulesetType type)
{
    // Only the Clash types reach this, since writeServedRuleset calls it only for them;
    // ClashClassical takes the default.
    switch (type) {
    case ServedRulesetType::ClashDomain:
        return "  - '--placeholder--'";
    case ServedRulesetType::ClashIpcidr:
        return "  - '0.0.0.0/32'";
    default:
        return "  - 'DOMAIN,--placeholder--'";
    }
}

} // namespace

bool isServedRulesetType(int32_t type)
{
    return type >= 1 && type <= 6;
}

bool writeServedRuleset(const std::vector<RulesetContent> &rulesets, ServedRulesetType type, const std::string &group,
                        std::string &output)
{
    const std::string head = isClashType(type) ? "payload:\n" : "";
    output = head;
    ServedLines lines(type, group, output);
    // Set by an inline rule or by any non-empty normalised text, even when ServedLines then drops
    // every line.
    bool anyText = false;
    for (const RulesetContent &ruleset : rulesets) {
        const std::string &text = ruleset.text.get();
        // Only a record with no fetch_path counts as inline; a downloaded text beginning with "[]"
        // is normalised like any other.
        if (ruleset.fetch_path.empty() && startsWith(text, "[]")) {
            anyText = true;
            lines.add(inlineRule(text, type));
            continue;
        }
        const std::string neutral = normalizeRuleset(text, ruleset.format);
        anyText = anyText || !neutral.empty();
        LineReader reader(neutral);
        std::string line;
        while (reader.next(line))
            lines.add(line);
    }
    if (!anyText) {
        output.clear();
        return false;
    }
    // If output still equals the head, no line was appended.
    if (isClashType(type) && output == head)
        output += placeholder(type);
    return true;
}
