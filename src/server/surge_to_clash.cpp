/*
 * Converts a Surge configuration, named by the "link" query argument, into a Clash profile.
 * SurgeConfToClash renders the Clash base configuration and parses the Surge document as INI with
 * bare lines kept, requiring [Proxy], [Proxy Group] and [Rule]. It turns the supported groups into
 * Clash groups and collects their "policy-path" links as extra node sources, downloads nodes from
 * the link and those sources, and writes them with fillClashYaml. It then adds select groups for
 * direct and reject policies and converts the rules, expanding RULE-SET lines by downloading their
 * lists. A Conversion record carries the settings, access flags, subscription proxy and the rule
 * list shared by the rule steps.
 */
#include "server/surge_to_clash.h"

#include "common/ini_document.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/settings.h"
#include "generator/clash/clash_writer.h"
#include "generator/clash/yaml_emit.h"
#include "generator/rules/ruleset_text.h"
#include "net/download_cache.h"
#include "net/file_fetch.h"
#include "nodes/node_intake.h"
#include "server/source_access.h"
#include "server/sub_arguments.h"
#include "server/sub_output.h"
#include "server/sub_settings.h"

#include <yaml-cpp/yaml.h>

#include <vector>

namespace {

// A group whose first field is not one of these is left out of the profile.
const std::vector<std::string> clashGroupTypes = {"select", "url-test", "fallback", "load-balance"};

// What one conversion reads besides the Surge document.
struct Conversion
{
    // Refers to the snapshot that SurgeConfToClash holds for the whole conversion.
    const PreferenceSettings &settings;
    SourceAccess access;
    // Proxy of the node and rule-set downloads.
    std::string subscriptionProxy;
    // Rules in output order; expandedRuleSets counts the RULE-SET downloads against
    // max_allowed_rulesets.
    std::vector<std::string> rules;
    size_t expandedRuleSets = 0;
};

// The value of a group option field: the text after its first "=", or the
// whole field without one, blanks trimmed.
std::string optionValue(const std::string &field)
{
    // "interval = 600" gives "600"; a field without "=", such as "url", is returned whole after
    // trimming.
    const size_t equals = field.find('=');
    return trim(equals == std::string::npos ? field : field.substr(equals + 1), true, true);
}

// The group of one "Proxy Group" item; false for an empty value or a type
// Clash does not share. "policy-path" values go to sources.
bool convertGroup(const std::string &name, const std::string &value, YAML::Node &group,
                  std::vector<std::string> &sources)
{
    const std::vector<std::string> fields = split(value, ",");
    // Example: "select,A,B" gives type select with members A and B.
    if (fields.empty() || !contains(clashGroupTypes, fields[0]))
        return false;
    group["name"] = name;
    group["type"] = fields[0];
    // Prefixes are tested in order (url, interval, policy-path); any other field becomes a member,
    // trimmed.
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string &field = fields[i];
        if (startsWith(field, "url"))
            group["url"] = optionValue(field);
        else if (startsWith(field, "interval"))
            group["interval"] = optionValue(field);
        else if (startsWith(field, "policy-path"))
            sources.push_back(optionValue(field));
        else
            group["proxies"].push_back(trim(field, true, true));
    }
    return true;
}

// A one-member select group gives a Surge direct or reject policy a name that Clash groups and
// rules can refer to.
YAML::Node policyGroup(const std::string &name, const std::string &member)
{
    YAML::Node group;
    group["name"] = name;
    group["type"] = "select";
    group["proxies"].push_back(member);
    return group;
}

// The Clash select groups of the "direct" and "reject" policies of [Proxy]
// (lines without "=" name none).
void addPolicyGroups(IniDocument &surge, YAML::Node groups)
{
    // groups is a yaml-cpp node handle, so pushes through the copy reach the document's group
    // list.
    IniItems items;
    surge.getSectionItems("Proxy", items);
    for (const auto &[name, value] : items) {
        const std::vector<std::string> fields = split(value, ",");
        // Bare lines carry no policy name and are skipped.
        if (name == iniNoName || fields.empty())
            continue;
        // The policy is matched exactly, after trimming.
        const std::string policy = trim(fields[0], true, true);
        if (policy == "direct")
            groups.push_back(policyGroup(name, "DIRECT"));
        else if (policy == "reject" || policy == "reject-tinygif")
            groups.push_back(policyGroup(name, "REJECT"));
    }
}

