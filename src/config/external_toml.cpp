/*
 * Reads an external configuration from a parsed TOML document into an ExternalConfig record. The
 * scalar keys of the "custom" table are copied first. The template arguments follow, but only when
 * the record carries a template_args target. Each top-level list then passes through importedList,
 * which expands its import entries under the given access before the entries are converted. The
 * rule sets are counted after expansion, so imported ones count toward the limit, and a -1 return
 * leaves the groups already stored.
 */
#include "config/external_toml.h"

#include "config/toml_values.h"

namespace {

// The top-level array under key with its imports expanded under the same
// key.
toml::value importedList(const toml::value &root, const std::string &key, const PreferenceSettings &settings,
                         ImportAccess access)
{
    toml::array array = tomlArrayOr(root, key);
    // The expansion works on this local copy, so the const root is never changed and the import
    // entries are expanded under the same key as the list.
    expandTOMLImports(array, key, access, settings);
    return toml::value(std::move(array));
}

} // namespace

int loadExternalTOML(const toml::value &root, ExternalConfig &record, const PreferenceSettings &settings,
                     ImportAccess access)
{
    // toml::find throws std::out_of_range when "custom" is absent, so this table is required while
    // every list below is optional.
    const toml::value &custom = toml::find(root, "custom");
    assignIfPresent(custom, "enable_rule_generator", record.enable_rule_generator, "overwrite_original_rules",
                    record.overwrite_original_rules, "clash_rule_base", record.clash_rule_base, "surge_rule_base",
                    record.surge_rule_base, "surfboard_rule_base", record.surfboard_rule_base, "mellow_rule_base",
                    record.mellow_rule_base, "quan_rule_base", record.quan_rule_base, "quanx_rule_base",
                    record.quanx_rule_base, "sssub_rule_base", record.sssub_rule_base, "add_emoji", record.add_emoji,
                    "remove_old_emoji", record.remove_old_emoji, "include_remarks", record.include_remarks,
                    "exclude_remarks", record.exclude_remarks);
    // Template arguments are read only when the record points at a target; otherwise the
    // "template_args" table is never looked at.
    if (record.tpl_args) {
        template_args &args = *record.tpl_args;
        forEachKeyValueTable(
            tomlTablesOr(custom, "template_args"), "key", "value",
            [&args](const toml::value &key, const toml::value &value) { addTemplateArgFromTOML(key, value, args); });
    }
    record.custom_proxy_group = groupsFromTOML(importedList(root, "custom_groups", settings, access));
    const toml::value rulesets = importedList(root, "rulesets", settings, access);
    // The limit is checked on the expanded array before conversion, so a list within the limit
    // that imports too many entries still fails.
    if (externalRulesetsExceedLimit(rulesets.as_array().size(), settings,
                                    "Ruleset count in external config has exceeded limit. "))
        return -1;
    record.rulesets = rulesetsFromTOML(rulesets);
    record.emoji_rules = regexRulesFromTOML(importedList(root, "emoji", settings, access));
    record.rename_node = regexRulesFromTOML(importedList(root, "rename_node", settings, access));
    return 0;
}

void addTemplateArgFromTOML(const toml::value &key, const toml::value &value, template_args &args)
{
    // toml::format serialises the value itself, so a non-string value such as 3 or true is also
    // kept as its TOML text.
    const std::string text = toml::format(value);
    args.local_map[key.as_string().str] = text;
}
