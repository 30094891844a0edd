/*
 * Builds the settings of one conversion request. buildRequestSettings starts from the preference
 * record's groups, rule sets, bases, filters and update values, lets fillWriterOptions derive the
 * writer flags, then takes either an external configuration or, for rule-based targets, the
 * query's groups and rule sets. It finishes with rule-set loading, emoji, rename, include and
 * exclude filters, scripts and intake options, in that order. Query arguments win over the
 * external configuration's emoji switches, which win over the settings. For untrusted requests,
 * request-supplied scripts and local rule sets are removed before any step could run or read them.
 */
#include "server/sub_settings.h"

#include "common/file.h"
#include "common/log.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/config_lines.h"
#include "config/ruleset_reload.h"
#include "generator/rules/ruleset_loading.h"
#include "server/source_access.h"
#include "server/sub_external_config.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// An Undef argument falls back to the setting; otherwise only True gives true, so flagOr(False,
// true) returns false.
bool flagOr(TriState argument, bool setting)
{
    return argument == TriState::Undef ? setting : argument == TriState::True;
}

// The result is Undef only when both the argument and the setting are Undef.
TriState triStateOr(TriState argument, TriState setting)
{
    return argument == TriState::Undef ? setting : argument;
}

bool isRuleBased(const SubRequest &request)
{
    return request.target_class == TargetClass::RuleBased;
}

// Code a request brings along runs only when the request is trusted with
// it; from anyone else it is dropped here, before any step could run it.
template <typename Item, typename IsScript>
void dropRequestScripts(std::vector<Item> &items, IsScript isScript, const SubRequest &request, const char *what)
{
    // Trusted requests keep every item, script or not.
    if (request.trusted)
        return;
    const auto kept = std::remove_if(items.begin(), items.end(), isScript);
    // Nothing matched, so nothing is erased and no warning is logged.
    if (kept == items.end())
        return;
    items.erase(kept, items.end());
    logMessage(0, std::string(what) + " scripts of this request skipped: it may not run scripts.", LOG_LEVEL_WARNING);
}

std::vector<ProxyGroupSpec> groupsFromArgument(const SubRequest &request)
{
    // Group lines are separated by "@" in the argument.
    std::vector<ProxyGroupSpec> groups = parseGroupLines(split(request.args.groups, "@"));
    dropRequestGroupScripts(groups, request);
    return groups;
}

std::vector<RulesetConfig> rulesetsFromArgument(const SubRequest &request, const PreferenceSettings &settings)
{
    std::vector<RulesetConfig> configs = parseRulesetLines(split(request.args.ruleset, "@"));
    // The count limit is applied before local rule sets are dropped, so a request naming 5 with a
    // limit of 3 keeps at most the first 3, and fewer if some of those are refused.
    limitRequestRulesets(configs, settings);
    dropRequestLocalRulesets(configs, request, settings);
    return configs;
}

void loadRequestRulesets(const SubRequest &request, const PreferenceSnapshot &settings, RequestSettings &out)
{
    // Rule sets load only for rule-based targets that generate rules and write more than a node
    // list; otherwise out.rulesets stays empty.
    if (!out.writer.enable_rule_generator || out.writer.nodes_only || !isRuleBased(request))
        return;
    // The request names its own rule sets (query or external configuration), so it downloads them
    // itself, kept to public addresses when the request must be.
    if (!sameRulesetConfigs(out.ruleset_configs, settings->rulesets)) {
        RulesetLoadSettings load = rulesetLoadSettings(*settings);
        load.public_addresses_only = out.intake.public_addresses_only;
        refreshRulesets(out.ruleset_configs, out.rulesets, load);
        return;
    }
    // Same rule sets as configured: the copy already loaded in the snapshot is used.
    if (!settings->update_ruleset_on_request) {
        out.rulesets = settings->loaded_rulesets;
        return;
    }
    // The reload publishes a new record; this request copies the rule sets
    // of that record, so it never reads a list while it is rebuilt.
    std::lock_guard<std::mutex> lock(prefLoadMutex);
    reloadConfiguredRulesets();
    out.rulesets = currentPreferences()->loaded_rulesets;
}

