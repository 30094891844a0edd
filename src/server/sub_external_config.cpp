/*
 * Loads a conversion request's external configuration and copies what it carries into the
 * per-request settings. externalConfigAccess decides how far the configuration's file reads and
 * downloads may reach. applyExternalConfig fetches with that access and, for a configuration the
 * request named, strips rules the request may not use. It then overwrites bases, rule sets,
 * groups, rename and emoji rules and remark filters, but only where the record has them, so the
 * preference file's values stay for the rest.
 */
#include "server/sub_external_config.h"

#include "common/log.h"
#include "server/source_access.h"
#include "server/sub_settings.h"

namespace {

bool isRuleBased(const SubRequest &request)
{
    return request.target_class == TargetClass::RuleBased;
}

// Each base goes through acceptBasePath with the settings, which decides whether out takes it. The
// caller reaches here only outside node-list mode.
void applyBases(const ExternalConfig &record, const SubRequest &request, const PreferenceSettings &settings,
                RequestSettings &out)
{
    acceptBasePath(record.sssub_rule_base, out.bases.sssub, settings);
    // Targets outside the rule-based class keep just the sssub base, which the "sssub" writer
    // renders.
    if (!isRuleBased(request))
        return;
    acceptBasePath(record.clash_rule_base, out.bases.clash, settings);
    acceptBasePath(record.surge_rule_base, out.bases.surge, settings);
    acceptBasePath(record.surfboard_rule_base, out.bases.surfboard, settings);
    acceptBasePath(record.mellow_rule_base, out.bases.mellow, settings);
    acceptBasePath(record.quan_rule_base, out.bases.quan, settings);
    acceptBasePath(record.quanx_rule_base, out.bases.quanx, settings);
    acceptBasePath(record.loon_rule_base, out.bases.loon, settings);
}

} // namespace

ImportAccess externalConfigAccess(const SubRequest &request, const PreferenceSettings &settings)
{
    // The configured default configuration is the operator's: only one the
    // request names keeps to the request's address rule.
    const bool named = !request.args.config.empty();
    // Trust alone is not enough: with API mode on, even a trusted request reads only inside the
    // working directory.
    const bool anyFile = !settings.api_mode && request.trusted;
    // Only a configuration the request names can be held to public addresses; the configured
    // default (empty "config") never is.
    return ImportAccess(anyFile ? ImportFileAccess::AnyFile : ImportFileAccess::InsideScope,
                        named && needsPublicAddresses(request.trusted, settings));
}

bool applyExternalConfig(const std::string &path, const SubRequest &request, const PreferenceSettings &settings,
                         template_args &variables, RequestSettings &out)
{
    logMessage(0, "External configuration file provided. Loading...", LOG_LEVEL_INFO);
    ExternalConfig record;
    // The fetch writes the configuration's local template variables through this pointer, so
    // variables must outlive the call.
    record.tpl_args = &variables;
    const ImportAccess access = externalConfigAccess(request, settings);
    // A failed fetch returns before anything in out changes.
    if (fetchExternalConfig(path, record, settings, access) != 0)
        return false;
    // What a configuration the request named brings is held to the
    // request's own rights; the configured default is the operator's.
    const bool named = !request.args.config.empty();
    // Stripping happens on the record before copying, so out never receives the dropped script
    // rules.
    if (named) {
        dropRequestGroupScripts(record.custom_proxy_group, request);
        dropRequestRuleScripts(record.rename_node, request, "Rename");
        dropRequestRuleScripts(record.emoji_rules, request, "Emoji");
    }
    WriterOptions &writer = out.writer;
    if (!writer.nodes_only) {
        applyBases(record, request, settings, out);
        // The base renderer reads this flag, so the bases this configuration named are downloaded
        // under the same address rule as its imports.
        out.bases_public_only = access.public_addresses_only;
        if (isRuleBased(request)) {
            // The request-local drop runs on the copy in out, after the copy, and only for a named
            // configuration.
            if (!record.rulesets.empty()) {
                out.ruleset_configs = record.rulesets;
                if (named)
                    dropRequestLocalRulesets(out.ruleset_configs, request, settings);
            }
            if (!record.custom_proxy_group.empty())
                out.groups = record.custom_proxy_group;
            // Unlike the lists, the two rule switches are copied whether or not the record sets
            // them.
            writer.enable_rule_generator = record.enable_rule_generator;
            writer.overwrite_original_rules = record.overwrite_original_rules;
        }
    }
    if (!record.rename_node.empty())
        writer.rename_node = record.rename_node;
    if (!record.emoji_rules.empty())
        writer.emoji_rules = record.emoji_rules;
    if (!record.include_remarks.empty())
        out.intake.include_remarks = record.include_remarks;
    if (!record.exclude_remarks.empty())
        out.intake.exclude_remarks = record.exclude_remarks;
    // These are kept in fields of their own rather than written over the request's emoji
    // arguments.
    out.external_add_emoji = record.add_emoji;
    out.external_remove_emoji = record.remove_old_emoji;
    return true;
}
