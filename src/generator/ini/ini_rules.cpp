/*
 * Turns the loaded rule sets into lines of one client's rule section. ruleClient maps the client
 * code to section names, a keyword list and client flags. appendIniRules makes the rule section
 * current, optionally empties it and the remote section, then walks the rules with
 * forEachGeneratedRule. Before expanding a rule set, the walk asks RulesetLinks whether a link
 * line replaces its rules. Remote-section lines are added to the document at once, while
 * "RULE-SET," lines and rule lines wait in ruleLines and are added only after the walk, so they
 * follow the section's existing lines.
 */
#include "generator/ini/ini_rules.h"

#include "common/base64.h"
#include "common/file.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "generator/rules/generated_rules.h"
#include "generator/rules/ruleset_text.h"

namespace {

// What a client code selects.
struct RuleClient
{
    // Section that receives the rule lines and "RULE-SET," lines; it is also made the document's
    // current section.
    std::string ruleSection;
    // Where lines that make the client fetch a rule set go; empty for
    // clients that take none.
    std::string remoteSection;
    // Passed to the walk as rule_types; it points at one of the shared keyword lists rather than
    // holding a copy.
    const std::vector<std::string> *ruleTypes = nullptr;
    // At most one of these flags is set: Quantumult X, Quantumult, Loon or Surge 3 and later.
    // Mellow, Surfboard and Surge 2 leave all four false.
    bool quantumultX = false;
    bool quantumult = false;
    bool loon = false;
    bool surge3 = false;
};

// Starts from the Surge 2 defaults (section "Rule", surge2 keywords) and overrides them per
// client. Any code that is not a named client falls to default, e.g. 4 is at least 3 and selects
// the Surge 3 list, while 2 keeps Surge 2.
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
        // Only this flag lets RulesetLinks write "RULE-SET," lines.
        if (clientCode >= 3) {
            client.ruleTypes = &surge3RuleTypes;
            client.surge3 = true;
        }
        break;
    }
    return client;
}

// The lines that point a client at a rule set instead of its rules.
class RulesetLinks
{
  public:
    // Holds references only, so document, client, prefix and ruleLines must outlive the object, as
    // the locals of appendIniRules do.
    RulesetLinks(IniDocument &document, const RuleClient &client, const std::string &managedPrefix,
                 std::vector<std::string> &ruleLines)
        : document_(document), client_(client), prefix_(managedPrefix), ruleLines_(ruleLines)
    {
    }

    // Writes the rule set's link line, or drops a rule set the client can
    // neither fetch nor read; false when its rules are to be written out.
    bool write(const RulesetContent &ruleset)
    {
        // With no fetch path there is nothing to link to, and false lets the walk write the
        // entry's rules.
        const std::string &path = ruleset.fetch_path;
        if (path.empty())
            return false;
        // A fetchable URL can be handed to the client as is; a local path can reach it only
        // through the service prefix.
        const bool link = isFetchableUrl(path);
        // A Quantumult X-format link goes straight to filter_remote, with force-policy binding it
        // to the group.
        if (client_.quantumultX && ruleset.format == RulesetFormat::Quanx && link) {
            addRemote(path + ", tag=" + ruleset.group + ", force-policy=" + ruleset.group + ", enabled=true");
            return true;
        }
        // Neither a link nor a regular file: returning true stops the walk from expanding it, so
        // nothing is written for it.
        if (!link && !isRegularFile(path))
            return true;
        // With no prefix, a link in another format returns true and is dropped, while a local file
        // returns false and its rules are written inline.
        if (client_.surge3) {
            if (link && ruleset.format == RulesetFormat::Surge) {
                addRuleSetLine(path, ruleset);
                return true;
            }
            if (prefix_.empty())
                return link;
            addRuleSetLine(typeOneLink(ruleset), ruleset);
            return true;
        }
        // With a prefix, any other Quantumult X rule set goes through type=2, which binds its
        // lines to the group, so no force-policy is added.
        if (client_.quantumultX && !prefix_.empty()) {
            addRemote(typeTwoLink(ruleset) + ", tag=" + ruleset.group + ", enabled=true");
            return true;
        }
        // Loon takes links directly but local files only through the type=1 link.
        if (client_.loon && (link || !prefix_.empty())) {
            addRemote((link ? path : typeOneLink(ruleset)) + "," + ruleset.group);
            return true;
        }
        // Every remaining case has its rules written out, e.g. Quantumult, Mellow, Surfboard,
        // Surge 2, or Quantumult X without a prefix.
        return false;
    }