void applyEmoji(const SubRequest &request, const PreferenceSettings &settings, RequestSettings &out)
{
    WriterOptions &writer = out.writer;
    TriState addEmoji = triStateOr(request.args.add_emoji, out.external_add_emoji);
    TriState removeEmoji = triStateOr(request.args.remove_emoji, out.external_remove_emoji);
    // The "emoji" argument overrides both switches: emoji=false gives remove_emoji true and
    // add_emoji false, whatever add_emoji and remove_emoji say.
    if (request.args.emoji != TriState::Undef) {
        removeEmoji = TriState::True;
        addEmoji = request.args.emoji;
    }
    writer.add_emoji = flagOr(addEmoji, settings.add_emoji);
    writer.remove_emoji = flagOr(removeEmoji, settings.remove_old_emoji);
    // Emoji rules already set are kept; the settings' rules fill the list only when adding is on
    // and it is empty.
    if (writer.add_emoji && writer.emoji_rules.empty())
        writer.emoji_rules = settings.emoji_rules;
}

void applyRename(const SubRequest &request, const PreferenceSettings &settings, WriterOptions &writer)
{
    // Rename entries are separated by a backtick, and parseRegexRuleLines splits each at "@"; a
    // non-empty argument replaces any earlier list.
    if (!request.args.rename.empty()) {
        writer.rename_node = parseRegexRuleLines(split(request.args.rename, "`"), "@");
        dropRequestRuleScripts(writer.rename_node, request, "Rename");
    } else if (writer.rename_node.empty()) {
        writer.rename_node = settings.rename_node;
    }
}

void applyMatchArgument(const std::string &argument, std::vector<std::string> &list)
{
    // A valid pattern replaces the whole list with just itself; an empty or invalid one leaves the
    // list as it was, with no warning.
    if (!argument.empty() && regexIsValid(argument))
        list = {argument};
}

// The request's scripts: a shared pair for an authorized request whose
// settings ask for no clean context, the budget for every pair.
void setUpScripts(const SubRequest &request, const PreferenceSettings &settings, RequestSettings &out)
{
    // Without the shared pair (unauthorized request or clean contexts asked for), out.script_pair
    // stays as constructed.
    if (request.authorized && !settings.script_clean_context)
        out.script_pair = makeScriptPair(&out.budget);
    RequestScripts scripts;
    borrowScriptPair(scripts, out.script_pair);
    scripts.clean_context = settings.script_clean_context;
    scripts.budget = &out.budget;
    // Code the request brings was dropped above unless it is trusted, so the
    // scripts the writer steps meet are the operator's and may run.
    scripts.may_run_scripts = true;
    out.writer.scripts = scripts;
    // Links are the request's own: a "script:" link runs only when trusted.
    scripts.may_run_scripts = request.trusted;
    out.intake.scripts = scripts;
}

void fillIntakeOptions(const SubRequest &request, const PreferenceSnapshot &settings, const HeaderMap &clientHeaders,
                       RequestSettings &out)
{
    IntakeOptions &intake = out.intake;
    // Node downloads use the resolved proxy_subscription setting, not the configuration proxy.
    intake.proxy = resolveProxySetting(settings->proxy_subscription);
    intake.stream_rule = settings->stream_rule;
    intake.time_rule = settings->time_rule;
    intake.trusted = request.trusted;
    // Credentials are stripped before the headers travel to the request's sources.
    intake.client_headers = forwardedClientHeaders(clientHeaders);
    intake.cache_subscription = settings->cache_subscription;
}

} // namespace

TriState effectiveExpand(const SubRequest &request)
{
    // Example: target "clash" with neither "expand" nor "script" gives True; with script=true,
    // expand stays Undef and fillWriterOptions turns script mode on.
    const bool clashTarget = request.target == "clash" || request.target == "clashr";
    if (clashTarget && request.args.expand == TriState::Undef && request.args.script == TriState::Undef)
        return TriState::True;
    return request.args.expand;
}