// Appends the Clash rules of the list a "RULE-SET,link,policy" line names,
// each given the policy. Lines of another shape, lists beyond the
// configured number of rule sets and lists that cannot be downloaded add
// nothing.
void expandRuleSet(const std::string &line, Conversion &conversion)
{
    const std::vector<std::string> fields = split(line, ",");
    // A line with a fourth field, such as "RULE-SET,link,Proxy,no-resolve", has 4 fields and is
    // skipped.
    if (fields.size() != 3)
        return;
    // Each list is a download of its own: a configuration names no more of
    // them than the service loads rule sets.
    const size_t limit = conversion.settings.max_allowed_rulesets;
    if (limit != 0 && conversion.expandedRuleSets >= limit) {
        logMessage(0, "Rule set '" + fields[1] + "' skipped: more than " + std::to_string(limit) + " rule sets.",
                   LOG_LEVEL_WARNING);
        return;
    }
    // The count rises before the download, so a list that fails to download still uses up one of
    // the allowed rule sets.
    ++conversion.expandedRuleSets;
    const std::string list = fetchUrl(fields[1], conversion.subscriptionProxy, conversion.settings.cache_ruleset,
                                      nullptr, nullptr, conversion.access.public_addresses_only);
    LineReader reader(list);
    std::string rule;
    while (reader.next(rule)) {
        // CRLF line ends are reduced to LF.
        if (!rule.empty() && rule.back() == '\r')
            rule.pop_back();
        // Comment lines and rule types Clash does not know are skipped.
        if (isCommentLine(rule) || !beginsWithRuleType(rule, clashRuleTypes))
            continue;
        // The rule is given the policy in place before it is stored.
        appendRuleGroup(rule, fields[2], false);
        conversion.rules.push_back(rule);
    }
}

// The rules of the bare lines of [Rule] that Clash understands, up to the
// configured number of rules.
void convertRules(IniDocument &surge, Conversion &conversion)
{
    IniItems items;
    surge.getSectionItems("Rule", items);
    // Only bare lines are rules; keyed items in [Rule] are ignored.
    const auto [first, last] = items.equal_range(iniNoName);
    for (auto item = first; item != last; ++item) {
        const std::string &line = item->second;
        // RULE-SET lines are caught before the type test, so they are expanded rather than copied.
        if (startsWith(line, "RULE-SET"))
            expandRuleSet(line, conversion);
        else if (beginsWithRuleType(line, clashRuleTypes))
            conversion.rules.push_back(line);
    }
    // The limit applies after expansion: with a limit of 100, 30 plain rules followed by 200
    // expanded ones keep the first 100 in order.
    const size_t limit = conversion.settings.max_allowed_rules;
    if (limit != 0 && conversion.rules.size() > limit) {
        logMessage(0, "Rules beyond the first " + std::to_string(limit) + " left out.", LOG_LEVEL_WARNING);
        conversion.rules.resize(limit);
    }
}

// The nodes of every source, in order; false, with errorBody set, when a
// source fails without skip_failed_links or no node is found.
bool collectNodes(const std::vector<std::string> &sources, const ServerRequest &request, const Conversion &conversion,
                  std::vector<Proxy> &nodes, std::string &errorBody)
{
    // Fresh intake options: no remark filters or scripts are set here.
    IntakeOptions intake;
    intake.proxy = conversion.subscriptionProxy;
    intake.trusted = conversion.access.trusted;
    intake.public_addresses_only = conversion.access.public_addresses_only;
    intake.client_headers = forwardedClientHeaders(request.headers);
    intake.cache_subscription = conversion.settings.cache_subscription;
    for (const std::string &source : sources) {
        logMessage(0, "Fetching node data from url '" + source + "'.", LOG_LEVEL_INFO);
        // A return of 0 counts as success, and the next source is tried.
        if (collectNodesFromLink(source, nodes, 0, intake) == 0)
            continue;
        const std::string failure = "The following link doesn't contain any valid node info: " + source;
        // With skip_failed_links, a failed source is only logged.
        if (!conversion.settings.skip_failed_links) {
            errorBody = failure;
            return false;
        }
        logMessage(0, failure, LOG_LEVEL_WARNING);
    }
    // Even when every failure was skipped, an empty node list ends the conversion.
    if (nodes.empty()) {
        errorBody = "No nodes were found!";
        return false;
    }
    return true;
}

