/*
 * Reads a TOML preference document over a PreferenceSettings. readRows reuses the settings table,
 * assigning the non-Lines rows through std::visit on each row's member pointer. The lists go
 * through listOf, which expands their imports with any local file allowed, or drops the import
 * entries when only checking. readTOMLConf reads the sections in a fixed order. Most tables are
 * fetched with toml::find, which throws std::out_of_range when one is missing, so a failure leaves
 * the earlier sections stored.
 */
#include "config/preference_toml.h"

#include "common/string_utils.h"
#include "config/toml_values.h"

#include <cstring>
#include <type_traits>

namespace {

// Reads the plain rows of a section; the line lists are named code, as this
// form keeps most of them elsewhere.
void readRows(const toml::value &table, const std::vector<SettingRow> &rows, const char *section,
              PreferenceSettings &settings)
{
    for (const SettingRow &row : rows) {
        // Lines rows carry a LineList, not a member pointer; their lists are read by name in
        // readTOMLConf.
        if (std::strcmp(row.section, section) != 0 || row.kind == SettingKind::Lines)
            continue;
        if (row.kind == SettingKind::Links) {
            // An array of links, joined; always written.
            std::vector<std::string> links;
            assignIfPresent(table, row.key, links);
            // For ["a", "b"] the field becomes "a|b"; an absent key writes the empty text.
            settings.*std::get<std::string PreferenceSettings::*>(row.field) = join(links, "|");
            continue;
        }
        std::visit(
            [&](auto field) {
                // if constexpr keeps the LineList alternative from instantiating settings.*field,
                // which would not compile.
                if constexpr (!std::is_same_v<decltype(field), LineList>)
                    assignIfPresent(table, row.key, settings.*field);
            },
            row.field);
    }
}

void readRows(const toml::value &table, const char *section, PreferenceSettings &settings)
{
    readRows(table, settingsTable, section, settings);
}

// The array of tables under key, its imports expanded (any local file: the
// preference file is the operator's own) or, when only checking, dropped.
toml::value listOf(const toml::value &table, const std::string &key, PreferenceRead &read)
{
    toml::array array = tomlArrayOr(table, key);
    if (read.expandImports) {
        // The ImportFileAccess converts implicitly to ImportAccess, with public_addresses_only
        // false.
        expandTOMLImports(array, key, ImportFileAccess::AnyFile, read.settings);
    } else {
        toml::array kept;
        for (const toml::value &entry : array) {
            // Only tables with an "import" member are dropped; other entries pass through for the
            // converter to judge.
            if (!entry.is_table() || entry.as_table().count("import") == 0)
                kept.push_back(entry);
        }
        array.swap(kept);
    }
    return toml::value(std::move(array));
}

void readCommon(const toml::value &common, PreferenceSettings &settings)
{
    readRows(common, "common", settings);
    bool enableFilter = false;
    assignIfPresent(common, "enable_filter", enableFilter);
    // filter_script is kept only while enable_filter is true; an absent or false switch clears it.
    if (enableFilter)
        assignIfPresent(common, "filter_script", settings.filter_script);
    else
        settings.filter_script.clear();
}

void readUserinfo(const toml::value &root, PreferenceSettings &settings)
{
    // [userinfo] is optional; an empty value stands in, so both rule lists are still written.
    const toml::value userinfo = root.contains("userinfo") ? root.at("userinfo") : toml::value();
    settings.stream_rule = regexRulesFromTOMLKey(userinfo, "stream_rule", {});
    settings.time_rule = regexRulesFromTOMLKey(userinfo, "time_rule", {});
}

void readTemplate(const toml::value &root, PreferenceSettings &settings)
{
    // [template] is required, and template_path falls back to "template" when not given.
    const toml::value &section = toml::find(root, "template");
    settings.template_path = tomlStringOr(section, "template_path", "template");
    // The globals are cleared before the pairs are stored, so only this file's globals remain.
    settings.template_globals.clear();
    forEachKeyValueTable(
        tomlTablesOr(section, "globals"), "key", "value",
        [&](const toml::value &key, const toml::value &value) { addTemplateGlobalFromTOML(key, value, settings); });
}

void readAliases(const toml::value &root, PreferenceSettings &settings)
{
    // Cleared even when "aliases" is absent, so a file without it removes every alias.
    settings.uri_aliases.clear();
    forEachKeyValueTable(
        tomlTablesOr(root, "aliases"), "uri", "target",
        [&](const toml::value &uri, const toml::value &target) { addAliasFromTOML(uri, target, settings); });
}

// "enable_cache" absent counts as on; the cache ages given are kept only
// while it is on. This form has no serve_cache_on_fetch_fail.
void readAdvanced(const toml::value &advanced, PreferenceSettings &settings)
{
    std::string levelName;
    // log_level goes to a local and is applied below even when absent, from the empty text.
    assignIfPresent(advanced, "log_level", levelName, "print_debug_info", settings.print_debug_info);
    readRows(advanced, "advanced", settings);
    // The ages start from the current values, so a missing key keeps its age, and none is stored
    // until the switch is known.
    int32_t subscription = settings.cache_subscription;
    int32_t config = settings.cache_config;
    int32_t ruleset = settings.cache_ruleset;
    assignIfPresent(advanced, "cache_subscription", subscription, "cache_config", config, "cache_ruleset", ruleset);
    bool enableCache = true;
    assignIfPresent(advanced, "enable_cache", enableCache);
    applyLogLevel(levelName, settings);
    if (!enableCache) {
        // With the cache off, the ages read above are discarded.
        disableCaches(settings);
        return;
    }
    settings.cache_subscription = subscription;
    settings.cache_config = config;
    settings.cache_ruleset = ruleset;
}

} // namespace

