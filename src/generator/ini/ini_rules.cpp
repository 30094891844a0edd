#include "generator/ini/ini_rules.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "generator/ruleset_text.h"

namespace {

// What a client code selects.
struct RuleClient
{
    std::string ruleSection;
    // Where lines that make the client fetch a rule set go; empty for
    // clients that take none.
    std::string remoteSection;
    const std::vector<std::string> *ruleTypes = nullptr;
    bool quantumultX = false;
    bool quantumult = false;
    bool loon = false;
    bool surge3 = false;
};

RuleClient ruleClient(int32_t clientCode)
{
    RuleClient client;
    client.ruleSection = "Rule";
    client.ruleTypes = &surge2RuleTypes;
    switch (clientCode) {
    case iniClientMellow:
        client.ruleSection = "RoutingRule";
        break;
    case iniClientQuantumultX:
        client.ruleSection = "filter_local";
        client.remoteSection = "filter_remote";
        client.ruleTypes = &quantumultRuleTypes;
        client.quantumultX = true;
        break;
    case iniClientQuantumult:
        client.ruleSection = "TCP";
        client.ruleTypes = &quantumultRuleTypes;
        client.quantumult = true;
        break;
    case iniClientSurfboard:
        client.ruleTypes = &surfboardRuleTypes;
        break;
    case iniClientLoon:
        client.remoteSection = "Remote Rule";
        client.loon = true;
        break;
    default:
        if (clientCode >= 3) {
            client.ruleTypes = &surge3RuleTypes;
            client.surge3 = true;
        }
        break;
    }
    return client;
}

// The group appended to a rule and put where the client wants it. The
// Quantumult clients keep only a ",no-resolve" after it and drop any other
// fields between the value and the group; the Surge family moves the group
// in front of the options, except in the logical AND, OR and NOT rules,
// whose own commas are not fields.
void appendGroup(std::string &rule, const std::string &group, bool quantumultPair)
{
    rule += ',';
    rule += group;
    if (!hasThreeCommas(rule))
        return;
    if (!quantumultPair) {
        if (!startsWith(rule, "AND") && !startsWith(rule, "OR") && !startsWith(rule, "NOT"))
            rule = reorderRuleFields(rule);
        return;
    }
    const size_t second = rule.find(',', rule.find(',') + 1);
    const size_t last = rule.rfind(',');
    if (rule.compare(second, last - second, ",no-resolve") == 0)
        rule = reorderRuleFields(rule);
    else
        rule.erase(second, last - second);
}

class IniRuleWriter
{
  public:
    IniRuleWriter(IniDocument &document, const RuleClient &client, const std::string &managedPrefix,
                  uint32_t maxAllowedRules)
        : document_(document), client_(client), prefix_(managedPrefix), limit_(maxAllowedRules)
    {
    }

    bool overLimit() const { return limit_ != 0 && count_ > limit_; }

    // Writes what one rule set gives; false once the limit stopped the run.
    bool write(const RulesetContent &ruleset)
    {
        const std::string &path = ruleset.fetch_path;
        if (path.empty())
            return writeInline(ruleset);
        const bool link = isFetchableUrl(path);
        if (client_.quantumultX && ruleset.format == RulesetFormat::Quanx && link) {
            addRemote(path + ", tag=" + ruleset.group + ", force-policy=" + ruleset.group + ", enabled=true");
            return true;
        }
        if (!link && !isRegularFile(path))
            return true;
        if (client_.surge3) {
            if (!link || ruleset.format != RulesetFormat::Surge) {
                if (prefix_.empty())
                    return link ? true : expand(ruleset);
                addRuleSetLine(typeOneLink(ruleset), ruleset);
            } else {
                addRuleSetLine(path, ruleset);
            }
            return true;
        }
        if (client_.quantumultX && !prefix_.empty()) {
            addRemote(typeTwoLink(ruleset) + ", tag=" + ruleset.group + ", enabled=true");
            return true;
        }
        if (client_.loon && (link || !prefix_.empty())) {
            addRemote((link ? path : typeOneLink(ruleset)) + "," + ruleset.group);
            return true;
        }
        return expand(ruleset);
    }

    void finish()
    {
        for (std::string &line : collected_)
            document_.addItem(client_.ruleSection, iniNoName, std::move(line));
    }