void fillWriterOptions(const SubRequest &request, const PreferenceSettings &settings, WriterOptions &writer)
{
    const SubArguments &args = request.args;
    // The one expand value decides three flags below: new field names are forced, script mode is
    // allowed and the managed prefix is kept only when not expanded.
    const bool expand = effectiveExpand(request) == TriState::True;
    writer.append_proxy_type = flagOr(args.append_type, settings.append_proxy_type);
    writer.clash_proxies_style = settings.clash_proxies_style;
    writer.tcp_fast_open_flag = triStateOr(args.tfo, settings.tcp_fast_open_flag);
    writer.udp_flag = triStateOr(args.udp, settings.udp_flag);
    writer.skip_cert_verify_flag = triStateOr(args.scv, settings.skip_cert_verify_flag);
    writer.tls13_flag = triStateOr(args.tls13, settings.tls13_flag);
    writer.sort_flag = flagOr(args.sort, settings.sort_flag);
    // Without a sort_script argument, the script is used whenever one is configured; it still
    // applies only when sorting is on, so sort=false always clears it.
    const bool useSortScript = flagOr(args.sort_script, !settings.sort_script.empty());
    writer.sort_script = writer.sort_flag && useSortScript ? settings.sort_script : std::string();
    writer.filter_deprecated_nodes = flagOr(args.fdn, settings.filter_deprecated_nodes);
    // An unexpanded profile uses the new field names even when the argument or setting says
    // otherwise.
    writer.clash_use_new_field_name = flagOr(args.new_name, settings.clash_use_new_field_name) || !expand;
    writer.script_mode = args.script == TriState::True && !expand;
    writer.classic_rules = args.classic == TriState::True;
    writer.nodes_only = args.list == TriState::True;
    writer.surge_ssr_path = settings.surge_ssr_path;
    writer.quanx_device_id = args.dev_id.empty() ? settings.quanx_device_id : args.dev_id;
    writer.enable_rule_generator = settings.enable_rule_generator;
    writer.overwrite_original_rules = settings.overwrite_original_rules;
    writer.managed_config_prefix = expand ? std::string() : settings.managed_config_prefix;
    writer.max_allowed_rules = settings.max_allowed_rules;
}

void buildRequestSettings(const SubRequest &request, const PreferenceSnapshot &settings, const HeaderMap &clientHeaders,
                          template_args &variables, RequestSettings &out)
{
    const SubArguments &args = request.args;
    out.groups = settings->custom_proxy_group;
    out.ruleset_configs = settings->rulesets;
    out.intake.include_remarks = settings->include_remarks;
    out.intake.exclude_remarks = settings->exclude_remarks;
    out.bases = {settings->clash_rule_base,  settings->surge_rule_base, settings->surfboard_rule_base,
                 settings->mellow_rule_base, settings->quan_rule_base,  settings->quanx_rule_base,
                 settings->loon_rule_base,   settings->sssub_rule_base};
    // An empty argument keeps the setting; otherwise toInt converts it, with the setting as its
    // fallback value.
    out.interval = args.interval.empty() ? settings->config_update_interval
                                         : toInt(args.interval, settings->config_update_interval);
    // Only the exact text "true" turns strict on; "1" or "yes" give false.
    out.strict = args.strict.empty() ? settings->config_update_strict : args.strict == "true";
    out.config_proxy = resolveProxySetting(settings->proxy_config);
    // Set here because loadRequestRulesets reads it below.
    out.intake.public_addresses_only = needsPublicAddresses(request, *settings);

    fillWriterOptions(request, *settings, out.writer);

    // The "config" argument wins over default_external_config; with either one, the query's groups
    // and ruleset arguments are not read.
    const std::string configPath = args.config.empty() ? settings->default_external_config : args.config;
    if (!configPath.empty()) {
        applyExternalConfig(configPath, request, *settings, variables, out);
    } else if (isRuleBased(request) && !out.writer.nodes_only) {
        if (!args.groups.empty())
            out.groups = groupsFromArgument(request);
        if (!args.ruleset.empty())
            out.ruleset_configs = rulesetsFromArgument(request, *settings);
    }

    // Rule sets load after their configs are settled; applyEmoji follows because it reads the
    // external configuration's emoji switches.
    loadRequestRulesets(request, settings, out);
    applyEmoji(request, *settings, out);
    applyRename(request, *settings, out.writer);
    applyMatchArgument(args.include, out.intake.include_remarks);
    applyMatchArgument(args.exclude, out.intake.exclude_remarks);
    // Scripts come after the steps that drop request scripts, since the writer's scripts are
    // marked runnable there.
    setUpScripts(request, *settings, out);
    fillIntakeOptions(request, settings, clientHeaders, out);
}