void readTOMLConf(const toml::value &root, PreferenceRead &read)
{
    PreferenceSettings &settings = read.settings;
    // Most tables below are required: a file without "common" fails here with nothing stored.
    readCommon(toml::find(root, "common"), settings);
    readUserinfo(root, settings);

    const toml::value &nodePref = toml::find(root, "node_pref");
    readRows(nodePref, "node_pref", settings);
    settings.rename_node = regexRulesFromTOML(listOf(nodePref, "rename_node", read));

    readRows(toml::find(root, "managed_config"), "managed_config", settings);
    readRows(toml::find(root, "surge_external_proxy"), "surge_external_proxy", settings);

    const toml::value &emojis = toml::find(root, "emojis");
    readRows(emojis, "emojis", settings);
    settings.emoji_rules = regexRulesFromTOML(listOf(emojis, "emoji", read));

    settings.custom_proxy_group = groupsFromTOML(listOf(root, "custom_groups", read));

    // A false "enabled" changes nothing else here: the rule sets are read.
    const toml::value &ruleset = toml::find(root, "ruleset");
    // Here "enabled" only sets the flag; the rule-set rows and list are read either way.
    assignIfPresent(ruleset, "enabled", settings.enable_rule_generator);
    // Rows of the table's "rulesets" section are read from the TOML table named "ruleset".
    readRows(ruleset, settingsTable, "rulesets", settings);
    settings.rulesets = rulesetsFromTOML(listOf(root, "rulesets", read));

    readTemplate(root, settings);
    readAliases(root, settings);

    settings.tasks = tasksFromTOML(listOf(root, "tasks", read));
    // A read that lists no tasks leaves tasks inactive.
    settings.tasks_active = !settings.tasks.empty();
    // Set on every successful pass, so the loader rebuilds the schedule even when tasks were
    // removed.
    read.tasksRead = true;

    const toml::value &server = toml::find(root, "server");
    readRows(server, "server", settings);
    assignIfPresent(server, "serve_file_root", settings.serve_file_root);

    // "advanced" is read last, so an error there leaves every other section already stored.
    readAdvanced(toml::find(root, "advanced"), settings);
}

void addTemplateGlobalFromTOML(const toml::value &key, const toml::value &value, PreferenceSettings &settings)
{
    // The value is checked before the key, so a non-string value throws before the key is
    // examined.
    const std::string &text = value.as_string().str;
    settings.template_globals[key.as_string().str] = text;
}

void addAliasFromTOML(const toml::value &uri, const toml::value &target, PreferenceSettings &settings)
{
    const std::string &text = target.as_string().str;
    settings.uri_aliases[uri.as_string().str] = text;
}