  private:
    // Only the Quantumult X and Loon branches call this, and both have a remote section.
    void addRemote(const std::string &line) { document_.addItem(client_.remoteSection, iniNoName, line); }

    // A "RULE-SET," line goes among the rules but is no rule of its own: it
    // does not count towards the limit.
    void addRuleSetLine(const std::string &link, const RulesetContent &ruleset)
    {
        std::string line = "RULE-SET," + link + "," + ruleset.group;
        // An interval of 0 leaves the option out; 86400 gives ",update-interval=86400".
        if (ruleset.refresh_interval != 0)
            line += ",update-interval=" + std::to_string(ruleset.refresh_interval);
        ruleLines_.push_back(std::move(line));
    }

    // The service's link for the rule set in Surge rule syntax.
    std::string typeOneLink(const RulesetContent &ruleset) const
    {
        // Encodes the configured URL, not fetch_path, with URL-safe Base64.
        return prefix_ + "/getruleset?type=1&url=" + base64UrlEncode(ruleset.configured_url);
    }

    // The service's link for the rule set as Quantumult X lines bound to
    // its group.
    std::string typeTwoLink(const RulesetContent &ruleset) const
    {
        // The group is Base64-encoded too, so commas or blanks in its name cannot break the query.
        return prefix_ + "/getruleset?type=2&url=" + base64UrlEncode(ruleset.configured_url) +
               "&group=" + base64UrlEncode(ruleset.group);
    }

    // All four members are references into appendIniRules' locals.
    IniDocument &document_;
    const RuleClient &client_;
    const std::string &prefix_;
    std::vector<std::string> &ruleLines_;
};

} // namespace

void appendIniRules(IniDocument &document, const std::vector<RulesetContent> &rulesets, int32_t clientCode,
                    bool overwriteOriginalRules, const std::string &managedPrefix, uint32_t maxAllowedRules)
{
    const RuleClient client = ruleClient(clientCode);
    document.currentSection = client.ruleSection;
    if (overwriteOriginalRules) {
        // Emptied before the walk, so the remote lines this call adds survive.
        document.clearSection(client.ruleSection);
        if (!client.remoteSection.empty())
            document.clearSection(client.remoteSection);
    }
    // Rule lines are collected rather than added at once, so they land in order after whatever the
    // section already held.
    std::vector<std::string> ruleLines;
    RulesetLinks links(document, client, managedPrefix, ruleLines);
    GeneratedRuleOptions walk;
    walk.rule_types = client.ruleTypes;
    walk.max_allowed_rules = maxAllowedRules;
    walk.inline_by_fetch_path = true;
    // expand returns true when the rule set's own rules are to be written, so a rule set that was
    // linked or dropped yields no rule lines.
    walk.expand = [&links](const RulesetContent &ruleset) { return !links.write(ruleset); };
    // The Quantumult pair places the group only in front of ",no-resolve", and appendRuleGroup
    // picks that from this flag.
    const bool quantumultPair = client.quantumult || client.quantumultX;
    forEachGeneratedRule(rulesets, walk, [&](GeneratedRule &rule) {
        std::string &line = rule.text;
        // Inline "[]" rules: MATCH becomes FINAL, and after the group is appended any ",,"
        // collapses to one comma.
        if (rule.is_inline) {
            if (line == "MATCH")
                line = "FINAL";
            appendRuleGroup(line, rule.ruleset->group, quantumultPair);
            ruleLines.push_back(replaceAll(std::move(line), ",,", ","));
            return true;
        }
        // Rules from a rule-set text: Quantumult returns false here and collects no line, while
        // Quantumult X renames the keyword. 8 is the length of "IP-CIDR6".
        if (startsWith(line, "IP-CIDR6")) {
            if (client.quantumult)
                return false;
            if (client.quantumultX)
                line.replace(0, 8, "IP6-CIDR");
        }
        appendRuleGroup(line, rule.ruleset->group, quantumultPair);
        ruleLines.push_back(std::move(line));
        return true;
    });
    // Added after the walk, so these lines follow the section's existing lines.
    for (std::string &line : ruleLines)
        document.addItem(client.ruleSection, iniNoName, std::move(line));
}