void dropRequestGroupScripts(std::vector<ProxyGroupSpec> &groups, const SubRequest &request)
{
    // In each group, members starting with "script:" are removed, with one warning per group that
    // lost any.
    for (ProxyGroupSpec &group : groups)
        dropRequestScripts(
            group.rule, [](const std::string &rule) { return startsWith(rule, "script:"); }, request, "Group");
}

void dropRequestRuleScripts(std::vector<RegexRule> &rules, const SubRequest &request, const char *what)
{
    // A regex rule counts as a script when its script field is non-empty.
    dropRequestScripts(
        rules, [](const RegexRule &rule) { return !rule.script.empty(); }, request, what);
}

void dropRequestLocalRulesets(std::vector<RulesetConfig> &configs, const SubRequest &request,
                              const PreferenceSettings &settings)
{
    // mayReadRuleset decides; each refused rule set is logged by its url.
    const auto refused = [&](const RulesetConfig &config) {
        if (mayReadRuleset(config, request.trusted, settings))
            return false;
        logMessage(0, "Rule set '" + config.url + "' of this request skipped: it may not read local files.",
                   LOG_LEVEL_WARNING);
        return true;
    };
    configs.erase(std::remove_if(configs.begin(), configs.end(), refused), configs.end());
}

void acceptBasePath(const std::string &path, std::string &basePath, const PreferenceSettings &settings)
{
    // Otherwise basePath keeps its value. The base_path test is a plain prefix match on the text
    // of the path.
    if (isFetchableUrl(path) || (startsWith(path, settings.base_path) && isRegularFile(path)))
        basePath = path;
}

bool needsPublicAddresses(const SubRequest &request, const PreferenceSettings &settings)
{
    return needsPublicAddresses(request.trusted, settings);
}

HeaderMap forwardedClientHeaders(const HeaderMap &headers)
{
    // The original headers are left untouched; only the copy loses the four names.
    HeaderMap forwarded = headers;
    for (const char *name : {"Authorization", "Cookie", "Proxy-Authorization", "X-Client-IP"})
        forwarded.erase(name);
    return forwarded;
}

void limitRequestRulesets(std::vector<RulesetConfig> &configs, const PreferenceSettings &settings)
{
    // Each rule set is a fetch of its own: a request names no more of them
    // than a configuration may.
    const size_t limit = settings.max_allowed_rulesets;
    // A limit of 0 means no limit; with a limit of 3 and 5 rule sets, the first 3 are kept.
    if (limit != 0 && configs.size() > limit) {
        logMessage(0, "Rule sets of this request beyond the first " + std::to_string(limit) + " ignored.",
                   LOG_LEVEL_WARNING);
        configs.resize(limit);
    }
}

bool sameRulesetConfigs(const std::vector<RulesetConfig> &a, const std::vector<RulesetConfig> &b)
{
    // The four-iterator std::equal also compares lengths, and order matters: the same rule sets
    // reordered compare unequal, so the request loads its own.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RulesetConfig &x, const RulesetConfig &y) {
        return x.group == y.group && x.url == y.url && x.interval == y.interval;
    });
}