// Only settings-level flags; no query argument affects this conversion's writer.
WriterOptions writerOptionsOf(const PreferenceSettings &settings)
{
    WriterOptions writer;
    writer.sort_flag = settings.sort_flag;
    writer.filter_deprecated_nodes = settings.filter_deprecated_nodes;
    writer.clash_use_new_field_name = settings.clash_use_new_field_name;
    writer.udp_flag = settings.udp_flag;
    writer.tcp_fast_open_flag = settings.tcp_fast_open_flag;
    writer.skip_cert_verify_flag = settings.skip_cert_verify_flag;
    writer.tls13_flag = settings.tls13_flag;
    writer.clash_proxies_style = settings.clash_proxies_style;
    return writer;
}

} // namespace

std::string SurgeConfToClash(ServerRequest &request, ServerResponse &response)
{
    // The snapshot stays alive for the whole call, which conversion.settings relies on.
    const PreferenceSnapshot settings = currentPreferences();
    std::string link, error;
    // The "link" argument, with default_url as its fallback; a failure answers 400.
    if (!readShortcutLink(request.query, "link", settings->default_url, link, error))
        return answerWithStatus(response, 400, error);
    logMessage(0, "SurgeConfToClash called with url '" + link + "'.", LOG_LEVEL_INFO);

    Conversion conversion{*settings, {}, resolveProxySetting(settings->proxy_subscription), {}, 0};
    // Trust depends only on api_mode, not on the request.
    conversion.access.trusted = !settings->api_mode;
    conversion.access.public_addresses_only = needsPublicAddresses(conversion.access.trusted, *settings);
    // An untrusted request naming a local file is refused before anything is fetched.
    if (!conversion.access.trusted && namesLocalFile(link))
        return refuseLocalFile(response);
    const bool newNames = settings->clash_use_new_field_name;

    template_args variables;
    variables.global_map = settings->template_globals;
    variables.request_map = {{"target", "clash"}, {"url", link}};
    variables.local_map = {{"clash.new_field_name", newNames ? "true" : "false"}};
    const std::string configProxy = resolveProxySetting(settings->proxy_config);
    std::string base, errorBody;
    // A base that fails to render answers 400 with the bounded error text.
    if (!renderBaseConfig(settings->clash_rule_base, configProxy, *settings, variables, base, errorBody))
        return answerWithStatus(response, 400, errorBody);
    // yaml-cpp throws on a malformed base.
    YAML::Node document = YAML::Load(base);

    IniDocument surge;
    // Needed so that [Rule] lines without "=" become bare items for convertRules.
    surge.keepBareLines = true;
    // A nonzero result from parse means failure.
    if (surge.parse(
            fetchFileSync(link, configProxy, settings->cache_config, conversion.access.public_addresses_only)) != 0) {
        const std::string failure = "Parsing Surge config failed! Reason: " + surge.lastErrorText();
        logMessage(0, failure, LOG_LEVEL_ERROR);
        return answerWithStatus(response, 400, failure);
    }
    // All three sections must exist, even when empty.
    for (const char *section : {"Proxy", "Proxy Group", "Rule"}) {
        if (surge.sections.count(section) == 0) {
            const std::string failure = "Incomplete surge config! Missing critical sections!";
            logMessage(0, failure, LOG_LEVEL_ERROR);
            return answerWithStatus(response, 400, failure);
        }
    }

    // The key follows the field-name style, the same choice as the rules key below; groups is a
    // handle into the document.
    YAML::Node groups = document[newNames ? "proxy-groups" : "Proxy Group"];
    // The link itself is the first source, so its nodes come first.
    std::vector<std::string> sources = {link};
    IniItems items;
    surge.getSectionItems("Proxy Group", items);
    for (const auto &[name, value] : items) {
        YAML::Node group;
        // A line without "=" names no group.
        if (name != iniNoName && convertGroup(name, value, group, sources))
            groups.push_back(group);
    }

    std::vector<Proxy> nodes;
    // Nodes are collected only after the groups, because the policy-path sources come from them.
    if (!collectNodes(sources, request, conversion, nodes, errorBody))
        return answerWithStatus(response, 400, errorBody);
    fillClashYaml(nodes, document, {}, false, writerOptionsOf(*settings));
    // Policy groups go into the same list, after the converted groups.
    addPolicyGroups(surge, groups);
    convertRules(surge, conversion);
    // The converted rules replace whatever the base held under that key.
    document[newNames ? "rules" : "Rule"] = conversion.rules;

    // The header is in whole hours: 86400 seconds gives 24, and anything under 3600 gives 0.
    response.headers.emplace("profile-update-interval", std::to_string(settings->config_update_interval / 3600));
    logMessage(0, "Conversion completed.", LOG_LEVEL_INFO);
    return emitYaml(document);
}