  private:
    bool writeInline(const RulesetContent &ruleset)
    {
        const std::string &text = ruleset.text.get();
        // A url that was a format prefix alone has no path and no text.
        if (!startsWith(text, "[]"))
            return reportEmpty(ruleset);
        std::string rule = text.substr(2);
        if (rule == "MATCH")
            rule = "FINAL";
        appendGroup(rule, ruleset.group, client_.quantumult || client_.quantumultX);
        collect(replaceAll(std::move(rule), ",,", ","));
        return true;
    }

    bool expand(const RulesetContent &ruleset)
    {
        const std::string &text = ruleset.text.get();
        if (text.empty())
            return reportEmpty(ruleset);
        const std::string lines = normalizeRuleset(text, ruleset.format);
        const char separator = lines.find('\n') != std::string::npos ? '\n' : '\r';
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find(separator, start);
            if (end == std::string::npos)
                end = lines.size();
            if (overLimit())
                return false;
            std::string line = trimWhitespace(lines.substr(start, end - start), true, true);
            start = end + 1;
            if (line.empty() || line[0] == '#' || line[0] == ';' || startsWith(line, "//"))
                continue;
            if (client_.quantumult && startsWith(line, "IP-CIDR6"))
                continue;
            if (!beginsWithRuleType(line, *client_.ruleTypes))
                continue;
            line = cutRuleComment(line);
            if (client_.quantumultX && startsWith(line, "IP-CIDR6"))
                line.replace(0, 8, "IP6-CIDR");
            appendGroup(line, ruleset.group, client_.quantumult || client_.quantumultX);
            collect(std::move(line));
        }
        return true;
    }

    bool reportEmpty(const RulesetContent &ruleset)
    {
        logMessage(0, "Failed to fetch ruleset or ruleset is empty: '" + ruleset.fetch_path + "'!", LOG_LEVEL_WARNING);
        return true;
    }

    void collect(std::string &&line)
    {
        collected_.push_back(std::move(line));
        ++count_;
    }

    void addRemote(const std::string &line) { document_.addItem(client_.remoteSection, iniNoName, line); }

    // A "RULE-SET," line is not a rule of its own and does not count.
    void addRuleSetLine(const std::string &link, const RulesetContent &ruleset)
    {
        std::string line = "RULE-SET," + link + "," + ruleset.group;
        if (ruleset.refresh_interval != 0)
            line += ",update-interval=" + std::to_string(ruleset.refresh_interval);
        collected_.push_back(std::move(line));
    }

    // The service's link for the rule set in Surge rule syntax.
    std::string typeOneLink(const RulesetContent &ruleset) const
    {
        return prefix_ + "/getruleset?type=1&url=" + base64UrlEncode(ruleset.configured_url);
    }

    // The service's link for the rule set as Quantumult X lines bound to
    // its group.
    std::string typeTwoLink(const RulesetContent &ruleset) const
    {
        return prefix_ + "/getruleset?type=2&url=" + base64UrlEncode(ruleset.configured_url) +
               "&group=" + base64UrlEncode(ruleset.group);
    }

    IniDocument &document_;
    const RuleClient &client_;
    const std::string &prefix_;
    const uint32_t limit_;
    uint64_t count_ = 0;
    std::vector<std::string> collected_;
};

} // namespace

void appendIniRules(IniDocument &document, const std::vector<RulesetContent> &rulesets, int32_t clientCode,
                    bool overwriteOriginalRules, const std::string &managedPrefix, uint32_t maxAllowedRules)
{
    const RuleClient client = ruleClient(clientCode);
    document.currentSection = client.ruleSection;
    if (overwriteOriginalRules) {
        document.clearSection(client.ruleSection);
        if (!client.remoteSection.empty())
            document.clearSection(client.remoteSection);
    }
    IniRuleWriter writer(document, client, managedPrefix, maxAllowedRules);
    for (const RulesetContent &ruleset : rulesets) {
        if (writer.overLimit() || !writer.write(ruleset))
            break;
    }
    writer.finish();
}

std::string cutRuleComment(const std::string &line)
{
    size_t position = line.find("//");
    while (position != std::string::npos && position != 0 && line[position - 1] != ' ' && line[position - 1] != '\t')
        position = line.find("//", position + 1);
    if (position == std::string::npos)
        return line;
    return trimWhitespace(line.substr(0, position), false, true);
}
